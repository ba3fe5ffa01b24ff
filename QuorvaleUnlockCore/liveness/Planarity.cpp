#include "QuorvaleUnlockCore/liveness/Planarity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "QuorvaleUnlockCore/landmarks/LandmarkGeometry.h"
#include "QuorvaleUnlockCore/landmarks/LeastMedianHomography.h"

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

CueReading PlanarityResult::planarReading(const PlanarityTuning& tuning) const {
  if (pairs < tuning.minimumPairs || !ratio || !residual) return CueReading::none();
  if (tracked) {
    // Half the threshold or less reads 1; the threshold itself reads 0.5.
    const double level = 1.5 - *residual / tuning.trackedPlanarResidual;
    if (!(level >= 0.5)) return {0, 1};
    return {level > 1 ? 1.0F : static_cast<float>(level), 1};
  }
  if (*residual > tuning.planarResidual) return {0, 1};
  const double level = 1.5 - *ratio / tuning.planarRatio;
  if (!(level > 0)) return {0, 1};
  return {level > 1 ? 1.0F : static_cast<float>(level), 1};
}

bool PlanarityResult::isStill(const PlanarityTuning& tuning) const {
  return tracked && pairs == 0 && measuredPairs >= tuning.minimumPairs && measuredSpan >= tuning.trackedStillSpan &&
         largestMotion && *largestMotion < tuning.trackedStillMotion;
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

PlanarityResult evaluate(std::span<const LivenessFrame> frames, const PlanarityTuning& tuning,
                         TrackedReadings* readings) {
  if (std::any_of(frames.begin(), frames.end(), [](const LivenessFrame& f) { return f.faceWidth.has_value(); }))
    return evaluateTracked(frames, tuning, readings);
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

PlanarityResult::Verdict trackedVerdict(double residual, const PlanarityTuning& tuning) {
  if (residual <= tuning.trackedPlanarResidual) return PlanarityResult::Verdict::planar;
  if (residual >= tuning.trackedDepthResidual) return PlanarityResult::Verdict::depth;
  return PlanarityResult::Verdict::unclear;
}

namespace {

// The frame nearest to `target` (searching back from `from`), within the tolerance; none otherwise.
const LivenessFrame* frameNear(std::span<const LivenessFrame> frames, std::size_t from, TimePoint target,
                               double tolerance) {
  const LivenessFrame* best = nullptr;
  double bestMiss = tolerance;
  for (std::size_t i = from + 1; i-- > 0;) {
    const double miss = std::abs(frames[i].timestamp - target);
    if (frames[i].timestamp < target - tolerance) break;
    if (miss <= bestMiss && frames[i].faceWidth && *frames[i].faceWidth > 0) {
      best = &frames[i];
      bestMiss = miss;
    }
  }
  return best;
}

// How near a frame must lie to a pair's time.
double gapTolerance(std::span<const LivenessFrame> frames, const PlanarityTuning& tuning) {
  if (frames.size() < 3) return tuning.trackedGapTolerance;
  std::vector<double> spacing;
  spacing.reserve(frames.size() - 1);
  for (std::size_t i = 1; i < frames.size(); ++i) spacing.push_back(frames[i].timestamp - frames[i - 1].timestamp);
  const double typical = LandmarkGeometry::upperMedian(spacing);
  if (!(typical > tuning.trackedSparseSpacing)) return tuning.trackedGapTolerance;
  return std::clamp(typical / 2, tuning.trackedGapTolerance, tuning.trackedSparseTolerance);
}

}  // namespace

namespace {

// Pairs whose later frames lie `trackedLaterSpacing` apart from `first` to `last` seconds before the
// newest frame; a later frame already taken (`previousLater`) is not taken twice.
void addPairs(std::span<const LivenessFrame> frames, const PlanarityTuning& tuning, double tolerance, double first,
              double last, const LivenessFrame*& previousLater, std::vector<FramePair>& pairs) {
  const TimePoint newest = frames.back().timestamp;
  for (double back = first; back <= last + 1e-9; back += tuning.trackedLaterSpacing) {
    const LivenessFrame* later = frameNear(frames, frames.size() - 1, newest - back, tolerance);
    if (!later || later == previousLater) continue;
    previousLater = later;
    const std::size_t laterIndex = static_cast<std::size_t>(later - frames.data());
    const LivenessFrame* previousEarlier = nullptr;
    for (const double gap : tuning.trackedGaps) {
      if (laterIndex == 0) break;
      const LivenessFrame* earlier = frameNear(frames, laterIndex - 1, later->timestamp - gap, tolerance);
      // Far-apart frames can be the nearest to two gaps: one pair, read once.
      if (earlier && earlier != previousEarlier) pairs.push_back({earlier, later});
      previousEarlier = earlier ? earlier : previousEarlier;
    }
  }
}

}  // namespace

std::vector<FramePair> trackedPairs(std::span<const LivenessFrame> frames, const PlanarityTuning& tuning) {
  std::vector<FramePair> pairs;
  if (frames.empty()) return pairs;
  const LivenessFrame* previousLater = nullptr;
  addPairs(frames, tuning, gapTolerance(frames, tuning), 0, tuning.trackedWindow, previousLater, pairs);
  return pairs;
}

namespace {

// How far the affine map that fits most of the points (least median) moves them, at the median: each
// point's own jitter is averaged out by the fit, and a part of the face that moved on its own (a warped
// or a live eye, a mouth) does not pull it; what is left is how the face moved as a whole.
double wholeMotionOf(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to) {
  // Refined over the points the least-median map keeps: that fit is what averages their jitter out.
  const cv::Mat affine = cv::estimateAffine2D(from, to, cv::noArray(), cv::LMEDS);
  if (affine.empty()) return 0;
  std::vector<cv::Point2f> mapped;
  cv::transform(from, mapped, affine);
  std::vector<double> moved(from.size());
  for (std::size_t k = 0; k < from.size(); ++k) moved[k] = cv::norm(mapped[k] - from[k]);
  return LandmarkGeometry::median(moved);
}

std::optional<TrackedPairReading> readTrackedPair(const FramePair& pair, const PlanarityTuning& tuning) {
  const auto& [earlier, later] = pair;
  std::map<std::int64_t, Point> after;
  for (const auto& p : later->trackedPoints) after[p.id] = p.point;
  std::vector<cv::Point2f> from, to;
  for (const auto& p : earlier->trackedPoints) {
    const auto it = after.find(p.id);
    if (it == after.end()) continue;
    from.emplace_back(float(p.point.x), float(p.point.y));
    to.emplace_back(float(it->second.x), float(it->second.y));
  }
  if (std::int64_t(from.size()) < tuning.trackedMinimumPoints) return std::nullopt;
  const double width = *later->faceWidth;
  std::vector<double> moved;
  for (std::size_t k = 0; k < from.size(); ++k) moved.push_back(cv::norm(to[k] - from[k]));
  TrackedPairReading reading;
  reading.motion = LandmarkGeometry::median(moved) / width;
  reading.wholeMotion = wholeMotionOf(from, to) / width;
  // A pair the face barely moved in says nothing of its shape: no homography is fitted to it.
  if (reading.motion < tuning.trackedMotionGate) return reading;
  const auto h = LeastMedianHomography::fit(from, to);
  if (!h) return reading;
  std::vector<cv::Point2f> mapped;
  cv::perspectiveTransform(from, mapped, cv::Mat(*h));
  std::vector<double> misses;
  for (std::size_t k = 0; k < from.size(); ++k) misses.push_back(cv::norm(mapped[k] - to[k]));
  reading.residual = LandmarkGeometry::median(misses) / width;
  return reading;
}

}  // namespace

PlanarityResult evaluateTracked(std::span<const LivenessFrame> frames, const PlanarityTuning& tuning,
                                TrackedReadings* readings) {
  PlanarityResult result;
  result.tracked = true;
  if (frames.empty()) return result;
  const TimePoint newest = frames.back().timestamp;
  std::vector<double> residuals;
  std::vector<double> motions;
  std::vector<double> ratios;
  std::vector<double> allMotions;
  std::optional<double> largestWhole;
  std::optional<TimePoint> earliestMeasured;
  const auto read = [&](const FramePair& pair) {
    const std::optional<TrackedPairReading>* known = readings ? readings->find(pair) : nullptr;
    if (known) return *known;
    auto fresh = readTrackedPair(pair, tuning);
    if (readings) readings->keep(pair, fresh);
    return fresh;
  };
  const auto judge = [&](const std::optional<TrackedPairReading>& reading) {
    if (!reading || !reading->residual) return;
    residuals.push_back(*reading->residual);
    motions.push_back(reading->motion);
    ratios.push_back(*reading->residual / reading->motion);
  };
  const double tolerance = gapTolerance(frames, tuning);
  const LivenessFrame* previousLater = nullptr;
  std::vector<FramePair> pairs;
  addPairs(frames, tuning, tolerance, 0, tuning.trackedWindow, previousLater, pairs);
  for (const FramePair& pair : pairs) {
    const auto reading = read(pair);
    if (!reading) continue;
    allMotions.push_back(reading->motion);
    largestWhole = std::max(largestWhole.value_or(0.0), reading->wholeMotion);
    if (!earliestMeasured || pair.earlier->timestamp < *earliestMeasured) earliestMeasured = pair.earlier->timestamp;
    judge(reading);
  }
  // A face moving too fast for its points to be followed long gives one or two pairs a window; the
  // verdict then also reads the moving pairs of the frames before it.
  if (!residuals.empty() && std::int64_t(residuals.size()) < tuning.minimumPairs) {
    std::vector<FramePair> earlier;
    addPairs(frames, tuning, tolerance, tuning.trackedWindow + tuning.trackedLaterSpacing, tuning.trackedReach,
             previousLater, earlier);
    for (const FramePair& pair : earlier) judge(read(pair));
  }
  result.pairs = static_cast<std::int64_t>(residuals.size());
  result.residual = medianOrNone(residuals);
  result.motion = medianOrNone(motions);
  result.ratio = medianOrNone(ratios);
  result.measuredPairs = static_cast<std::int64_t>(allMotions.size());
  result.anyMotion = medianOrNone(allMotions);
  if (!allMotions.empty()) result.largestMotion = *std::max_element(allMotions.begin(), allMotions.end());
  result.largestWholeMotion = largestWhole;
  if (earliestMeasured) result.measuredSpan = newest - *earliestMeasured;
  if (result.pairs < tuning.minimumPairs) return result;
  result.verdict = trackedVerdict(*result.residual, tuning);
  return result;
}

FaceMotion motionOf(const PlanarityResult& result, const PlanarityTuning& tuning) {
  if (!result.tracked) return FaceMotion::notFollowed;
  if (result.pairs > 0) return FaceMotion::moving;
  if (result.isStill(tuning)) return FaceMotion::still;
  return result.measuredPairs == 0 ? FaceMotion::lost : FaceMotion::unknown;
}

}  // namespace Planarity

}  // namespace quorvale
