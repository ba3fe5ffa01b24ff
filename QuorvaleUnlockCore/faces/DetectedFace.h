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
#include "QuorvaleUnlockCore/landmarks/FaceLandmarks.h"

namespace quorvale {

struct DetectedFace {
  Rect boundingBox;            // image pixels, origin top left
  Rect normalizedBoundingBox;  // 0..1, origin bottom left
  std::optional<float> quality;
  std::optional<float> yaw;  // radians; positive is the turn enrolment calls left
  std::optional<float> roll;
  std::optional<float> pitch;  // radians; negative is the head raised
  std::optional<FaceLandmarks> landmarks;
  Size imageSize;
  // A full search found the face where it was followed, and its mesh was run on the followed crop: its
  // landmarks read as the followed frames' do.
  bool meshContinued = false;

  friend bool operator==(const DetectedFace&, const DetectedFace&) = default;
};

namespace FaceDetector {
// A normalised rectangle (origin bottom left) in pixels of a width × height image (origin top left).
Rect pixelRect(const Rect& normalized, double width, double height);
}  // namespace FaceDetector

}  // namespace quorvale
