#include "tools/attack/AttackSequence.h"

#include <array>
#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <random>

namespace quorvale::attack {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFocal = 600;  // pixels; the print's rest distance equals it, so 1 unit is 1 pixel at rest
constexpr int kStrips = 24;     // a bent print is drawn as this many flat strips

double wave(double t, double hertz, double phase) { return std::sin(2 * kPi * hertz * t + phase); }

// A slow wander every hand adds: smooth noise from a few seeded sines.
double wander(double t, std::uint32_t seed, int axis) {
  std::mt19937 rng(seed * 7919u + std::uint32_t(axis));
  std::uniform_real_distribution<double> hz(0.3, 1.3), ph(0, 2 * kPi);
  double v = 0;
  for (int k = 0; k < 3; ++k) v += wave(t, hz(rng), ph(rng)) / 3;
  return v;
}

}  // namespace

std::string_view name(Motion motion) {
  switch (motion) {
    case Motion::hand:
      return "hand";
    case Motion::swayed:
      return "swayed";
    case Motion::shaken:
      return "shaken";
    case Motion::turned:
      return "turned";
    case Motion::nodded:
      return "nodded";
    case Motion::rolled:
      return "rolled";
    case Motion::bent:
      return "bent";
    case Motion::approached:
      return "approached";
    case Motion::still:
      return "still";
  }
  return "hand";
}

std::optional<Motion> motionNamed(std::string_view text) {
  for (Motion m : allMotions)
    if (name(m) == text) return m;
  return std::nullopt;
}

Pose poseAt(Motion motion, double t, std::uint32_t seed) {
  Pose p;
  // A picture on a stand does not move at all.
  if (motion == Motion::still) return p;
  if (motion == Motion::swayed) {
    p.yaw = 0.5 * wander(t, seed, 0);
    p.pitch = 0.5 * wander(t, seed, 1);
    p.roll = 3 * wave(t, 0.35, 0) + wander(t, seed, 2);
    p.shiftX = 4 * wander(t, seed, 3);
    p.shiftY = 3 * wander(t, seed, 4);
    p.distance = 1 + 0.03 * wave(t, 0.25, 1.0);
    return p;
  }
  // Every other print is held by a hand: a little wander on every axis.
  p.yaw = 2 * wander(t, seed, 0);
  p.pitch = 2 * wander(t, seed, 1);
  p.roll = 2 * wander(t, seed, 2);
  p.shiftX = 10 * wander(t, seed, 3);
  p.shiftY = 8 * wander(t, seed, 4);
  p.distance = 1 + 0.03 * wander(t, seed, 5);
  switch (motion) {
    case Motion::hand:
      p.roll += 3 * wave(t, 0.6, 0);
      p.shiftX += 14 * wave(t, 0.45, 1);
      break;
    case Motion::shaken:
      p.shiftX += 22 * wave(t, 2.2, 0);
      p.shiftY += 12 * wave(t, 1.7, 0.5);
      p.roll += 6 * wave(t, 1.9, 1.0);
      break;
    case Motion::turned:
      p.yaw += 25 * wave(t, 0.4, 0);
      break;
    case Motion::nodded:
      p.pitch += 20 * wave(t, 0.45, 0);
      break;
    case Motion::rolled:
      p.roll += 15 * wave(t, 0.4, 0);
      break;
    case Motion::bent:
      p.bend = 0.12 + 0.08 * wave(t, 0.5, 0);
      p.yaw += 10 * wave(t, 0.35, 0.3);
      p.shiftX += 14 * wave(t, 0.45, 1);
      break;
    case Motion::approached:
      p.distance = 1.5 - 0.7 * std::min(1.0, t / 4.0) + 0.03 * wander(t, seed, 5);
      break;
    case Motion::swayed:
    case Motion::still:
      break;
  }
  return p;
}

namespace {

// The print as drawn: the photograph shrunk to its size at rest (so that warping it does not alias),
// and where the face centre is on it.
struct Print {
  cv::Mat image;
  double ratio = 1;  // print pixels per photo pixel
  double cx = 0, cy = 0;
  double halfWidth = 0;
};

Print printOf(const cv::Mat& photo, const std::optional<FaceBox>& face, const Settings& settings, bool shrink) {
  Print p;
  double cx, cy;
  if (face && face->width > 0) {
    p.ratio = settings.faceWidth / face->width;
    cx = face->x + face->width / 2;
    cy = face->y + face->height / 2;
  } else {
    p.ratio = 0.9 * std::min(settings.width, settings.height) / std::max(photo.cols, photo.rows);
    cx = photo.cols / 2.0;
    cy = photo.rows / 2.0;
  }
  if (shrink) cv::resize(photo, p.image, cv::Size(), p.ratio, p.ratio, p.ratio < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  p.cx = cx * p.ratio;
  p.cy = cy * p.ratio;
  p.halfWidth = std::max(p.cx, photo.cols * p.ratio - p.cx);
  return p;
}

// A point of the print (print pixels) in the frame.
cv::Point2f project(const Print& print, const Pose& pose, const Settings& settings, double px, double py) {
  const double u = px - print.cx, v = py - print.cy;
  const double yaw = pose.yaw * kPi / 180, pitch = pose.pitch * kPi / 180, roll = pose.roll * kPi / 180;
  const cv::Matx33d ry(std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw));
  const cv::Matx33d rx(1, 0, 0, 0, std::cos(pitch), -std::sin(pitch), 0, std::sin(pitch), std::cos(pitch));
  const cv::Matx33d rz(std::cos(roll), -std::sin(roll), 0, std::sin(roll), std::cos(roll), 0, 0, 0, 1);
  // Bending curls the print's sides away from the camera along a parabola.
  const double across = u / print.halfWidth;
  const cv::Vec3d w = rz * rx * ry * cv::Vec3d(u, v, pose.bend * 2 * print.halfWidth * across * across);
  const double z = w[2] + kFocal * pose.distance;
  return {float(settings.width / 2.0 + pose.shiftX + kFocal * w[0] / z),
          float(settings.height / 2.0 + pose.shiftY + kFocal * w[1] / z)};
}

cv::Mat stripMapping(const Print& print, const Pose& pose, const Settings& settings, double x0, double x1, double y0,
                     double y1) {
  const std::array<cv::Point2f, 4> source{cv::Point2f(float(x0), float(y0)), cv::Point2f(float(x1), float(y0)),
                                          cv::Point2f(float(x1), float(y1)), cv::Point2f(float(x0), float(y1))};
  std::array<cv::Point2f, 4> target;
  for (std::size_t k = 0; k < 4; ++k) target[k] = project(print, pose, settings, source[k].x, source[k].y);
  return cv::getPerspectiveTransform(source.data(), target.data());
}

}  // namespace

cv::Mat photoToFrame(const cv::Mat& photo, const std::optional<FaceBox>& face, const Pose& pose,
                     const Settings& settings) {
  if (photo.empty()) return {};
  const Print print = printOf(photo, face, settings, false);
  const cv::Mat onPrint = stripMapping(print, pose, settings, 0, photo.cols * print.ratio, 0, photo.rows * print.ratio);
  const cv::Mat shrink = (cv::Mat_<double>(3, 3) << print.ratio, 0, 0, 0, print.ratio, 0, 0, 0, 1);
  return onPrint * shrink;
}

namespace {

cv::Mat draw(const Print& print, const Pose& pose, const Settings& settings) {
  cv::Mat frame(settings.height, settings.width, CV_8UC3);
  // A plain wall with a soft gradient behind the print.
  for (int y = 0; y < frame.rows; ++y)
    frame.row(y).setTo(cv::Scalar(150 + 30.0 * y / frame.rows, 140 + 20.0 * y / frame.rows, 128));
  if (print.image.empty()) return frame;
  const int strips = pose.bend != 0 ? kStrips : 1;
  for (int s = 0; s < strips; ++s) {
    const double x0 = print.image.cols * double(s) / strips, x1 = print.image.cols * double(s + 1) / strips;
    // One pixel of overlap hides the seams between strips.
    const int left = std::max(0, int(x0) - 1), right = std::min(print.image.cols, int(std::ceil(x1)) + 1);
    const cv::Mat h = stripMapping(print, pose, settings, left, right, 0, print.image.rows);
    const cv::Mat source = print.image.colRange(left, right);
    const cv::Mat toStrip = (cv::Mat_<double>(3, 3) << 1, 0, left, 0, 1, 0, 0, 0, 1);
    // Only the strip's own part of the frame is drawn.
    std::vector<cv::Point2f> corners{{float(left), 0.f},
                                     {float(right), 0.f},
                                     {float(right), float(print.image.rows)},
                                     {float(left), float(print.image.rows)}},
        mapped;
    cv::perspectiveTransform(corners, mapped, h);
    const cv::Rect area = (cv::boundingRect(mapped) + cv::Size(2, 2)) & cv::Rect(0, 0, frame.cols, frame.rows);
    if (area.empty()) continue;
    const cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, -area.x, 0, 1, -area.y, 0, 0, 1);
    const cv::Mat local = shift * h * toStrip;
    cv::Mat warped, mask;
    cv::warpPerspective(source, warped, local, area.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::warpPerspective(cv::Mat(source.size(), CV_8U, cv::Scalar(255)), mask, local, area.size(), cv::INTER_NEAREST,
                        cv::BORDER_CONSTANT);
    cv::Mat target = frame(area);
    warped.copyTo(target, mask);
  }
  return frame;
}

}  // namespace

cv::Mat renderFrame(const cv::Mat& photo, const std::optional<FaceBox>& face, const Pose& pose,
                    const Settings& settings) {
  return draw(printOf(photo, face, settings, !photo.empty()), pose, settings);
}

Sequence::Sequence(const cv::Mat& photo, const std::optional<FaceBox>& face, Motion motion, const Settings& settings)
    : face_(face), motion_(motion), settings_(settings) {
  photo_ = photo;
  if (photo.channels() == 1) cv::cvtColor(photo, photo_, cv::COLOR_GRAY2BGR);
  if (photo.channels() == 4) cv::cvtColor(photo, photo_, cv::COLOR_BGRA2BGR);
  if (!photo_.empty()) print_ = printOf(photo_, face_, settings_, true).image;
}

int Sequence::frameCount() const {
  if (photo_.empty() || !(settings_.framesPerSecond > 0)) return 0;
  return std::max(0, int(std::lround(settings_.duration * settings_.framesPerSecond)));
}

cv::Mat Sequence::frame(int index) const {
  Print print = printOf(photo_, face_, settings_, false);
  print.image = print_;
  cv::Mat frame = draw(print, poseAt(motion_, time(index), settings_.seed), settings_);
  if (settings_.noise > 0) {
    cv::Mat noise(frame.size(), CV_16SC3), wide;
    cv::RNG rng(std::uint64_t(settings_.seed) * 100003u + std::uint64_t(index));
    rng.fill(noise, cv::RNG::NORMAL, 0, settings_.noise);
    frame.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(frame, CV_8U);
  }
  return frame;
}

std::vector<cv::Mat> render(const cv::Mat& photo, const std::optional<FaceBox>& face, Motion motion,
                            const Settings& settings) {
  const Sequence sequence(photo, face, motion, settings);
  std::vector<cv::Mat> frames;
  for (int i = 0; i < sequence.frameCount(); ++i) frames.push_back(sequence.frame(i));
  return frames;
}

}  // namespace quorvale::attack
