// The face embedders side by side on one thread: one face of a 640 × 480 frame aligned onto the
// embedder's own template and embedded, and the descriptor alone; the mirrored-chip average costs
// a second descriptor, shown for the default one.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/faces/FaceAligner.h"
#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"
#include "QuorvaleUnlockCore/unlock/FaceModels.h"

namespace {

using namespace quorvale;

struct Setup {
  std::vector<std::shared_ptr<FaceEmbedder>> embedders;  // in FaceModels::embedderNames order
  cv::Mat frame;
  DetectedFace face;
  bool ok = false;

  Setup() {
    cv::setNumThreads(1);
    const ModelFolder folder{QUORVALE_MODEL_MANIFESTS_DIR, QUORVALE_MODEL_FILES_DIR};
    auto detector = FaceMeshDetector::load(folder);
    const cv::Mat photo = cv::imread(std::string(QUORVALE_SHARED_DIR) + "/fixtures/faces/person-b/2.jpg");
    if (!detector || photo.empty()) return;
    for (auto name : FaceModels::embedderNames) {
      auto e = FaceModels::loadEmbedder(folder, name);
      if (!e) return;
      embedders.push_back(*e);
    }
    cv::resize(photo(cv::Rect(150, 150, 1000, 750)), frame, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
    auto faces = (*detector)->detect(frame);
    if (!faces || faces->empty()) return;
    face = faces->front();
    ok = true;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// The argument indexes FaceModels::embedderNames.
bool ready(benchmark::State& state) {
  if (!setup().ok) {
    state.SkipWithError("face models or photographs missing (run scripts/bootstrap)");
    return false;
  }
  cv::setNumThreads(1);
  state.SetLabel(std::string(FaceModels::embedderNames[std::size_t(state.range(0))]));
  return true;
}

void BM_AlignAndEmbed(benchmark::State& state) {
  if (!ready(state)) return;
  const auto& s = setup();
  FaceEmbedder& embedder = *s.embedders[std::size_t(state.range(0))];
  const auto target = embedder.alignmentTemplate();
  for (auto _ : state) {
    const auto aligned = FaceAligner::align(s.face, s.frame, target);
    benchmark::DoNotOptimize(embedder.embed(aligned->image));
  }
}
BENCHMARK(BM_AlignAndEmbed)->DenseRange(0, int(FaceModels::embedderNames.size()) - 1)->Unit(benchmark::kMillisecond);

void BM_Embed(benchmark::State& state) {
  if (!ready(state)) return;
  const auto& s = setup();
  FaceEmbedder& embedder = *s.embedders[std::size_t(state.range(0))];
  const auto aligned = FaceAligner::align(s.face, s.frame, embedder.alignmentTemplate());
  for (auto _ : state) benchmark::DoNotOptimize(embedder.embed(aligned->image));
}
BENCHMARK(BM_Embed)->DenseRange(0, int(FaceModels::embedderNames.size()) - 1)->Unit(benchmark::kMillisecond);

// The chip and its mirror image described and averaged: what flip averaging would add per frame.
void BM_EmbedWithMirror(benchmark::State& state) {
  if (!ready(state)) return;
  const auto& s = setup();
  FaceEmbedder& embedder = *s.embedders[std::size_t(state.range(0))];
  const auto aligned = FaceAligner::align(s.face, s.frame, embedder.alignmentTemplate());
  for (auto _ : state) {
    cv::Mat mirrored;
    cv::flip(aligned->image, mirrored, 1);
    auto a = embedder.embed(aligned->image);
    auto b = embedder.embed(mirrored);
    std::vector<float> sum(a->size());
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] = (*a)[i] + (*b)[i];
    benchmark::DoNotOptimize(FaceEmbedding::normalized(sum));
  }
}
BENCHMARK(BM_EmbedWithMirror)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
