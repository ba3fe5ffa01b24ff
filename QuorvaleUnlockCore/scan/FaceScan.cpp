#include "QuorvaleUnlockCore/scan/FaceScan.h"

#include <chrono>

#include "QuorvaleUnlockCore/scan/LivenessFeatures.h"

namespace quorvale {

std::optional<FaceScan::Step> FaceScan::step(const CameraFrame& frame, const FaceRecognizer& recognizer,
                                             AntiSpoofScoring* antiSpoof, const std::optional<Rect>& near,
                                             FacePointTracker* tracker) {
  const auto started = std::chrono::steady_clock::now();
  auto recognition = recognizer.recognize(frame.image, near);
  if (!recognition) {
    if (tracker) tracker->reset();
    return std::nullopt;
  }
  const cv::Mat crop = CameraManager::crop(frame, recognition->face.boundingBox, cropMaxEdge);
  LivenessFrame liveness =
      LivenessFeatures::measure(recognition->face, recognition->alignmentTier, frame.image,
                                crop.empty() ? std::nullopt : std::optional<cv::Mat>(crop), antiSpoof, frame.timestamp);
  if (tracker) {
    liveness.trackedPoints = tracker->track(frame.image, recognition->face.boundingBox);
    liveness.faceWidth = recognition->face.boundingBox.width;
  }
  const Duration duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return Step{std::move(*recognition), std::move(liveness), duration};
}

}  // namespace quorvale
