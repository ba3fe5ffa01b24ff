// One analysed 640 × 480 camera frame through the face models on one thread: detection with the mesh,
// alignment, the embedding and the real-face score; and each model alone.

#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"
#include "QuorvaleUnlockCore/faces/FaceresEmbedder.h"
#include "QuorvaleUnlockCore/liveness/MiniFASNet.h"
#include "QuorvaleUnlockCore/faces/FaceAligner.h"

namespace {

using namespace quorvale;

struct Models {
  std::unique_ptr<FaceMeshDetector> detector;
  std::unique_ptr<FaceresEmbedder> embedder;
  std::unique_ptr<MiniFASNet> scorer;
  cv::Mat frame;
  bool ok = false;

  Models() {
    cv::setNumThreads(1);
    const ModelFolder folder{QUORVALE_MODEL_MANIFESTS_DIR, QUORVALE_MODEL_FILES_DIR};
    auto d = FaceMeshDetector::load(folder);
    auto e = FaceresEmbedder::load(folder);
    auto s = MiniFASNet::load(folder);
    const cv::Mat photo = cv::imread(std::string(QUORVALE_SHARED_DIR) + "/fixtures/faces/person-b/2.jpg");
    if (!d || !e || !s || photo.empty()) return;
    detector = std::move(*d);
    embedder = std::move(*e);
    scorer = std::move(*s);
    cv::resize(photo(cv::Rect(150, 150, 1000, 750)), frame, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
    ok = true;
  }
};

Models& models() {
  static Models m;
  return m;
}

void BM_WholeFrame(benchmark::State& state) {
  Models& m = models();
  if (!m.ok) {
    state.SkipWithError("face models or photographs missing (run scripts/bootstrap)");
    return;
  }
  // The argument is OpenCV's thread count: 1 is the budgeted case, 4 shows what threads buy.
  cv::setNumThreads(int(state.range(0)));
  for (auto _ : state) {
    auto faces = m.detector->detect(m.frame);
    if (!faces || faces->empty()) {
      state.SkipWithError("no face found");
      return;
    }
    const auto aligned = FaceAligner::align(faces->front(), m.frame, FaceresEmbedder::side);
    auto embedding = m.embedder->embed(aligned->image);
    const auto pixels = RGBPixels::from(m.frame);
    auto score = m.scorer->score(*pixels, faces->front().boundingBox);
    benchmark::DoNotOptimize(embedding);
    benchmark::DoNotOptimize(score);
  }
  cv::setNumThreads(1);
}
BENCHMARK(BM_WholeFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_DetectWithMesh(benchmark::State& state) {
  Models& m = models();
  if (!m.ok) {
    state.SkipWithError("face models or photographs missing (run scripts/bootstrap)");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(m.detector->detect(m.frame));
}
BENCHMARK(BM_DetectWithMesh)->Unit(benchmark::kMillisecond);

void BM_Embed(benchmark::State& state) {
  Models& m = models();
  if (!m.ok) {
    state.SkipWithError("face models or photographs missing (run scripts/bootstrap)");
    return;
  }
  const auto faces = m.detector->detect(m.frame);
  const auto aligned = FaceAligner::align(faces->front(), m.frame, FaceresEmbedder::side);
  for (auto _ : state) benchmark::DoNotOptimize(m.embedder->embed(aligned->image));
}
BENCHMARK(BM_Embed)->Unit(benchmark::kMillisecond);

void BM_RealFaceScore(benchmark::State& state) {
  Models& m = models();
  if (!m.ok) {
    state.SkipWithError("face models or photographs missing (run scripts/bootstrap)");
    return;
  }
  const auto faces = m.detector->detect(m.frame);
  const auto pixels = RGBPixels::from(m.frame);
  for (auto _ : state) benchmark::DoNotOptimize(m.scorer->score(*pixels, faces->front().boundingBox));
}
BENCHMARK(BM_RealFaceScore)->Unit(benchmark::kMillisecond);

}  // namespace
