#pragma once
// The analysis of one camera frame of a look: the followed face, the points followed on it and its
// liveness measurements. Decides nothing and never fails outward: a frame without a usable face gives
// no step (and the points are dropped).

#include <optional>

#include "QuorvaleUnlockCore/camera/CameraManager.h"
#include "QuorvaleUnlockCore/faces/FaceRecognizer.h"
#include "QuorvaleUnlockCore/liveness/AntiSpoofScoring.h"
#include "QuorvaleUnlockCore/liveness/LivenessFrame.h"
#include "QuorvaleUnlockCore/scan/FacePointTracker.h"
#include "QuorvaleUnlockCore/scan/LookSchedule.h"

namespace quorvale {

namespace FaceScan {

inline constexpr double cropMaxEdge = 448;

struct Step {
  FaceRecognition recognition;  // without an embedding when the schedule skipped the descriptor
  bool described = true;
  LivenessFrame liveness;
  Duration duration = 0;
};

// `tracker`: the look's point tracker; without one the frame carries no followed points. `schedule`: the
// look's schedule of the descriptor and the anti-spoof pair; without one both run on every frame.
std::optional<Step> step(const CameraFrame& frame, const FaceRecognizer& recognizer, AntiSpoofScoring* antiSpoof,
                         const std::optional<Rect>& near, FacePointTracker* tracker = nullptr,
                         LookSchedule* schedule = nullptr);

}  // namespace FaceScan

}  // namespace quorvale
