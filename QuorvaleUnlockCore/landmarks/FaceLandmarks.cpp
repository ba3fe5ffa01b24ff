#include "QuorvaleUnlockCore/landmarks/FaceLandmarks.h"

#include <cmath>

namespace quorvale {

std::string_view rawValue(LandmarkRegion region) {
  static constexpr std::array<std::string_view, 10> kNames{"leftEye",     "rightEye",  "leftEyebrow", "rightEyebrow",
                                                           "nose",        "noseCrest", "outerLips",   "innerLips",
                                                           "faceContour", "medianLine"};
  return kNames[static_cast<std::size_t>(region)];
}

std::vector<Point> FaceLandmarks::pointsIn(LandmarkRegion region) const {
  const auto it = regions.find(region);
  return it == regions.end() ? std::vector<Point>{} : it->second;
}

namespace {
std::optional<Point> meanOf(const std::vector<Point>& points) {
  if (points.empty()) return std::nullopt;
  Point sum;
  for (const auto& p : points) {
    sum.x += p.x;
    sum.y += p.y;
  }
  return Point{sum.x / static_cast<double>(points.size()), sum.y / static_cast<double>(points.size())};
}
}  // namespace

std::optional<Point> FaceLandmarks::leftEyeCentre() const {
  return leftPupil ? leftPupil : meanOf(pointsIn(LandmarkRegion::leftEye));
}

std::optional<Point> FaceLandmarks::rightEyeCentre() const {
  return rightPupil ? rightPupil : meanOf(pointsIn(LandmarkRegion::rightEye));
}

std::optional<double> FaceLandmarks::interocularDistance() const {
  const auto l = leftEyeCentre();
  const auto r = rightEyeCentre();
  if (!l || !r) return std::nullopt;
  return std::hypot(r->x - l->x, r->y - l->y);
}

std::vector<LandmarkPoint> FaceLandmarks::points() const {
  std::vector<LandmarkPoint> all;
  for (LandmarkRegion region : LandmarkRegions::allCases) {
    const auto it = regions.find(region);
    if (it == regions.end()) continue;
    for (std::size_t i = 0; i < it->second.size(); ++i) {
      all.push_back({it->second[i], region, static_cast<std::int64_t>(i)});
    }
  }
  return all;
}

}  // namespace quorvale
