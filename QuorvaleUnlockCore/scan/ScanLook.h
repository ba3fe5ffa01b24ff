#pragma once
// One look's frames, one after another, as the scanner takes them: the face found or followed, measured,
// judged for liveness and matched against the saved faces, with the look's own memory (the followed face
// and its points, the descriptor's schedule, the recent matches). Not thread-safe: one look, one task.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "QuorvaleUnlockCore/camera/CameraManager.h"
#include "QuorvaleUnlockCore/faces/FaceMatcher.h"
#include "QuorvaleUnlockCore/faces/FaceRecognizer.h"
#include "QuorvaleUnlockCore/faces/LookMatch.h"
#include "QuorvaleUnlockCore/liveness/AntiSpoofScoring.h"
#include "QuorvaleUnlockCore/liveness/LivenessFrame.h"
#include "QuorvaleUnlockCore/scan/FacePointTracker.h"
#include "QuorvaleUnlockCore/scan/FramePicker.h"
#include "QuorvaleUnlockCore/scan/LookSchedule.h"
#include "QuorvaleUnlockCore/unlock/UnlockServices.h"

namespace quorvale {

// Judges one look's frames; a fresh one per look. The engine always uses the liveness analyzer
// with every cue; tests of recognition alone put a judge of their own in its place.
using LivenessJudge = std::function<LivenessDecision(const LivenessFrame& frame, const std::optional<Uuid>& subject)>;

class ScanLook {
 public:
  // The recognizer and the scorer outlive the look.
  ScanLook(const FaceRecognizer& recognizer, AntiSpoofScoring* antiSpoof, ScanConfiguration configuration,
           LivenessJudge judge, const LookScheduleTuning& schedule = LookScheduleTuning::standard());

  // A frame whose face was not described takes the match of the last described one, which the schedule
  // allows only while that face is settled and followed. A frame that confirms liveness after one that did
  // not is always described, so that a face swapped in is never let in on the settled face's match.
  ScanObservation observe(const CameraFrame& frame);
  // Of the frames the camera gave since the last observed one, oldest first, the one to observe next
  // (`FramePicker`): the newest, unless the eyes shut in one the analysis would pass over.
  std::size_t pick(std::span<const CameraFrame> frames) const;

  // Frames whose face was described, of those with a face.
  std::int64_t describedFrames() const { return described_; }
  std::int64_t framesWithFace() const { return withFace_; }
  // Frames the anti-spoof pair scored, of those with a face.
  std::int64_t scoredFrames() const { return scored_; }

 private:
  void match(const std::vector<float>& embedding);

  const FaceRecognizer& recognizer_;
  AntiSpoofScoring* antiSpoof_;
  ScanConfiguration configuration_;
  LivenessJudge judge_;
  std::string modelIdentifier_;
  float threshold_;
  std::optional<Rect> previous_;
  FacePointTracker tracker_;
  FramePicker picker_;
  LookMatch look_;
  LookSchedule schedule_;
  std::optional<ScoredIdentity> matched_;  // the newest described frame's
  bool confirmed_ = false;                 // the last frame's liveness
  std::int64_t described_ = 0;
  std::int64_t withFace_ = 0;
  std::int64_t scored_ = 0;
};

}  // namespace quorvale
