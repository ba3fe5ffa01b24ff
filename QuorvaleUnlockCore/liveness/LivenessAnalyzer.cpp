#include "QuorvaleUnlockCore/liveness/LivenessAnalyzer.h"

#include <algorithm>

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
  std::vector<AntiSpoofScore> lives;
  std::size_t recent = 0;
  const TimePoint newest = scores_.empty() ? 0 : scores_.back().timestamp;
  for (const auto& s : scores_) {
    if (s.subject != subject) continue;
    lives.push_back(s.score);
    if (newest - s.timestamp <= tuning.averagedSpan) ++recent;
  }
  const auto keep = std::max(static_cast<std::size_t>(std::max<std::int64_t>(0, tuning.averagedFrames)), recent);
  if (lives.size() > keep) lives.erase(lives.begin(), lives.end() - static_cast<std::ptrdiff_t>(keep));
  RealFaceAverage average;
  average.frames = static_cast<std::int64_t>(lives.size());
  if (!lives.empty()) {
    float sum = 0, inside = 0;
    for (const auto& s : lives) {
      sum += s.live;
      if (s.outsideDomain)
        ++average.outsideFrames;
      else
        inside += s.live;
    }
    average.mean = sum / static_cast<float>(lives.size());
    if (average.outsideFrames < average.frames)
      average.insideMean = inside / static_cast<float>(average.frames - average.outsideFrames);
    average.lowest = std::min_element(lives.begin(), lives.end(), [](const auto& a, const auto& b) {
                       return a.live < b.live;
                     })->live;
  }
  average.latest = latest;
  return average;
}

LivenessSnapshot LivenessAnalyzer::analyze(const LivenessFrame& frame, const std::optional<Uuid>& subject) {
  const TimePoint t = frame.timestamp;
  frames_.push_back(frame);
  std::erase_if(frames_, [&](const LivenessFrame& f) { return t - f.timestamp > windowDuration_; });
  // A pair's readings are known by its frames' times: kept only while the times rise through the window,
  // and under the same tunings.
  const bool rising = std::adjacent_find(frames_.begin(), frames_.end(), [](const auto& a, const auto& b) {
                        return !(a.timestamp < b.timestamp);
                      }) == frames_.end();
  if (!rising || readWith_ != planarityTuning || fittedWith_ != headShapeTuning) {
    trackedReadings_.clear();
    fittedPairs_.clear();
    readWith_ = planarityTuning;
    fittedWith_ = headShapeTuning;
  } else if (!frames_.empty()) {
    trackedReadings_.forgetBefore(frames_.front().timestamp);
    fittedPairs_.forgetBefore(frames_.front().timestamp);
  }
  if (frame.antiSpoof && !frame.antiSpoofRepeated) scores_.push_back({t, subject, *frame.antiSpoof});
  std::erase_if(scores_, [&](const Scored& s) { return t - s.timestamp > 1.5 * windowDuration_; });

  const RealFaceAverage average = averageFor(subject, frame.antiSpoof);
  evaluator_.mode = mode;
  evaluator_.tuning = tuning;
  evaluator_.enabledCues = enabledCues;
  lastPlanarity_ = Planarity::evaluate(frames_, planarityTuning, rising ? &trackedReadings_ : nullptr);
  lastHeadShape_ = HeadShape::evaluate(frames_, planarityTuning, headShapeTuning, rising ? &fittedPairs_ : nullptr);
  const auto readings =
      LivenessCues::readings(frames_, lastPlanarity_, planarityTuning, lastHeadShape_, headShapeTuning);
  const FaceMotion motion = Planarity::motionOf(lastPlanarity_, planarityTuning);
  const FaceShape shape{lastHeadShape_.showsHead(headShapeTuning),
                        lastHeadShape_.changed,
                        t,
                        lastPlanarity_.tracked ? lastPlanarity_.largestWholeMotion : std::nullopt,
                        lastHeadShape_.changedClearly,
                        lastHeadShape_.blinkCovered,
                        lastPlanarity_.verdict == PlanarityResult::Verdict::depth,
                        lastHeadShape_.weakMouth};
  lastSnapshot_ = evaluator_.step(readings, average, motion, shape);
  return lastSnapshot_;
}

void LivenessAnalyzer::reset() {
  frames_.clear();
  trackedReadings_.clear();
  fittedPairs_.clear();
  scores_.clear();
  evaluator_.reset();
  lastSnapshot_ = LivenessSnapshot::initial();
  lastPlanarity_ = PlanarityResult::empty();
  lastHeadShape_ = HeadShapeResult::empty();
}

}  // namespace quorvale
