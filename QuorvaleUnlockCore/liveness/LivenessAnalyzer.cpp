#include "QuorvaleUnlockCore/liveness/LivenessAnalyzer.h"

#include <algorithm>

#include "QuorvaleUnlockCore/liveness/DeviceBezelDetector.h"
#include "QuorvaleUnlockCore/liveness/LandmarkGeometry.h"
#include "QuorvaleUnlockCore/liveness/LivenessCues.h"

namespace quorvale {

LivenessAnalyzer::LivenessAnalyzer(LivenessMode mode, const LivenessTuning& tuning,
                                   const PlanarityTuning& planarityTuning, std::set<LivenessCue> enabledCues,
                                   Duration windowDuration)
    : mode(mode),
      tuning(tuning),
      planarityTuning(planarityTuning),
      enabledCues(std::move(enabledCues)),
      windowDuration_(windowDuration),
      evaluator_(mode, tuning, this->enabledCues) {}

RealFaceAverage LivenessAnalyzer::averageFor(const std::optional<Uuid>& subject,
                                             const std::optional<AntiSpoofScore>& latest) const {
  std::vector<float> lives;
  for (const auto& s : scores_) {
    if (s.subject == subject) lives.push_back(s.score.live);
  }
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(0, tuning.averagedFrames));
  if (lives.size() > keep) lives.erase(lives.begin(), lives.end() - static_cast<std::ptrdiff_t>(keep));
  RealFaceAverage average;
  average.frames = static_cast<std::int64_t>(lives.size());
  if (!lives.empty()) {
    float sum = 0;
    for (float live : lives) sum += live;
    average.mean = sum / static_cast<float>(lives.size());
  }
  average.latest = latest;
  return average;
}

LivenessSnapshot LivenessAnalyzer::analyze(const LivenessFrame& frame, const std::optional<Uuid>& subject) {
  const TimePoint t = frame.timestamp;
  frames_.push_back(frame);
  std::erase_if(frames_, [&](const LivenessFrame& f) { return t - f.timestamp > windowDuration_; });
  if (frame.antiSpoof) scores_.push_back({t, subject, *frame.antiSpoof});
  std::erase_if(scores_, [&](const Scored& s) { return t - s.timestamp > 1.5 * windowDuration_; });

  const RealFaceAverage average = averageFor(subject, frame.antiSpoof);
  evaluator_.mode = mode;
  evaluator_.tuning = tuning;
  evaluator_.enabledCues = enabledCues;
  lastPlanarity_ = Planarity::evaluate(frames_, planarityTuning);
  const auto readings = LivenessCues::readings(frames_, lastPlanarity_, planarityTuning);
  lastSnapshot_ = evaluator_.step(readings, average);
  return lastSnapshot_;
}

void LivenessAnalyzer::reset() {
  frames_.clear();
  scores_.clear();
  evaluator_.reset();
  lastSnapshot_ = LivenessSnapshot::initial();
  lastPlanarity_ = PlanarityResult::empty();
}

namespace LivenessFeatures {

namespace {

std::optional<double> eyeX(const std::optional<Point>& pupil, const std::vector<Point>& region) {
  if (pupil) return pupil->x;
  const auto c = LandmarkGeometry::centroid(region);
  if (!c) return std::nullopt;
  return c->x;
}

}  // namespace

LivenessFrame frame(const DetectedFace& face, bool fivePointAlignment, std::optional<double> deviceOverlapFraction,
                    std::optional<GlareSample> glare, std::optional<MoireSample> moire,
                    std::optional<AntiSpoofScore> antiSpoof, TimePoint timestamp) {
  LivenessFrame out;
  out.timestamp = timestamp;
  out.yaw = face.yaw;
  out.deviceOverlapFraction = deviceOverlapFraction;
  out.glare = glare;
  out.moire = moire;
  out.antiSpoof = antiSpoof;
  if (face.landmarks) {
    const FaceLandmarks& landmarks = *face.landmarks;
    out.interocularDistance = landmarks.interocularDistance();
    if (out.interocularDistance && *out.interocularDistance > 0) {
      const auto left = eyeX(landmarks.leftPupil, landmarks.pointsIn(LandmarkRegion::leftEye));
      const auto right = eyeX(landmarks.rightPupil, landmarks.pointsIn(LandmarkRegion::rightEye));
      const auto nose = LandmarkGeometry::centroid(landmarks.pointsIn(LandmarkRegion::nose));
      if (left && right && nose) out.noseOffsetRatio = (nose->x - (*left + *right) / 2) / *out.interocularDistance;
    }
    out.landmarks = landmarks.points();
    out.hasReliableLandmarks = fivePointAlignment;
  }
  return out;
}

LivenessFrame measure(const DetectedFace& face, bool fivePointAlignment, const cv::Mat& image,
                      const std::optional<cv::Mat>& crop, AntiSpoofScoring* antiSpoof, TimePoint timestamp) {
  std::optional<AntiSpoofScore> score;
  if (antiSpoof) {
    if (const auto pixels = RGBPixels::from(image)) {
      try {
        if (auto result = antiSpoof->score(*pixels, face.boundingBox)) score = *result;
      } catch (...) {
        // A failed prediction only costs this frame its score.
      }
    }
  }
  const auto device = DeviceBezelDetector::detect(image, face.boundingBox);
  std::optional<GlareSample> glare;
  std::optional<MoireSample> moire;
  if (crop) {
    const auto cues = ScreenCues::measure(*crop);
    glare = cues.glare;
    moire = cues.moire;
  }
  return frame(face, fivePointAlignment, device.faceOverlapFraction, glare, moire, score, timestamp);
}

}  // namespace LivenessFeatures

}  // namespace quorvale
