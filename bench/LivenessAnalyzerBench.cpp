// One analysed frame of a look with every cue on: anti-spoof score (a fixed scorer, so the network's
// own cost is left out), device frame on a 640 × 480 frame, glare and moire on a 448 px crop, landmark
// features, then the analyzer's step over a full two-second window.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/liveness/DeviceBezelDetector.h"
#include "QuorvaleUnlockCore/liveness/LivenessAnalyzer.h"
#include "QuorvaleUnlockCore/scan/LivenessFeatures.h"

namespace {

using namespace quorvale;

class FixedScorer final : public AntiSpoofScoring {
 public:
  std::string modelIdentifier() const override { return "fixed"; }
  std::expected<AntiSpoofScore, RealFaceModelError> score(const RGBPixels&, const Rect&) override {
    return AntiSpoofScore{0.95F, 0.95F, 0.95F};
  }
};

// 76 landmark points over all regions, turned by `yaw` with a nose in front of the face.
DetectedFace syntheticFace(double yaw) {
  DetectedFace face;
  FaceLandmarks landmarks;
  const auto put = [&](LandmarkRegion region, int n, double cx, double cy, double rx, double ry, double depth) {
    for (int i = 0; i < n; ++i) {
      const double a = 2 * std::numbers::pi * i / n;
      const double x = cx + rx * std::cos(a);
      const double z = depth;
      landmarks.regions[region].push_back(
          {320 + 70 * (x * std::cos(yaw) + z * std::sin(yaw)), 220 + 70 * (cy + ry * std::sin(a))});
    }
  };
  put(LandmarkRegion::leftEye, 8, -0.5, 0, 0.18, 0.07, 0);
  put(LandmarkRegion::rightEye, 8, 0.5, 0, 0.18, 0.07, 0);
  put(LandmarkRegion::leftEyebrow, 6, -0.5, -0.3, 0.3, 0.05, 0.05);
  put(LandmarkRegion::rightEyebrow, 6, 0.5, -0.3, 0.3, 0.05, 0.05);
  put(LandmarkRegion::nose, 9, 0, 0.55, 0.15, 0.12, 0.45);
  put(LandmarkRegion::noseCrest, 6, 0, 0.3, 0.02, 0.25, 0.35);
  put(LandmarkRegion::outerLips, 12, 0, 1.05, 0.4, 0.15, 0.2);
  put(LandmarkRegion::innerLips, 8, 0, 1.05, 0.3, 0.05, 0.18);
  put(LandmarkRegion::faceContour, 17, 0, 0.5, 1.05, 1.1, -0.5);
  put(LandmarkRegion::medianLine, 10, 0, 0.5, 0.01, 1.1, 0.3);
  face.landmarks = landmarks;
  face.boundingBox = Rect{240, 120, 160, 220};
  face.imageSize = Size{640, 480};
  face.yaw = static_cast<float>(yaw);
  return face;
}

void BM_LivenessAnalyzerStep(benchmark::State& state) {
  cv::Mat image(480, 640, CV_8UC3);
  cv::randn(image, cv::Scalar(110, 120, 130), cv::Scalar(20, 20, 20));
  cv::GaussianBlur(image, image, {5, 5}, 0);
  cv::Mat crop(448, 448, CV_8UC3);
  cv::randn(crop, cv::Scalar(120, 140, 170), cv::Scalar(25, 25, 25));
  cv::GaussianBlur(crop, crop, {3, 3}, 0);
  FixedScorer scorer;
  LivenessAnalyzer analyzer(LivenessMode::strict);
  int frame = 0;
  // Fill the two-second window first, as in the middle of a look.
  for (; frame < 60; ++frame) {
    const double t = frame / 30.0;
    analyzer.analyze(
        LivenessFeatures::frame(syntheticFace(0.35 * std::sin(t * 3)), AlignmentTier::fivePoint, std::nullopt,
                                std::nullopt, std::nullopt, AntiSpoofScore{0.95F, 0.95F, 0.95F}, t),
        std::nullopt);
  }
  for (auto _ : state) {
    const double t = frame / 30.0;
    const auto measured = LivenessFeatures::measure(syntheticFace(0.35 * std::sin(t * 3)), AlignmentTier::fivePoint,
                                                    image, std::optional<cv::Mat>(crop), &scorer, t);
    benchmark::DoNotOptimize(analyzer.analyze(measured, std::nullopt));
    ++frame;
  }
}
BENCHMARK(BM_LivenessAnalyzerStep)->Unit(benchmark::kMillisecond);

void BM_ScreenCues448(benchmark::State& state) {
  cv::Mat crop(448, 448, CV_8UC3);
  cv::randn(crop, cv::Scalar(120, 140, 170), cv::Scalar(25, 25, 25));
  for (auto _ : state) benchmark::DoNotOptimize(ScreenCues::measure(crop));
}
BENCHMARK(BM_ScreenCues448)->Unit(benchmark::kMillisecond);

void BM_DeviceBezel640(benchmark::State& state) {
  cv::Mat image(480, 640, CV_8UC3);
  cv::randn(image, cv::Scalar(110, 120, 130), cv::Scalar(20, 20, 20));
  cv::GaussianBlur(image, image, {5, 5}, 0);
  cv::rectangle(image, cv::Rect(200, 24, 240, 432), cv::Scalar(15, 15, 15), cv::FILLED);
  for (auto _ : state) benchmark::DoNotOptimize(DeviceBezelDetector::detect(image, Rect{240, 120, 160, 220}));
}
BENCHMARK(BM_DeviceBezel640)->Unit(benchmark::kMillisecond);

}  // namespace
