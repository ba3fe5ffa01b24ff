#include "tools/attack/AttackSequence.h"

#include <algorithm>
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
    case Motion::trembling:
      return "trembling";
    case Motion::turntable:
      return "turntable";
    case Motion::folded:
      return "folded";
    case Motion::curved:
      return "curved";
    case Motion::flexing:
      return "flexing";
    case Motion::dimming:
      return "dimming";
  }
  return "hand";
}

std::string_view name(Medium medium) {
  switch (medium) {
    case Medium::photo:
      return "photo";
    case Medium::paper:
      return "paper";
    case Medium::cutOut:
      return "cut-out";
    case Medium::eyeHoles:
      return "eye-holes";
    case Medium::screen:
      return "screen";
  }
  return "photo";
}

std::optional<Medium> mediumNamed(std::string_view text) {
  for (Medium m : allMedia)
    if (name(m) == text) return m;
  return std::nullopt;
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
  if (motion == Motion::trembling || motion == Motion::turntable || motion == Motion::folded ||
      motion == Motion::curved || motion == Motion::flexing || motion == Motion::dimming) {
    // A stand on a desk someone types at: a fraction of a pixel and of a degree.
    p.yaw = 0.15 * wander(t, seed, 0);
    p.pitch = 0.15 * wander(t, seed, 1);
    p.roll = 0.2 * wander(t, seed, 2);
    p.shiftX = 0.4 * wander(t, seed, 3);
    p.shiftY = 0.4 * wander(t, seed, 4);
    p.distance = 1 + 0.002 * wander(t, seed, 5);
    switch (motion) {
      case Motion::turntable:
        p.yaw += 18 * wave(t, 0.3, 0);
        break;
      case Motion::folded:
        p.fold = 0.18;
        p.yaw += 12 * wave(t, 0.35, 0);
        break;
      case Motion::curved:
        p.bend = 0.12;
        break;
      case Motion::flexing:
        p.bend = 0.1 + 0.08 * wave(t, 0.5, 0);
        break;
      case Motion::dimming:
        p.brightness = 1 - 0.25 * (0.5 - 0.5 * std::cos(2 * kPi * 0.15 * t));
        break;
      default:
        break;
    }
    return p;
  }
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
    default:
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
    p.ratio = settings.fill * std::min(settings.width, settings.height) / std::max(photo.cols, photo.rows);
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
  // Bending curls the print's sides away from the camera along a parabola; folding leans each half back
  // from a crease down the face's middle.
  const double across = u / print.halfWidth;
  const double depth =
      pose.bend * 2 * print.halfWidth * across * across + pose.fold * print.halfWidth * std::abs(across);
  const cv::Vec3d w = rz * rx * ry * cv::Vec3d(u, v, depth);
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

cv::Mat draw(const Print& print, const cv::Mat& mask, const Pose& pose, const Settings& settings) {
  cv::Mat frame(settings.height, settings.width, CV_8UC3);
  // A plain wall with a soft gradient behind the print.
  for (int y = 0; y < frame.rows; ++y)
    frame.row(y).setTo(cv::Scalar(150 + 30.0 * y / frame.rows, 140 + 20.0 * y / frame.rows, 128));
  if (print.image.empty()) return frame;
  // Flat strips, split at the crease, draw a bent or folded print.
  std::vector<double> edges{0, double(print.image.cols)};
  if (pose.bend != 0 || pose.fold != 0) {
    edges.clear();
    const double crease = std::clamp(print.cx, 1.0, print.image.cols - 1.0);
    for (int s = 0; s <= kStrips / 2; ++s) edges.push_back(crease * s / (kStrips / 2));
    for (int s = 1; s <= kStrips / 2; ++s) edges.push_back(crease + (print.image.cols - crease) * s / (kStrips / 2));
  }
  for (std::size_t s = 0; s + 1 < edges.size(); ++s) {
    const double x0 = edges[s], x1 = edges[s + 1];
    // One pixel of overlap hides the seams between strips.
    const int left = std::max(0, int(x0) - 1), right = std::min(print.image.cols, int(std::ceil(x1)) + 1);
    if (right <= left) continue;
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
    cv::Mat warped, covered;
    cv::warpPerspective(source, warped, local, area.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    const cv::Mat cut = mask.empty() ? cv::Mat(source.size(), CV_8U, cv::Scalar(255)) : mask.colRange(left, right);
    cv::warpPerspective(cut, covered, local, area.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT);
    cv::Mat target = frame(area);
    warped.copyTo(target, covered);
  }
  if (pose.brightness != 1) frame.convertTo(frame, -1, pose.brightness);
  return frame;
}

// A screen's frame round the picture moves the face's place on the sheet and widens it.
void shiftForFrame(Print& print, int drawnCols) {
  const double bezel = std::max(0, print.image.cols - drawnCols) / 2.0;
  print.cx += bezel;
  print.cy += bezel;
  print.halfWidth += bezel;
}

// The photograph as its medium shows it, and what of it is there (cut away: 0).
void prepare(Medium medium, const Print& print, const std::optional<FaceBox>& face, cv::Mat& image, cv::Mat& mask) {
  mask.release();
  if (medium == Medium::photo || image.empty()) return;
  if (medium == Medium::screen) {
    // Backlit: raised blacks, a brighter, bluish picture, and the screen's dark frame round it.
    cv::Mat lit;
    image.convertTo(lit, CV_32F, 1.0 / 255);
    cv::pow(lit, 0.85, lit);
    lit.convertTo(image, CV_8U, 0.92 * 255, 12);
    image += cv::Scalar(10, 0, 0);
    image -= cv::Scalar(0, 0, 4);
    const int bezel = std::max(4, int(0.06 * std::min(image.cols, image.rows)));
    cv::Mat framed(image.rows + 2 * bezel, image.cols + 2 * bezel, image.type(), cv::Scalar(22, 22, 24));
    image.copyTo(framed(cv::Rect(bezel, bezel, image.cols, image.rows)));
    image = framed;
    return;
  }
  // Paper: a narrower tone range, a little less colour, a warmer white.
  cv::Mat grey, toned;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(grey, grey, cv::COLOR_GRAY2BGR);
  cv::addWeighted(image, 0.85, grey, 0.15, 0, toned);
  toned.convertTo(image, CV_8U, 0.83, 20);
  image += cv::Scalar(0, 0, 4);
  image -= cv::Scalar(4, 0, 0);
  if (medium == Medium::paper) return;
  const double fw = face ? face->width * print.ratio : 0.5 * image.cols;
  const double fh = face ? face->height * print.ratio : 0.6 * image.rows;
  if (medium == Medium::cutOut) {
    // The head along its outline, with some hair, and nothing of the sheet's edge.
    mask = cv::Mat(image.size(), CV_8U, cv::Scalar(0));
    cv::ellipse(mask, cv::Point(int(print.cx), int(print.cy - 0.05 * fh)), cv::Size(int(0.58 * fw), int(0.72 * fh)), 0,
                0, 360, cv::Scalar(255), -1);
    return;
  }
  mask = cv::Mat(image.size(), CV_8U, cv::Scalar(255));
  for (const double side : {-1.0, 1.0})
    cv::ellipse(mask, cv::Point(int(print.cx + side * 0.2 * fw), int(print.cy - 0.1 * fh)),
                cv::Size(int(0.09 * fw), int(0.045 * fw)), 0, 0, 360, cv::Scalar(0), -1);
}

}  // namespace

cv::Mat renderFrame(const cv::Mat& photo, const std::optional<FaceBox>& face, const Pose& pose,
                    const Settings& settings) {
  Print print = printOf(photo, face, settings, !photo.empty());
  const int drawnCols = print.image.cols;
  cv::Mat mask;
  prepare(settings.medium, print, face, print.image, mask);
  shiftForFrame(print, drawnCols);
  return draw(print, mask, pose, settings);
}

Sequence::Sequence(const cv::Mat& photo, const std::optional<FaceBox>& face, Motion motion, const Settings& settings)
    : face_(face), motion_(motion), settings_(settings) {
  photo_ = photo;
  if (photo.channels() == 1) cv::cvtColor(photo, photo_, cv::COLOR_GRAY2BGR);
  if (photo.channels() == 4) cv::cvtColor(photo, photo_, cv::COLOR_BGRA2BGR);
  if (photo_.empty()) return;
  Print print = printOf(photo_, face_, settings_, true);
  print_ = print.image;
  prepare(settings_.medium, print, face_, print_, printMask_);
}

int Sequence::frameCount() const {
  if (photo_.empty() || !(settings_.framesPerSecond > 0)) return 0;
  return std::max(0, int(std::lround(settings_.duration * settings_.framesPerSecond)));
}

cv::Mat Sequence::frame(int index) const {
  Print print = printOf(photo_, face_, settings_, false);
  print.image = print_;
  shiftForFrame(print, int(std::lround(photo_.cols * print.ratio)));
  cv::Mat frame = draw(print, printMask_, poseAt(motion_, time(index), settings_.seed), settings_);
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
