#include "QuorvaleUnlockCore/faces/FaceAligner.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/landmarks/LandmarkGeometry.h"

namespace quorvale {

std::string_view rawValue(AlignmentTier tier) {
  switch (tier) {
    case AlignmentTier::fivePoint:
      return "5-point";
    case AlignmentTier::twoPoint:
      return "2-point";
  }
  return "2-point";
}

namespace {

bool validSide(int side) { return side >= 1 && side <= FaceAligner::maximumSide; }

bool isFinite(const AffineTransform& t) {
  return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) && std::isfinite(t.tx) &&
         std::isfinite(t.ty);
}

// The picture's three channels from the frame's one, three or four, colour order kept.
std::optional<cv::Mat> threeChannels(const cv::Mat& frame) {
  cv::Mat out;
  switch (frame.channels()) {
    case 1:
      cv::cvtColor(frame, out, cv::COLOR_GRAY2BGR);
      return out;
    case 3:
      return frame;
    case 4:
      cv::cvtColor(frame, out, cv::COLOR_BGRA2BGR);
      return out;
    default:
      return std::nullopt;
  }
}

// Below this scale the frame is area-averaged first: warpAffine samples, it does not average,
// so a large face shrunk in one step would alias.
constexpr double kAverageBelowScale = 0.5;

}  // namespace

std::array<Point, 5> FaceAligner::templatePoints(int side) {
  const double k = static_cast<double>(side) / referenceSide;
  std::array<Point, 5> scaled{};
  for (std::size_t i = 0; i < scaled.size(); ++i) scaled[i] = {referenceTemplate[i].x * k, referenceTemplate[i].y * k};
  return scaled;
}

AlignmentTemplate FaceAligner::referenceTemplateAt(int side) { return {side, templatePoints(side)}; }

namespace {

// The 68-point layout's mean face, normalised to the unit square its chips were cut from: the outline
// of the eye on the image's left (6 points) and on its right (6), the nose tip and the nostrils' line
// (6), and the two mouth corners.
constexpr std::array<Point, 6> kMeanLeftEye{Point{0.121737, 0.216423}, Point{0.187122, 0.178758},
                                            Point{0.265825, 0.179852}, Point{0.334606, 0.231733},
                                            Point{0.260918, 0.245099}, Point{0.182743, 0.244077}};
constexpr std::array<Point, 6> kMeanRightEye{Point{0.645647, 0.231733}, Point{0.714428, 0.179852},
                                             Point{0.793132, 0.178758}, Point{0.858516, 0.216423},
                                             Point{0.79751, 0.244077},  Point{0.719335, 0.245099}};
constexpr std::array<Point, 6> kMeanNose{Point{0.490127, 0.515625}, Point{0.36688, 0.587326},
                                         Point{0.426036, 0.609345}, Point{0.490127, 0.628106},
                                         Point{0.554217, 0.609345}, Point{0.613373, 0.587326}};
constexpr Point kMeanMouthLeft{0.254149, 0.780233};
constexpr Point kMeanMouthRight{0.726104, 0.780233};

template <std::size_t N>
Point mean(const std::array<Point, N>& points) {
  Point m{0, 0};
  for (const auto& p : points) m = {m.x + p.x / N, m.y + p.y / N};
  return m;
}

}  // namespace

std::optional<AlignmentTemplate> FaceAligner::paddedChipTemplate(int side, double padding) {
  if (!validSide(side) || !std::isfinite(padding) || padding < 0) return std::nullopt;
  // Our eye and nose points are centroids of the mesh's outlines, so they meet the same centroids here.
  const std::array<Point, 5> unit{mean(kMeanLeftEye), mean(kMeanRightEye), mean(kMeanNose), kMeanMouthLeft,
                                  kMeanMouthRight};
  AlignmentTemplate t{side, {}};
  for (std::size_t i = 0; i < unit.size(); ++i) {
    // The chips' coordinates count pixel centres from 0; ours put the first centre at 0.5.
    t.points[i] = {(padding + unit[i].x) / (2 * padding + 1) * side + 0.5,
                   (padding + unit[i].y) / (2 * padding + 1) * side + 0.5};
  }
  return t;
}

std::optional<std::vector<Point>> FaceAligner::eyePoints(const FaceLandmarks& landmarks) {
  const auto left = landmarks.leftEyeCentre();
  const auto right = landmarks.rightEyeCentre();
  if (!left || !right) return std::nullopt;
  if (*left == *right) return std::nullopt;
  // The template knows only image sides: its first eye is whichever lies further left in the picture.
  if (right->x >= left->x) return std::vector<Point>{*left, *right};
  return std::vector<Point>{*right, *left};
}

std::optional<std::vector<Point>> FaceAligner::fivePoints(const FaceLandmarks& landmarks) {
  auto points = eyePoints(landmarks);
  if (!points) return std::nullopt;
  const auto nose = LandmarkGeometry::centroid(landmarks.pointsIn(LandmarkRegion::nose));
  if (!nose) return std::nullopt;
  const auto lips = landmarks.pointsIn(LandmarkRegion::outerLips);
  if (lips.size() < 2) return std::nullopt;
  Point leftmost = lips.front();
  Point rightmost = lips.front();
  for (const auto& p : lips) {
    // Strict comparisons: on equal x the point found first stays.
    if (p.x < leftmost.x) leftmost = p;
    if (p.x > rightmost.x) rightmost = p;
  }
  points->push_back(*nose);
  points->push_back(leftmost);
  points->push_back(rightmost);
  return points;
}

std::optional<AffineTransform> FaceAligner::transform(std::span<const Point> points, int side) {
  if (!validSide(side)) return std::nullopt;
  return transform(points, referenceTemplateAt(side));
}

std::optional<AffineTransform> FaceAligner::transform(std::span<const Point> points, const AlignmentTemplate& target) {
  if (!validSide(target.side)) return std::nullopt;
  if (points.size() != 5 && points.size() != 2) return std::nullopt;
  return LandmarkGeometry::similarityTransform(points, std::span<const Point>(target.points.data(), points.size()));
}

std::optional<cv::Mat> FaceAligner::render(const cv::Mat& frame, const AffineTransform& t, int side) {
  if (!validSide(side) || frame.empty() || frame.depth() != CV_8U || frame.dims != 2) return std::nullopt;
  if (!isFinite(t)) return std::nullopt;
  const double det = t.a * t.d - t.b * t.c;
  if (!(std::abs(det) > 1e-12)) return std::nullopt;
  const double scale = std::sqrt(std::abs(det));

  cv::Mat picture(side, side, CV_8UC3, cv::Scalar::all(0));

  // Frame area that the picture can see: the inverse image of the square, one pixel of margin
  // for the interpolation kernel plus one for rounding, clipped to the frame.
  const AffineTransform inv{
      t.d / det, -t.b / det, -t.c / det, t.a / det, (t.c * t.ty - t.d * t.tx) / det, (t.b * t.tx - t.a * t.ty) / det};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Point corner :
       {Point{0, 0}, Point{double(side), 0}, Point{0, double(side)}, Point{double(side), double(side)}}) {
    const Point p = inv.apply(corner);
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  const double margin = 2 / std::min(scale, 1.0) + 2;
  const int rx0 = static_cast<int>(std::clamp(std::floor(x0 - margin), 0.0, double(frame.cols)));
  const int ry0 = static_cast<int>(std::clamp(std::floor(y0 - margin), 0.0, double(frame.rows)));
  const int rx1 = static_cast<int>(std::clamp(std::ceil(x1 + margin), 0.0, double(frame.cols)));
  const int ry1 = static_cast<int>(std::clamp(std::ceil(y1 + margin), 0.0, double(frame.rows)));
  if (rx1 <= rx0 || ry1 <= ry0) return picture;  // the frame lies wholly outside: all black

  auto source = threeChannels(frame(cv::Rect(rx0, ry0, rx1 - rx0, ry1 - ry0)));
  if (!source) return std::nullopt;

  // Continuous frame coordinates of a source point: p / (sx, sy) + roi origin.
  double sx = 1, sy = 1;
  if (scale < kAverageBelowScale) {
    const int w = std::max(1, static_cast<int>(std::lround(source->cols * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(source->rows * scale)));
    cv::Mat averaged;
    cv::resize(*source, averaged, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    sx = static_cast<double>(w) / source->cols;
    sy = static_cast<double>(h) / source->rows;
    *source = averaged;
  }

  // Source continuous -> picture continuous, then shifted to OpenCV's pixel-centre indices on
  // both sides: index = continuous - 0.5.
  const double a = t.a / sx, b = t.b / sx, c = t.c / sy, d = t.d / sy;
  const double tx = t.a * rx0 + t.c * ry0 + t.tx;
  const double ty = t.b * rx0 + t.d * ry0 + t.ty;
  const cv::Matx23d m(a, c, tx + 0.5 * (a + c) - 0.5, b, d, ty + 0.5 * (b + d) - 0.5);

  cv::warpAffine(*source, picture, m, picture.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return picture;
}

std::optional<AlignedFace> FaceAligner::align(std::span<const Point> points, const cv::Mat& frame, AlignmentTier tier,
                                              int side) {
  if (!validSide(side)) return std::nullopt;
  return align(points, frame, tier, referenceTemplateAt(side));
}

std::optional<AlignedFace> FaceAligner::align(std::span<const Point> points, const cv::Mat& frame, AlignmentTier tier,
                                              const AlignmentTemplate& target) {
  const auto fitted = transform(points, target);
  if (!fitted) return std::nullopt;
  auto picture = render(frame, *fitted, target.side);
  if (!picture) return std::nullopt;
  return AlignedFace{std::move(*picture), tier, *fitted};
}

std::optional<AlignedFace> FaceAligner::align(const DetectedFace& face, const cv::Mat& frame, int side) {
  if (!validSide(side)) return std::nullopt;
  return align(face, frame, referenceTemplateAt(side));
}

std::optional<AlignedFace> FaceAligner::align(const DetectedFace& face, const cv::Mat& frame,
                                              const AlignmentTemplate& target) {
  if (!face.landmarks) return std::nullopt;
  if (const auto five = fivePoints(*face.landmarks)) {
    if (auto aligned = align(*five, frame, AlignmentTier::fivePoint, target)) return aligned;
  }
  if (const auto eyes = eyePoints(*face.landmarks)) return align(*eyes, frame, AlignmentTier::twoPoint, target);
  return std::nullopt;
}

std::optional<AlignmentTier> FaceAligner::tier(const DetectedFace& face, const AlignmentTemplate& target) {
  if (!face.landmarks) return std::nullopt;
  if (const auto five = fivePoints(*face.landmarks); five && transform(*five, target)) return AlignmentTier::fivePoint;
  if (const auto eyes = eyePoints(*face.landmarks); eyes && transform(*eyes, target)) return AlignmentTier::twoPoint;
  return std::nullopt;
}

}  // namespace quorvale
