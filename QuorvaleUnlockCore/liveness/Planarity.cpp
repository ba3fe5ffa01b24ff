#include "QuorvaleUnlockCore/liveness/Planarity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "QuorvaleUnlockCore/liveness/LandmarkGeometry.h"

namespace quorvale {

namespace {

constexpr std::size_t kMinimumLandmarks = 12;

constexpr std::array<std::pair<PlanarityResult::Verdict, std::string_view>, 4> kVerdicts{{
    {PlanarityResult::Verdict::noEvidence, "noEvidence"},
    {PlanarityResult::Verdict::planar, "planar"},
    {PlanarityResult::Verdict::depth, "depth"},
    {PlanarityResult::Verdict::unclear, "unclear"},
}};

std::optional<double> medianOrNone(const std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  return LandmarkGeometry::median(values);
}

template <typename Map>
double rootMeanSquare(const Map& map, const std::vector<Point>& from, const std::vector<Point>& to) {
  if (from.empty()) return 0;
  double sum = 0;
  for (std::size_t k = 0; k < from.size(); ++k) {
    const Point p = map.apply(from[k]);
    sum += (p.x - to[k].x) * (p.x - to[k].x) + (p.y - to[k].y) * (p.y - to[k].y);
  }
  return std::sqrt(sum / static_cast<double>(from.size()));
}

}  // namespace

const PlanarityTuning& PlanarityTuning::standard() {
  static const PlanarityTuning tuning{};
  return tuning;
}

std::string_view rawValue(PlanarityResult::Verdict verdict) {
  for (const auto& [v, raw] : kVerdicts) {
    if (v == verdict) return raw;
  }
  return "noEvidence";
}

std::optional<PlanarityResult::Verdict> planarityVerdictFromRaw(std::string_view raw) {
  for (const auto& [v, text] : kVerdicts) {
    if (text == raw) return v;
  }
  return std::nullopt;
}

CueReading PlanarityResult::planarReading(const PlanarityTuning& tuning) const {
  if (pairs < tuning.minimumPairs || !ratio || !residual) return CueReading::none();
  if (*residual > tuning.planarResidual) return {0, 1};
  const double level = 1.5 - *ratio / tuning.planarRatio;
  if (!(level > 0)) return {0, 1};
  return {level > 1 ? 1.0F : static_cast<float>(level), 1};
}

namespace Planarity {

std::vector<LivenessFrame> sample(std::span<const LivenessFrame> frames, std::int64_t count) {
  const auto n = static_cast<std::int64_t>(frames.size());
  if (count < 2 || count >= n) return {frames.begin(), frames.end()};
  std::vector<LivenessFrame> chosen;
  chosen.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const double position = static_cast<double>(i) * static_cast<double>(n - 1) / static_cast<double>(count - 1);
    chosen.push_back(frames[static_cast<std::size_t>(std::llround(position))]);
  }
  return chosen;
}

std::pair<std::vector<Point>, std::vector<Point>> correspondences(std::span<const LandmarkPoint> first,
                                                                  std::span<const LandmarkPoint> second) {
  const auto group = [](std::span<const LandmarkPoint> points) {
    std::map<LandmarkRegion, std::vector<LandmarkPoint>> byRegion;
    for (const auto& p : points) byRegion[p.region].push_back(p);
    for (auto& [region, list] : byRegion) {
      std::stable_sort(list.begin(), list.end(), [](const LandmarkPoint& l, const LandmarkPoint& r) {
        return l.indexInRegion < r.indexInRegion;
      });
    }
    return byRegion;
  };
  const auto a = group(first);
  const auto b = group(second);
  std::pair<std::vector<Point>, std::vector<Point>> matched;
  for (LandmarkRegion region : LandmarkRegions::allCases) {
    const auto ia = a.find(region);
    const auto ib = b.find(region);
    if (ia == a.end() || ib == b.end() || ia->second.size() != ib->second.size() || ia->second.empty()) continue;
    for (const auto& p : ia->second) matched.first.push_back(p.point);
    for (const auto& p : ib->second) matched.second.push_back(p.point);
  }
  return matched;
}

PlanarityResult evaluate(std::span<const LivenessFrame> frames, const PlanarityTuning& tuning) {
  std::vector<LivenessFrame> usable;
  for (const auto& f : frames) {
    if (f.hasReliableLandmarks && f.interocularDistance && *f.interocularDistance > 0 &&
        f.landmarks.size() >= kMinimumLandmarks) {
      usable.push_back(f);
    }
  }
  if (usable.size() <= 1) return PlanarityResult::empty();
  const auto sampled = sample(usable, tuning.sampledFrames);

  std::vector<double> ratios;
  std::vector<double> residuals;
  std::vector<double> motions;
  for (std::size_t i = 0; i + 1 < sampled.size(); ++i) {
    for (std::size_t j = i + 1; j < sampled.size(); ++j) {
      const double dt = sampled[j].timestamp - sampled[i].timestamp;
      if (dt < tuning.minimumSpan) continue;
      const auto scale = sampled[j].interocularDistance;
      if (!scale || !(*scale > 0)) continue;
      const auto [from, to] = correspondences(sampled[i].landmarks, sampled[j].landmarks);
      if (from.size() < kMinimumLandmarks) continue;
      const auto similarity = LandmarkGeometry::similarityTransform(from, to);
      if (!similarity) continue;
      const auto homography = LandmarkGeometry::homography(from, to);
      if (!homography) continue;
      const double motion = rootMeanSquare(*similarity, from, to) / *scale;
      if (motion < tuning.motionGate) continue;
      const double residual = rootMeanSquare(*homography, from, to) / *scale;
      ratios.push_back(residual / motion);
      residuals.push_back(residual);
      motions.push_back(motion);
    }
  }

  PlanarityResult result;
  result.pairs = static_cast<std::int64_t>(ratios.size());
  result.ratio = medianOrNone(ratios);
  result.residual = medianOrNone(residuals);
  result.motion = medianOrNone(motions);
  if (result.pairs < tuning.minimumPairs) return result;
  result.verdict = verdict(*result.ratio, *result.residual, tuning);
  return result;
}

PlanarityResult::Verdict verdict(double ratio, double residual, const PlanarityTuning& tuning) {
  if (ratio <= tuning.planarRatio && residual <= tuning.planarResidual) return PlanarityResult::Verdict::planar;
  if (ratio >= tuning.depthRatio && residual >= tuning.depthResidual) return PlanarityResult::Verdict::depth;
  return PlanarityResult::Verdict::unclear;
}

}  // namespace Planarity

}  // namespace quorvale
