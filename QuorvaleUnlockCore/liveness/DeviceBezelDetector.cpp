#include "QuorvaleUnlockCore/liveness/DeviceBezelDetector.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>

namespace quorvale::DeviceBezelDetector {

namespace {

// Larger pictures are searched at this long side: half a camera frame, which finds a phone's or a
// tablet's outline as surely as the full frame at a quarter of the work.
constexpr int kWorkingEdge = 320;

double distance(const cv::Point2d& a, const cv::Point2d& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Interior angle at b, in degrees.
double cornerAngle(const cv::Point2d& a, const cv::Point2d& b, const cv::Point2d& c) {
  const cv::Point2d u = a - b;
  const cv::Point2d v = c - b;
  const double cosine = (u.x * v.x + u.y * v.y) / std::max(1e-12, std::hypot(u.x, u.y) * std::hypot(v.x, v.y));
  return std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

// Share of points along the outline that fall on an edge pixel.
float edgeSupport(const cv::Mat& edges, const std::array<cv::Point2d, 4>& quad) {
  int hits = 0;
  int total = 0;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2d a = quad[static_cast<std::size_t>(i)];
    const cv::Point2d b = quad[static_cast<std::size_t>((i + 1) % 4)];
    const int steps = std::max(1, static_cast<int>(distance(a, b)));
    for (int s = 0; s <= steps; ++s) {
      const double t = static_cast<double>(s) / steps;
      const int x = static_cast<int>(std::lround(a.x + (b.x - a.x) * t));
      const int y = static_cast<int>(std::lround(a.y + (b.y - a.y) * t));
      ++total;
      if (x >= 0 && y >= 0 && x < edges.cols && y < edges.rows && edges.at<std::uint8_t>(y, x) != 0) ++hits;
    }
  }
  return total == 0 ? 0.0F : static_cast<float>(hits) / static_cast<float>(total);
}

double overlapShare(const Rect& a, const Rect& b) {
  const auto meet = a.intersection(b);
  if (!meet) return 0;
  const double smaller = std::min(a.width * a.height, b.width * b.height);
  return smaller > 0 ? meet->width * meet->height / smaller : 0;
}

}  // namespace

namespace {

// An 8-bit grey copy at most kWorkingEdge on its long side, and the scale it was drawn at; empty
// for a picture that is too small or of a kind we cannot read.
cv::Mat workingGrey(const cv::Mat& image, double& scale) {
  scale = 1;
  if (image.empty() || image.dims != 2 || image.cols < 8 || image.rows < 8) return {};
  cv::Mat grey;
  switch (image.channels()) {
    case 1:
      grey = image;
      break;
    case 3:
      cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
      break;
    case 4:
      cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
      break;
    default:
      return {};
  }
  if (grey.depth() != CV_8U) grey.convertTo(grey, CV_8U, grey.depth() == CV_16U ? 1.0 / 257.0 : 255.0);
  const int longSide = std::max(grey.cols, grey.rows);
  if (longSide > kWorkingEdge) {
    scale = static_cast<double>(kWorkingEdge) / longSide;
    cv::resize(grey, grey, {}, scale, scale, cv::INTER_AREA);
  }
  return grey;
}

// The rectangle a traced outline makes, when it is a convex, nearly square-cornered
// quadrilateral of the asked size and aspect whose sides lie on edges.
std::optional<RectangleObservation> rectangleFrom(const std::vector<cv::Point>& contour, const cv::Mat& support,
                                                  const RectangleRequest& request, double minimumSide, double scale) {
  const double perimeter = cv::arcLength(contour, true);
  if (perimeter < 4 * minimumSide) return std::nullopt;
  std::vector<cv::Point> polygon;
  cv::approxPolyDP(contour, polygon, 0.02 * perimeter, true);
  if (polygon.size() != 4 || !cv::isContourConvex(polygon)) return std::nullopt;
  std::array<cv::Point2d, 4> quad;
  for (std::size_t i = 0; i < 4; ++i) quad[i] = polygon[i];
  const double sideA = (distance(quad[0], quad[1]) + distance(quad[2], quad[3])) / 2;
  const double sideB = (distance(quad[1], quad[2]) + distance(quad[3], quad[0])) / 2;
  const double shorter = std::min(sideA, sideB);
  const double longer = std::max(sideA, sideB);
  if (shorter < minimumSide || longer <= 0) return std::nullopt;
  const double aspect = shorter / longer;
  if (aspect < request.minimumAspectRatio || aspect > request.maximumAspectRatio) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    const double angle = cornerAngle(quad[(i + 3) % 4], quad[i], quad[(i + 1) % 4]);
    if (std::abs(angle - 90.0) > request.quadratureTolerance) return std::nullopt;
  }
  const float confidence = edgeSupport(support, quad);
  if (confidence < request.minimumConfidence) return std::nullopt;

  RectangleObservation observation;
  double minX = quad[0].x, maxX = quad[0].x, minY = quad[0].y, maxY = quad[0].y;
  for (std::size_t i = 0; i < 4; ++i) {
    observation.corners[i] = Point{quad[i].x / scale, quad[i].y / scale};
    minX = std::min(minX, quad[i].x);
    maxX = std::max(maxX, quad[i].x);
    minY = std::min(minY, quad[i].y);
    maxY = std::max(maxY, quad[i].y);
  }
  const double w = support.cols;
  const double h = support.rows;
  observation.boundingBox = Rect{minX / w, 1 - maxY / h, (maxX - minX) / w, (maxY - minY) / h};
  observation.confidence = confidence;
  return observation;
}

// The inner and outer outline of one drawn edge are one rectangle: keeps the better of near twins.
std::vector<RectangleObservation> withoutTwins(std::vector<RectangleObservation> found, int maximum) {
  std::stable_sort(found.begin(), found.end(), [](const RectangleObservation& l, const RectangleObservation& r) {
    return l.confidence > r.confidence;
  });
  std::vector<RectangleObservation> kept;
  for (const auto& candidate : found) {
    bool twin = false;
    for (const auto& k : kept) {
      const Rect a = candidate.boundingBox;
      const Rect b = k.boundingBox;
      const double areaRatio = (a.width * a.height) / std::max(1e-12, b.width * b.height);
      if (overlapShare(a, b) > 0.9 && areaRatio > 0.8 && areaRatio < 1.25) twin = true;
    }
    if (!twin) kept.push_back(candidate);
    if (static_cast<int>(kept.size()) >= maximum) break;
  }
  return kept;
}

}  // namespace

std::vector<RectangleObservation> detectRectangles(const cv::Mat& image, const RectangleRequest& request) {
  double scale = 1;
  const cv::Mat grey = workingGrey(image, scale);
  if (grey.empty()) return {};

  cv::Mat blurred;
  cv::GaussianBlur(grey, blurred, {3, 3}, 0);
  cv::Mat edges;
  cv::Canny(blurred, edges, 40, 120);
  // Close one-pixel gaps so that an outline becomes one contour. Outlines traced on the widened edges sit a
  // pixel or two off the true edge, so their support is judged on the same widened edges, with that slack
  // (tracing leaves its picture as it was).
  cv::Mat support;
  cv::dilate(edges, support, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(support, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);

  const double minimumSide = request.minimumSize * std::min(grey.cols, grey.rows);
  std::vector<RectangleObservation> found;
  for (const auto& contour : contours) {
    if (auto rectangle = rectangleFrom(contour, support, request, minimumSide, scale)) found.push_back(*rectangle);
  }
  return withoutTwins(std::move(found), request.maximumObservations);
}

Observation choose(std::span<const Rect> normalizedBoxes, double width, double height, const Rect& face) {
  std::optional<Rect> chosen;
  for (const auto& box : normalizedBoxes) {
    const Rect pixels{box.minX() * width, (1 - box.minY()) * height - box.height * height, box.width * width,
                      box.height * height};
    if (!chosen || pixels.width * pixels.height > chosen->width * chosen->height) chosen = pixels;
  }
  if (!chosen) return Observation::empty();
  const double faceArea = face.width * face.height;
  if (!(faceArea > 0)) return {chosen, std::nullopt};
  const auto meet = chosen->intersection(face);
  const double fraction = meet ? meet->width * meet->height / faceArea : 0.0;
  return {chosen, fraction};
}

Observation detect(const cv::Mat& image, const Rect& face) {
  std::vector<RectangleObservation> rectangles;
  try {
    rectangles = detectRectangles(image);
  } catch (const cv::Exception&) {
    return Observation::empty();  // a picture OpenCV cannot search has no device frame
  }
  std::vector<Rect> boxes;
  for (const auto& r : rectangles) boxes.push_back(r.boundingBox);
  return choose(boxes, image.cols, image.rows, face);
}

}  // namespace quorvale::DeviceBezelDetector
