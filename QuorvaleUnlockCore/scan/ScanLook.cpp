#include "QuorvaleUnlockCore/scan/ScanLook.h"

#include <utility>

#include "QuorvaleUnlockCore/scan/FaceScan.h"

namespace quorvale {

ScanLook::ScanLook(const FaceRecognizer& recognizer, AntiSpoofScoring* antiSpoof, ScanConfiguration configuration,
                   LivenessJudge judge, const LookScheduleTuning& schedule)
    : recognizer_(recognizer),
      antiSpoof_(antiSpoof),
      configuration_(std::move(configuration)),
      judge_(std::move(judge)),
      modelIdentifier_(recognizer.embedder().modelIdentifier()),
      threshold_(
          FaceMatcher::clampedThreshold(recognizer.embedder().matchThresholds().threshold(configuration_.strictness),
                                        recognizer.embedder().matchThresholds())),
      schedule_(schedule) {}

void ScanLook::match(const std::vector<float>& embedding) {
  ++described_;
  matched_ = FaceMatcher::match(embedding, configuration_.identities, modelIdentifier_,
                                recognizer_.embedder().matchThresholds(), configuration_.strictness);
  const float margin = threshold_ + schedule_.tuning().margin;
  const bool withMargin =
      matched_ && matched_->templateSimilarity >= margin && matched_->bestSampleSimilarity >= margin;
  schedule_.described(matched_ ? std::optional<Uuid>(matched_->identity.id) : std::nullopt, withMargin);
}

std::size_t ScanLook::pick(std::span<const CameraFrame> frames) const {
  if (frames.size() < 2 || !picker_.ready()) return frames.empty() ? 0 : frames.size() - 1;
  std::vector<cv::Mat> images;
  images.reserve(frames.size());
  for (const auto& f : frames) images.push_back(f.image);
  return picker_.pick(images);
}

ScanObservation ScanLook::observe(const CameraFrame& frame) {
  const auto step = FaceScan::step(frame, recognizer_, antiSpoof_, previous_, &tracker_, &schedule_);
  if (!step) {
    previous_.reset();
    picker_.reset();
    schedule_.lost();
    matched_.reset();
    confirmed_ = false;
    return ScanObservation::noFace();
  }
  ++withFace_;
  picker_.analysed(frame.image, step->liveness.mesh);
  if (step->liveness.antiSpoof && !step->liveness.antiSpoofRepeated) ++scored_;
  previous_ = step->recognition.face.normalizedBoundingBox;
  if (step->described) match(step->recognition.embedding);
  const auto subjectOf = [](const std::optional<ScoredIdentity>& m) {
    return m ? std::optional<Uuid>(m->identity.id) : std::nullopt;
  };
  const std::optional<Uuid> subject = subjectOf(matched_);
  const LivenessDecision decision = judge_(step->liveness, subject);
  const bool confirmedBefore = std::exchange(confirmed_, decision.isConfirmed());
  if (!step->described && decision.isConfirmed() && !confirmedBefore) {
    // The frame whose liveness first lets the face in is described, whatever the schedule says.
    if (auto fresh = recognizer_.recognize(step->recognition.face, frame.image)) {
      match(fresh->embedding);
    } else {
      matched_.reset();
      schedule_.lost();
    }
  }
  // A frame's match is reported once the look has seen the same face on enough frames.
  std::optional<MatchedFace> reported;
  if (look_.observe(subjectOf(matched_)))
    reported = MatchedFace{matched_->identity.id, matched_->identity.name, matched_->templateSimilarity};
  return ScanObservation::face(std::move(reported), decision);
}

}  // namespace quorvale
