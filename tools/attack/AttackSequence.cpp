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
    case Medium::mouthHole:
      return "mouth-hole";
    case Medium::screen:
      return "screen";
    case Medium::laptop:
      return "laptop";
    case Medium::phone:
      return "phone";
    case Medium::fullFrame:
      return "full-frame";
  }
  return "photo";
}

std::string_view name(Animation animation) {
  switch (animation) {
    case Animation::none:
      return "none";
    case Animation::blink:
      return "blink";
    case Animation::mouth:
      return "mouth";
  }
  return "none";
}

double animationAt(Animation animation, double t, std::uint32_t seed) {
  if (animation == Animation::none || t < 0) return 0;
  // The first one comes at a different moment for every seed.
  const double first = 0.4 + 0.5 * std::fmod(seed * 0.6180339887, 1.0);
  if (animation == Animation::blink) {
    // Closing in 0.08 s, closed for 0.07 s, open again 0.1 s later; one every two seconds.
    if (t < first) return 0;
    const double tau = std::fmod(t - first, 2.0);
    if (tau < 0.08) return tau / 0.08;
    if (tau < 0.15) return 1;
    if (tau < 0.25) return 1 - (tau - 0.15) / 0.1;
    return 0;
  }
  // Opened and closed in 0.6 s, then 0.6 s at rest, like syllables of slow speech.
  if (t < first) return 0;
  const double tau = std::fmod(t - first, 1.2);
  if (tau >= 0.6) return 0;
  const double s = std::sin(kPi * tau / 0.6);
  return s * s;
}

FacePoints pointsIn(const FaceBox& face) {
  const double cx = face.x + face.width / 2, cy = face.y + face.height / 2;
  return {{cx - 0.2 * face.width, cy - 0.1 * face.height},
          {cx + 0.2 * face.width, cy - 0.1 * face.height},
          {cx, cy + 0.27 * face.height}};
}

std::optional<Medium> mediumNamed(std::string_view text) {
  for (Medium m : allMedia)
    if (name(m) == text) return m;
  return std::nullopt;
}

std::optional<Animation> animationNamed(std::string_view text) {
  for (Animation a : allAnimations)
    if (name(a) == text) return a;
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
  if (settings.medium == Medium::fullFrame) {
    // The picture covers the whole view, a little beyond its edges.
    p.ratio = 1.02 * std::max(double(settings.width) / photo.cols, double(settings.height) / photo.rows);
    cx = photo.cols / 2.0;
    cy = photo.rows / 2.0;
  } else if (face && face->width > 0) {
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

// How far a screen's frame (and a laptop's body below it) reaches beyond the picture on each side.
struct Surround {
  int left = 0, top = 0, right = 0, bottom = 0;
  int body = 0;  // of the bottom: a laptop's lighter body below its screen's frame
};

Surround surroundOf(Medium medium, cv::Size picture) {
  const int side = std::min(picture.width, picture.height);
  switch (medium) {
    case Medium::screen: {
      const int b = std::max(4, int(0.06 * side));
      return {b, b, b, b, 0};
    }
    case Medium::laptop: {
      const int b = std::max(3, int(0.03 * side)), body = std::max(6, int(0.2 * side));
      return {b, b, b, 2 * b + body, body};
    }
    case Medium::phone: {
      const int b = std::max(4, int(0.05 * side)), end = std::max(8, int(0.16 * side));
      return {b, end, b, end, 0};
    }
    default:
      return {};
  }
}

bool backlit(Medium medium) {
  return medium == Medium::screen || medium == Medium::laptop || medium == Medium::phone || medium == Medium::fullFrame;
}

// A screen's frame round the picture moves the face's place on the sheet and widens it.
void shiftForFrame(Print& print, const Surround& around, int pictureCols) {
  print.cx += around.left;
  print.cy += around.top;
  print.halfWidth = std::max(print.cx, pictureCols + around.left + around.right - print.cx);
}

FacePoints pointsOnPrint(const cv::Mat& photo, const std::optional<FaceBox>& face, const Settings& settings,
                         double ratio, const Surround& around) {
  FacePoints at = settings.points ? *settings.points
                  : face          ? pointsIn(*face)
                         : pointsIn(FaceBox{0.25 * photo.cols, 0.2 * photo.rows, 0.5 * photo.cols, 0.6 * photo.rows});
  const cv::Point2d offset(around.left, around.top);
  return {at.leftEye * ratio + offset, at.rightEye * ratio + offset, at.mouth * ratio + offset};
}

// The photograph as its medium shows it, and what of it is there (cut away: 0). `at` is on the picture
// before any screen frame is put round it.
void prepare(Medium medium, const Print& print, const std::optional<FaceBox>& face, const FacePoints& at,
             cv::Mat& image, cv::Mat& mask) {
  mask.release();
  if (medium == Medium::photo || image.empty()) return;
  if (backlit(medium)) {
    // Backlit: raised blacks, a brighter, bluish picture, and the screen's dark frame round it.
    cv::Mat lit;
    image.convertTo(lit, CV_32F, 1.0 / 255);
    cv::pow(lit, 0.85, lit);
    lit.convertTo(image, CV_8U, 0.92 * 255, 12);
    image += cv::Scalar(10, 0, 0);
    image -= cv::Scalar(0, 0, 4);
    const Surround around = surroundOf(medium, image.size());
    if (around.left + around.top + around.right + around.bottom == 0) return;
    cv::Mat framed(image.rows + around.top + around.bottom, image.cols + around.left + around.right, image.type(),
                   cv::Scalar(22, 22, 24));
    image.copyTo(framed(cv::Rect(around.left, around.top, image.cols, image.rows)));
    if (around.body > 0)
      framed(cv::Rect(0, framed.rows - around.body, framed.cols, around.body)).setTo(cv::Scalar(168, 166, 160));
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
  if (medium == Medium::cutOut) {
    // The head along its outline, with some hair, and nothing of the sheet's edge.
    const double fw = face ? face->width * print.ratio : 0.5 * image.cols;
    const double fh = face ? face->height * print.ratio : 0.6 * image.rows;
    mask = cv::Mat(image.size(), CV_8U, cv::Scalar(0));
    cv::ellipse(mask, cv::Point(int(print.cx), int(print.cy - 0.05 * fh)), cv::Size(int(0.58 * fw), int(0.72 * fh)), 0,
                0, 360, cv::Scalar(255), -1);
    return;
  }
  const double iod = cv::norm(at.rightEye - at.leftEye);
  mask = cv::Mat(image.size(), CV_8U, cv::Scalar(255));
  if (medium == Medium::eyeHoles) {
    for (const cv::Point2d& eye : {at.leftEye, at.rightEye})
      cv::ellipse(mask, cv::Point(eye), cv::Size(int(0.225 * iod), int(0.1125 * iod)), 0, 0, 360, cv::Scalar(0), -1);
  } else if (medium == Medium::mouthHole) {
    cv::ellipse(mask, cv::Point(at.mouth), cv::Size(int(0.42 * iod), int(0.2 * iod)), 0, 0, 360, cv::Scalar(0), -1);
  }
}

double smoothstep(double from, double to, double x) {
  const double s = std::clamp((x - from) / (to - from), 0.0, 1.0);
  return s * s * (3 - 2 * s);
}

// Redraws `area` of the image from the places `source(x, y)` gives, darkened by `shade(x, y)`.
template <typename Source, typename Shade>
void warpArea(cv::Mat& image, cv::Rect area, Source source, Shade shade) {
  area &= cv::Rect(0, 0, image.cols, image.rows);
  if (area.empty()) return;
  cv::Mat mapX(area.size(), CV_32F), mapY(area.size(), CV_32F), gain(area.size(), CV_32FC3);
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x) {
      const cv::Point2d from = source(double(area.x + x), double(area.y + y));
      mapX.at<float>(y, x) = float(from.x);
      mapY.at<float>(y, x) = float(from.y);
      const float g = float(shade(double(area.x + x), double(area.y + y)));
      gain.at<cv::Vec3f>(y, x) = {g, g, g};
    }
  cv::Mat out, wide;
  cv::remap(image, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  out.convertTo(wide, CV_32FC3);
  cv::multiply(wide, gain, wide);
  cv::Mat target = image(area);
  wide.convertTo(target, CV_8U);
}

// The lids pulled down over both eyes, or the jaw dropped and the lips parted, by moving the picture's
// own pixels: nothing is drawn that the picture did not have, as the apps that animate one photo do.
void animate(cv::Mat& image, Animation animation, double amount, const FacePoints& at) {
  if (animation == Animation::none || !(amount > 0) || image.empty() || image.type() != CV_8UC3) return;
  const double iod = cv::norm(at.rightEye - at.leftEye);
  if (!(iod > 4)) return;
  if (animation == Animation::blink) {
    const double rx = 0.26 * iod, ry = 0.085 * iod;
    for (const cv::Point2d& eye : {at.leftEye, at.rightEye}) {
      // Above the lid's edge the skin between brow and eye (3 to 1 eye heights up) is stretched down to
      // the edge, which falls from the top of the eye to under its bottom; below it the eye still shows.
      const auto edgeAt = [&](double x) {
        const double u = (x - eye.x) / rx;
        return -1 + 2.2 * amount * std::sqrt(std::max(0.0, 1 - u * u));
      };
      const cv::Rect area(int(eye.x - rx) - 1, int(eye.y - 3 * ry) - 1, int(2 * rx) + 3, int(5.5 * ry) + 3);
      warpArea(
          image, area,
          [&](double x, double y) {
            const double v = (y - eye.y) / ry, edge = edgeAt(x);
            if (v < -3 || v >= edge) return cv::Point2d(x, y);
            return cv::Point2d(x, eye.y + ry * (-3 + (v + 3) * 2 / (edge + 3)));
          },
          [&](double x, double y) {
            // The lashes darken the lid's edge.
            const double v = (y - eye.y) / ry, edge = edgeAt(x);
            return edge > -0.9 && v < edge && v > edge - 0.35 ? 0.75 : 1.0;
          });
    }
    return;
  }
  // The lower lip and the chin drop together; the lips' line stretches into a dark gap between them.
  const double half = 0.6 * iod, drop = 0.22 * iod * amount;
  const cv::Point2d mouth = at.mouth;
  const auto widthAt = [&](double x) {
    const double u = (x - mouth.x) / half;
    return std::max(0.0, 1 - u * u);
  };
  const auto profile = [](double v) { return v <= 0.95 ? smoothstep(0, 0.4, v) : 1 - smoothstep(0.95, 1.45, v); };
  const cv::Rect area(int(mouth.x - half) - 1, int(mouth.y - 0.05 * iod) - 1, int(2 * half) + 3, int(1.55 * iod) + 3);
  warpArea(
      image, area,
      [&](double x, double y) { return cv::Point2d(x, y - drop * widthAt(x) * profile((y - mouth.y) / iod)); },
      [&](double x, double y) {
        const double gap = drop * widthAt(x), below = y - mouth.y;
        if (!(gap > 0.5) || below < 0 || below > gap) return 1.0;
        return 1 - 0.65 * std::sin(kPi * below / gap);
      });
}

}  // namespace

cv::Mat renderFrame(const cv::Mat& photo, const std::optional<FaceBox>& face, const Pose& pose,
                    const Settings& settings) {
  Print print = printOf(photo, face, settings, !photo.empty());
  const int drawnCols = print.image.cols;
  const Surround around = surroundOf(settings.medium, print.image.size());
  cv::Mat mask;
  prepare(settings.medium, print, face, pointsOnPrint(photo, face, settings, print.ratio, {}), print.image, mask);
  shiftForFrame(print, around, drawnCols);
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
  const Surround around = surroundOf(settings_.medium, print_.size());
  prepare(settings_.medium, print, face_, pointsOnPrint(photo_, face_, settings_, print.ratio, {}), print_, printMask_);
  printPoints_ = pointsOnPrint(photo_, face_, settings_, print.ratio, around);
}

int Sequence::frameCount() const {
  if (photo_.empty() || !(settings_.framesPerSecond > 0)) return 0;
  return std::max(0, int(std::lround(settings_.duration * settings_.framesPerSecond)));
}

cv::Mat Sequence::frame(int index) const {
  Print print = printOf(photo_, face_, settings_, false);
  const int pictureCols = int(std::lround(photo_.cols * print.ratio));
  const int pictureRows = int(std::lround(photo_.rows * print.ratio));
  shiftForFrame(print, surroundOf(settings_.medium, {pictureCols, pictureRows}), pictureCols);
  print.image = print_;
  cv::Mat mask = printMask_;
  const double amount = animationAt(settings_.animation, time(index), settings_.seed);
  if (amount > 0) {
    print.image = print_.clone();
    animate(print.image, settings_.animation, amount, printPoints_);
  }
  if (settings_.behind && !printMask_.empty()) {
    const cv::Mat behind = settings_.behind(time(index));
    if (!behind.empty()) {
      cv::Mat sheet, colour = behind;
      if (behind.channels() == 1) cv::cvtColor(behind, colour, cv::COLOR_GRAY2BGR);
      if (behind.channels() == 4) cv::cvtColor(behind, colour, cv::COLOR_BGRA2BGR);
      cv::resize(colour, sheet, print.image.size(), 0, 0, cv::INTER_AREA);
      print.image.copyTo(sheet, printMask_);
      print.image = sheet;
      mask = cv::Mat();
    }
  }
  cv::Mat frame = draw(print, mask, poseAt(motion_, time(index), settings_.seed), settings_);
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
