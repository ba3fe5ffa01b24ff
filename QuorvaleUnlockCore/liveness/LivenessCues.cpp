#include "QuorvaleUnlockCore/liveness/LivenessCues.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quorvale::LivenessCues {

namespace {

double clampUnit(double value) {
  if (!(value > 0)) return 0;
  return value > 1 ? 1 : value;
}

constexpr CueReading kAbsent{0, 1};
constexpr CueReading kPresent{1, 1};

// Whether the window's yaws span the least range a turn is judged over; none with two yaws or fewer.
std::optional<bool> turnedFarEnough(std::span<const LivenessFrame> frames) {
  std::vector<double> yaws;
  for (const auto& f : frames) {
    if (f.yaw) yaws.push_back(static_cast<double>(*f.yaw) * 180.0 / std::numbers::pi);
  }
  if (yaws.size() <= 2) return std::nullopt;
  const auto [lowest, highest] = std::minmax_element(yaws.begin(), yaws.end());
  return !(*highest - *lowest < minimumYawSpan);
}

}  // namespace

double normalized(double x, double low, double high) { return clampUnit((x - low) / std::max(high - low, 0.0001)); }

CueReading moireReading(const LivenessFrame* newest) {
  if (!newest || !newest->moire) return CueReading::none();
  return {LivenessScoring::moireLevel(newest->moire->peakContrast), 1};
}

CueReading glossReading(const LivenessFrame* newest) {
  if (!newest || !newest->glare) return CueReading::none();
  const auto& g = *newest->glare;
  using namespace LivenessKnobs;
  const double f = clampUnit((g.specularFraction - glareShareFloor.value) / glareShareSpan.value);
  const double cluster = clampUnit((g.specularClusterRatio - glareClusterFloor.value) / (1 - glareClusterFloor.value));
  const double level = f * (glareClusterFloor.value + (1 - glareClusterFloor.value) * cluster);
  const double confidence = clampUnit((g.cropPixelWidth - glareCropFrom.value) / glareCropSpan.value);
  return {static_cast<float>(level), static_cast<float>(confidence)};
}

CueReading deviceReading(const LivenessFrame* newest) {
  if (!newest || !newest->deviceOverlapFraction) return CueReading::none();
  return {static_cast<float>(clampUnit(*newest->deviceOverlapFraction)), 1};
}

CueReading headTurnReading(std::span<const LivenessFrame> frames, PlanarityResult::Verdict verdict) {
  const auto turned = turnedFarEnough(frames);
  if (!turned) return CueReading::none();
  if (!*turned) return kAbsent;
  if (verdict == PlanarityResult::Verdict::planar) return kAbsent;
  const auto parallax = LivenessScoring::headTurnParallax(frames);
  if (parallax.score >= LivenessKnobs::headTurnParallax.asFloat() && parallax.strength > 0) return kPresent;
  if (verdict == PlanarityResult::Verdict::depth) return kPresent;
  return kAbsent;
}

CueReading trackedHeadTurnReading(std::span<const LivenessFrame> frames, const PlanarityResult& planarity,
                                  const HeadShapeResult& head, const HeadShapeTuning& headTuning) {
  const auto turned = turnedFarEnough(frames);
  if (!turned) return CueReading::none();
  if (!*turned) return kAbsent;
  // The turn counts only when the followed points move as the head's own shape does: most fitted pairs,
  // or depth in the planar cue with at least one pair the head's shape explains better than every
  // folded or curved sheet. A fold misses a homography as a head does, but the sheets fit it better in
  // every pair; the head's shape wins only a few of a live head's pairs, whose face speaks as it turns.
  if (planarity.verdict == PlanarityResult::Verdict::planar) return kAbsent;
  const bool depth = planarity.verdict == PlanarityResult::Verdict::depth;
  return head.showsHead(headTuning) || (depth && head.headPairs >= LivenessKnobs::headTurnPairs.asCount()) ? kPresent
                                                                                                           : kAbsent;
}

std::map<LivenessCue, CueReading> readings(std::span<const LivenessFrame> frames, const PlanarityResult& planarity,
                                           const PlanarityTuning& tuning, const HeadShapeResult& head,
                                           const HeadShapeTuning& headTuning) {
  const LivenessFrame* newest = frames.empty() ? nullptr : &frames.back();
  return {
      {LivenessCue::planar, planarity.planarReading(tuning)},
      {LivenessCue::moire, moireReading(newest)},
      {LivenessCue::glossGlare, glossReading(newest)},
      {LivenessCue::deviceDetected, deviceReading(newest)},
      {LivenessCue::headTurn, planarity.tracked ? trackedHeadTurnReading(frames, planarity, head, headTuning)
                                                : headTurnReading(frames, planarity.verdict)},
  };
}

}  // namespace quorvale::LivenessCues
