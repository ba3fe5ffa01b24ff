#include "QuorvaleUnlockCore/faces/FaceScan.h"

#include "QuorvaleUnlockCore/liveness/LivenessAnalyzer.h"

#include <chrono>

namespace quorvale {

std::optional<FaceScan::Step> FaceScan::step(const CameraFrame& frame, const FaceRecognizer& recognizer,
                                             AntiSpoofScoring* antiSpoof, const std::optional<Rect>& near) {
  const auto started = std::chrono::steady_clock::now();
  auto recognition = recognizer.recognize(frame.image, near);
  if (!recognition) return std::nullopt;
  const cv::Mat crop = CameraManager::crop(frame, recognition->face.boundingBox, cropMaxEdge);
  LivenessFrame liveness = LivenessFeatures::measure(
      recognition->face, recognition->alignmentTier, frame.image,
      crop.empty() ? std::nullopt : std::optional<cv::Mat>(crop), antiSpoof, frame.timestamp);
  const Duration duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return Step{std::move(*recognition), std::move(liveness), duration};
}

}  // namespace quorvale
