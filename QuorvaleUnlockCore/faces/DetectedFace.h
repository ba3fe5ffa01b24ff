#pragma once
// One face found in one image: its box, head angles and landmarks in image pixels
// (origin top left), plus the box in the detector's normalised form (origin bottom left).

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

struct FaceLandmarks {
  std::map<LandmarkRegion, std::vector<Point>> regions;  // regions with no points have no entry
  std::optional<Point> leftPupil;
  std::optional<Point> rightPupil;

  std::vector<Point> pointsIn(LandmarkRegion region) const;
  // The pupil when known, else the mean of the eye region's points.
  std::optional<Point> leftEyeCentre() const;
  std::optional<Point> rightEyeCentre() const;
  std::optional<double> interocularDistance() const;
  // Every point of every region, regions in declaration order.
  std::vector<LandmarkPoint> points() const;

  friend bool operator==(const FaceLandmarks&, const FaceLandmarks&) = default;
};

struct DetectedFace {
  Rect boundingBox;            // image pixels, origin top left
  Rect normalizedBoundingBox;  // 0..1, origin bottom left
  std::optional<float> quality;
  std::optional<float> yaw;  // radians; positive is the turn enrolment calls left
  std::optional<float> roll;
  std::optional<float> pitch;  // radians; negative is the head raised
  std::optional<FaceLandmarks> landmarks;
  Size imageSize;

  // The box grown by margin × its width left and right and × its height top and bottom,
  // clipped to the image; none when nothing is left.
  std::optional<Rect> paddedBox(double margin) const;

  friend bool operator==(const DetectedFace&, const DetectedFace&) = default;
};

namespace FaceDetector {
// A normalised rectangle (origin bottom left) in pixels of a width × height image (origin top left).
Rect pixelRect(const Rect& normalized, double width, double height);
}  // namespace FaceDetector

}  // namespace quorvale
