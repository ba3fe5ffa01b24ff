// One analysed 640 × 480 camera frame of a look, whole and stage by stage, on 1 and 2 threads (the
// argument): the face scan step as the scanner runs it (the face followed from frame to frame), then
// finding faces, following the face from its last mesh, alignment, the default descriptor (MobileFaceNet)
// beside the residual one it replaced, the real-face score, the point tracking, the device-frame cue, and the crop with
// the glare and moire cues.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/faces/FaceAligner.h"
#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"
#include "QuorvaleUnlockCore/liveness/DeviceBezelDetector.h"
#include "QuorvaleUnlockCore/liveness/MoireCueExtractor.h"
#include "QuorvaleUnlockCore/scan/FacePointTracker.h"
#include "QuorvaleUnlockCore/scan/FaceScan.h"
#include "QuorvaleUnlockCore/unlock/FaceModels.h"

namespace {

using namespace quorvale;

struct Models {
  RecognitionModels recognition;
  std::shared_ptr<AntiSpoofScoring> antiSpoof;
  std::unique_ptr<FaceMeshDetector> detector;  // a second one, driven stage by stage
  CameraFrame frame;
  DetectedFace face;
  bool ok = false;

  Models() {
    // The pool is sized on first use: two threads, so that both counts can be measured in one run.
    ::setenv("QUORVALE_MODEL_THREADS", "2", 0);
    const ModelFolder folder{QUORVALE_MODEL_MANIFESTS_DIR, QUORVALE_MODEL_FILES_DIR};
    auto r = FaceModels::loadRecognition(folder);
    auto a = FaceModels::loadAntiSpoof(folder);
    auto d = FaceMeshDetector::load(folder);
    // A real photograph, as a camera frame: the device-frame cue costs far more on it than on noise.
    const cv::Mat photo = cv::imread(std::string(QUORVALE_SHARED_DIR) + "/fixtures/faces/person-b/2.jpg");
    if (!r || !a || !d || photo.empty()) return;
    recognition = *r;
    antiSpoof = *a;
    detector = std::move(*d);
    detector->finderInterval = INT_MAX;  // the following stage measures following alone
    frame.id = 1;
    cv::resize(photo(cv::Rect(150, 150, 1000, 750)), frame.image, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
    frame.sourceSize = Size{640, 480};
    auto faces = detector->detect(frame.image);
    if (!faces || faces->empty()) return;
    face = faces->front();
    ok = true;
  }
};

Models& models() {
  static Models m;
  return m;
}

// On a busy machine the fastest of several repetitions (--benchmark_repetitions) is the closest to the
// undisturbed figure; the mean and median are reported beside it.
double fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

void onOneAndTwoThreads(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
}

// The stage runs on `threads` threads: OpenCV's and the networks' pool (1: the calling thread only).
bool setUp(benchmark::State& state) {
  const int threads = int(state.range(0));
  // Set before the models load, so that a one-thread run never starts the pool's workers.
  ModelThreads::keepOnCaller(threads == 1);
  Models& m = models();
  if (!m.ok) {
    state.SkipWithError("face models or photographs missing (run scripts/bootstrap)");
    return false;
  }
  if (threads > 1 && ModelThreads::poolSize() < threads) {
    state.SkipWithError("not enough cores for the thread pool");
    return false;
  }
  cv::setNumThreads(threads);
  state.counters["threads"] = threads;
  return true;
}

void BM_WholeFrame(benchmark::State& state) {
  if (!setUp(state)) return;
  Models& m = models();
  const FaceRecognizer recognizer(m.recognition.detector, m.recognition.embedder);
  std::optional<Rect> previous;
  FacePointTracker tracker;
  for (auto _ : state) {
    auto step = FaceScan::step(m.frame, recognizer, m.antiSpoof.get(), previous, &tracker);
    if (!step) {
      state.SkipWithError("no face found");
      return;
    }
    previous = step->recognition.face.normalizedBoundingBox;
    benchmark::DoNotOptimize(step);
  }
}
BENCHMARK(BM_WholeFrame)->Apply(onOneAndTwoThreads);

void BM_FindFaces(benchmark::State& state) {
  if (!setUp(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(models().detector->detect(models().frame.image));
}
BENCHMARK(BM_FindFaces)->Apply(onOneAndTwoThreads);

void BM_FollowFace(benchmark::State& state) {
  if (!setUp(state)) return;
  Models& m = models();
  auto faces = m.detector->detect(m.frame.image);
  Rect near = faces->front().normalizedBoundingBox;
  for (auto _ : state) {
    auto face = m.detector->refind(m.frame.image, near);
    if (!face || !*face) {
      state.SkipWithError("the face was lost");
      return;
    }
    near = (*face)->normalizedBoundingBox;
  }
}
BENCHMARK(BM_FollowFace)->Apply(onOneAndTwoThreads);

void BM_Align(benchmark::State& state) {
  if (!setUp(state)) return;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        FaceAligner::align(models().face, models().frame.image, models().recognition.embedder->alignmentTemplate()));
}
BENCHMARK(BM_Align)->Apply(onOneAndTwoThreads);

void BM_Embed(benchmark::State& state) {
  if (!setUp(state)) return;
  const auto& embedder = models().recognition.embedder;
  const auto aligned = FaceAligner::align(models().face, models().frame.image, embedder->alignmentTemplate());
  for (auto _ : state) benchmark::DoNotOptimize(embedder->embed(aligned->image));
}
BENCHMARK(BM_Embed)->Apply(onOneAndTwoThreads);

// The residual descriptor that was the default before, on its own chip: what the new one saves a frame.
void BM_EmbedResidual(benchmark::State& state) {
  if (!setUp(state)) return;
  static const auto residual =
      FaceModels::loadEmbedder({QUORVALE_MODEL_MANIFESTS_DIR, QUORVALE_MODEL_FILES_DIR}, "resnet-descriptor");
  if (!residual) {
    state.SkipWithError("the residual descriptor's files are missing (run scripts/bootstrap)");
    return;
  }
  const auto aligned = FaceAligner::align(models().face, models().frame.image, (*residual)->alignmentTemplate());
  for (auto _ : state) benchmark::DoNotOptimize((*residual)->embed(aligned->image));
}
BENCHMARK(BM_EmbedResidual)->Apply(onOneAndTwoThreads);

void BM_RealFaceScore(benchmark::State& state) {
  if (!setUp(state)) return;
  for (auto _ : state) {
    const auto pixels = RGBPixels::from(models().frame.image);
    benchmark::DoNotOptimize(models().antiSpoof->score(*pixels, models().face.boundingBox));
  }
}
BENCHMARK(BM_RealFaceScore)->Apply(onOneAndTwoThreads);

void BM_PointTracking(benchmark::State& state) {
  if (!setUp(state)) return;
  // Two frames of one face, 6 pixels and 2 degrees apart, taken in turn.
  cv::Mat frames[2];
  frames[0] = models().frame.image;
  cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(320, 240), 2, 1.0);
  turn.at<double>(0, 2) += 6;
  cv::warpAffine(frames[0], frames[1], turn, frames[0].size());
  FacePointTracker tracker;
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tracker.track(frames[k++ % 2], models().face.boundingBox));
}
BENCHMARK(BM_PointTracking)->Apply(onOneAndTwoThreads);

void BM_DeviceFrameCue(benchmark::State& state) {
  if (!setUp(state)) return;
  for (auto _ : state)
    benchmark::DoNotOptimize(DeviceBezelDetector::detect(models().frame.image, models().face.boundingBox));
}
BENCHMARK(BM_DeviceFrameCue)->Apply(onOneAndTwoThreads);

void BM_CropAndScreenCues(benchmark::State& state) {
  if (!setUp(state)) return;
  for (auto _ : state) {
    const cv::Mat crop = CameraManager::crop(models().frame, models().face.boundingBox, FaceScan::cropMaxEdge);
    benchmark::DoNotOptimize(ScreenCues::measure(crop));
  }
}
BENCHMARK(BM_CropAndScreenCues)->Apply(onOneAndTwoThreads);

}  // namespace
