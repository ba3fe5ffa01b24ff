#pragma once
// The analysis of one camera frame of a look: the followed face and its liveness measurements.
// Decides nothing and never fails outward: a frame without a usable face gives no step.

#include "QuorvaleUnlockCore/camera/CameraManager.h"
#include "QuorvaleUnlockCore/faces/FaceRecognizer.h"
#include "QuorvaleUnlockCore/liveness/AntiSpoofScoring.h"
#include "QuorvaleUnlockCore/liveness/LivenessFrame.h"

#include <optional>

namespace quorvale {

namespace FaceScan {

inline constexpr double cropMaxEdge = 448;

struct Step {
  FaceRecognition recognition;
  LivenessFrame liveness;
  Duration duration = 0;
};

std::optional<Step> step(const CameraFrame& frame, const FaceRecognizer& recognizer, AntiSpoofScoring* antiSpoof,
                         const std::optional<Rect>& near);

}  // namespace FaceScan

}  // namespace quorvale
