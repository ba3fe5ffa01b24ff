#include "QuorvaleUnlockCore/scan/FaceScan.h"

#include <chrono>
#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/liveness/HeadShape.h"
#include "QuorvaleUnlockCore/scan/LivenessFeatures.h"

namespace quorvale {

std::optional<FaceScan::Step> FaceScan::step(const CameraFrame& frame, const FaceRecognizer& recognizer,
                                             AntiSpoofScoring* antiSpoof, const std::optional<Rect>& near,
                                             FacePointTracker* tracker, LookSchedule* schedule) {
  const auto started = std::chrono::steady_clock::now();
  const auto found = recognizer.find(frame.image, near);
  if (!found) {
    if (tracker) tracker->reset();
    return std::nullopt;
  }
  const bool describe = !schedule || schedule->describe(found->followed);
  auto recognition = describe ? recognizer.recognize(found->face, frame.image) : recognizer.locate(found->face);
  if (!recognition) {
    if (tracker) tracker->reset();
    return std::nullopt;
  }
  const cv::Mat crop = CameraManager::crop(frame, recognition->face.boundingBox, cropMaxEdge);
  // The device-frame cue and the point tracker both work in grey: one conversion serves both.
  cv::Mat grey;
  if (frame.image.depth() == CV_8U && frame.image.dims == 2 && !frame.image.empty()) {
    if (frame.image.channels() == 3) cv::cvtColor(frame.image, grey, cv::COLOR_BGR2GRAY);
    if (frame.image.channels() == 4) cv::cvtColor(frame.image, grey, cv::COLOR_BGRA2GRAY);
  }
  const bool score = !schedule || schedule->scoreRealFace(frame.timestamp);
  // The screen cues keep the pair's pace: a frame it skips leaves them unread rather than repeated, so
  // their counts rise about as fast in time at 30 frames a second as at 10.
  LivenessFrame liveness = LivenessFeatures::measure(recognition->face, recognition->alignmentTier, frame.image,
                                                     crop.empty() ? std::nullopt : std::optional<cv::Mat>(crop),
                                                     score ? antiSpoof : nullptr, frame.timestamp, grey, score);
  if (schedule && antiSpoof) {
    if (!score) {
      liveness.antiSpoof = schedule->newestScore();
      liveness.antiSpoofRepeated = liveness.antiSpoof.has_value();
    } else if (liveness.antiSpoof) {
      schedule->scored(frame.timestamp, *liveness.antiSpoof);
    }
  }
  liveness.foundAfresh = !found->followed && !found->face.meshContinued;
  if (tracker) {
    liveness.trackedPoints = tracker->track(grey.empty() ? frame.image : grey, recognition->face.boundingBox);
    liveness.faceWidth = recognition->face.boundingBox.width;
    liveness.chinProfile = HeadShape::chinProfile(grey.empty() ? frame.image : grey, liveness.mesh);
    liveness.browProfiles = HeadShape::browProfiles(grey.empty() ? frame.image : grey, liveness.mesh);
  }
  const Duration duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return Step{std::move(*recognition), describe, std::move(liveness), duration};
}

}  // namespace quorvale
