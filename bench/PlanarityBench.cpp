// The followed points' verdict over a full two-second window at 30 frames a second, 80 points a
// frame: a face held still (every pair's homography is fitted only for the change-of-shape measure,
// which a still face needed nothing for before) and a moving one (the same fits serve the planar
// verdict too).

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <opencv2/core.hpp>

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

}  // namespace
