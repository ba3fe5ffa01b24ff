#pragma once
// A face's landmarks in image pixels (origin top left), region by region, as the face finder gives
// them and the liveness checks keep them.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Geometry.h"

namespace quorvale {

enum class LandmarkRegion {
  leftEye,
  rightEye,
  leftEyebrow,
  rightEyebrow,
  nose,
  noseCrest,
  outerLips,
  innerLips,
  faceContour,
  medianLine
};

namespace LandmarkRegions {
inline constexpr std::array<LandmarkRegion, 10> allCases{
    LandmarkRegion::leftEye,     LandmarkRegion::rightEye,  LandmarkRegion::leftEyebrow, LandmarkRegion::rightEyebrow,
    LandmarkRegion::nose,        LandmarkRegion::noseCrest, LandmarkRegion::outerLips,   LandmarkRegion::innerLips,
    LandmarkRegion::faceContour, LandmarkRegion::medianLine};
}

std::string_view rawValue(LandmarkRegion region);

struct LandmarkPoint {
  Point point;
  LandmarkRegion region = LandmarkRegion::leftEye;
  std::int64_t indexInRegion = 0;
  friend bool operator==(const LandmarkPoint&, const LandmarkPoint&) = default;
};

// One point of the face mesh: image pixels, and depth in pixels of the same scale growing away from the
// camera.
struct MeshPoint {
  double x = 0;
  double y = 0;
  double z = 0;
  friend bool operator==(const MeshPoint&, const MeshPoint&) = default;
};

struct FaceLandmarks {
  std::map<LandmarkRegion, std::vector<Point>> regions;  // regions with no points have no entry
  std::optional<Point> leftPupil;
  std::optional<Point> rightPupil;
  // The whole mesh in its own numbering when the face came from the mesh model; empty otherwise.
  std::vector<MeshPoint> mesh;

  std::vector<Point> pointsIn(LandmarkRegion region) const;
  // The pupil when known, else the mean of the eye region's points.
  std::optional<Point> leftEyeCentre() const;
  std::optional<Point> rightEyeCentre() const;
  std::optional<double> interocularDistance() const;
  // Every point of every region, regions in declaration order.
  std::vector<LandmarkPoint> points() const;

  friend bool operator==(const FaceLandmarks&, const FaceLandmarks&) = default;
};

}  // namespace quorvale
