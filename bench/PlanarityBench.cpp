// The followed points' verdict over a full two-second window at 30 frames a second, 80 points a
// frame: a face held still (no pair moves past the gate, so nothing is fitted) and a moving one (a
// robust homography for every pair); and that robust fit alone, OpenCV's and ours.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <vector>

#include "QuorvaleUnlockCore/landmarks/LeastMedianHomography.h"
#include "QuorvaleUnlockCore/liveness/Planarity.h"

namespace {

using namespace quorvale;

std::vector<LivenessFrame> window(double speed) {
  std::vector<LivenessFrame> frames;
  cv::RNG rng(3);
  for (int i = 0; i < 60; ++i) {
    const double t = i / 30.0;
    LivenessFrame f;
    f.timestamp = 100 + t;
    f.faceWidth = 170;
    for (int k = 0; k < 80; ++k) {
      const double x = 240 + (k % 10) * 17, y = 160 + (k / 10) * 21;
      const double a = speed * 0.2 * std::sin(2 * std::numbers::pi * 0.4 * t);
      f.trackedPoints.push_back(
          {k, {x + speed * 30 * t + a * (y - 240) + rng.gaussian(0.05), y - a * (x - 320) + rng.gaussian(0.05)}});
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

void BM_PlanarityFollowedPoints(benchmark::State& state) {
  const auto frames = window(state.range(0) == 0 ? 0.0 : 1.0);
  for (auto _ : state) benchmark::DoNotOptimize(Planarity::evaluate(frames, PlanarityTuning::standard()));
}
BENCHMARK(BM_PlanarityFollowedPoints)->Arg(0)->Arg(1)->ArgName("moving")->Unit(benchmark::kMicrosecond);

// One pair of the moving window, 0.4 s apart: `cv::findHomography(…, LMEDS)` (0) and the same fit without
// an eigen decomposition for every sample (1).
void BM_RobustHomography(benchmark::State& state) {
  const auto frames = window(1.0);
  std::vector<cv::Point2f> from, to;
  for (std::size_t k = 0; k < frames[0].trackedPoints.size(); ++k) {
    const Point a = frames[0].trackedPoints[k].point, b = frames[12].trackedPoints[k].point;
    from.emplace_back(float(a.x), float(a.y));
    to.emplace_back(float(b.x), float(b.y));
  }
  for (auto _ : state) {
    if (state.range(0) == 0)
      benchmark::DoNotOptimize(cv::findHomography(from, to, cv::LMEDS));
    else
      benchmark::DoNotOptimize(LeastMedianHomography::fit(from, to));
  }
}
BENCHMARK(BM_RobustHomography)->Arg(0)->Arg(1)->ArgName("ours")->Unit(benchmark::kMicrosecond);

}  // namespace
