// One analysed camera frame of a look on one thread: the face scan step (detection with the mesh,
// alignment, embedding, crop, real-face score, point tracking and every liveness measure) on a
// 640 × 480 frame; and the point tracking alone, on a face that moves between frames.

#include "QuorvaleUnlockCore/scan/FaceScan.h"
#include "QuorvaleUnlockCore/unlock/FaceModels.h"

#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using namespace quorvale;

void BM_FaceScanStep(benchmark::State& state) {
  cv::setNumThreads(1);
  const ModelFolder folder{QUORVALE_MODEL_MANIFESTS_DIR, QUORVALE_MODEL_FILES_DIR};
  auto recognition = FaceModels::loadRecognition(folder);
  auto antiSpoof = FaceModels::loadAntiSpoof(folder);
  const cv::Mat photo = cv::imread(std::string(QUORVALE_SHARED_DIR) + "/fixtures/faces/person-b/2.jpg");
  if (!recognition || !antiSpoof || photo.empty()) {
    state.SkipWithError("face models or photographs missing (run scripts/bootstrap)");
    return;
  }
  CameraFrame frame;
  frame.id = 1;
  cv::resize(photo(cv::Rect(150, 150, 1000, 750)), frame.image, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
  frame.sourceSize = Size{640, 480};
  const FaceRecognizer recognizer(recognition->detector, recognition->embedder);
  std::optional<Rect> previous;
  FacePointTracker tracker;
  for (auto _ : state) {
    auto step = FaceScan::step(frame, recognizer, antiSpoof->get(), previous, &tracker);
    if (!step) {
      state.SkipWithError("no face found");
      return;
    }
    previous = step->recognition.face.normalizedBoundingBox;
    benchmark::DoNotOptimize(step);
  }
}
BENCHMARK(BM_FaceScanStep)->Unit(benchmark::kMillisecond);

void BM_FacePointTracking(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat photo = cv::imread(std::string(QUORVALE_SHARED_DIR) + "/fixtures/faces/person-b/2.jpg");
  if (photo.empty()) {
    state.SkipWithError("face photographs missing");
    return;
  }
  // Two frames of one face, 6 pixels and 2 degrees apart, taken in turn.
  cv::Mat frames[2];
  cv::resize(photo(cv::Rect(150, 150, 1000, 750)), frames[0], cv::Size(640, 480), 0, 0, cv::INTER_AREA);
  cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(320, 240), 2, 1.0);
  turn.at<double>(0, 2) += 6;
  cv::warpAffine(frames[0], frames[1], turn, frames[0].size());
  const Rect face{200, 90, 200, 230};
  FacePointTracker tracker;
  std::size_t k = 0;
  for (auto _ : state) {
    auto points = tracker.track(frames[k++ % 2], face);
    benchmark::DoNotOptimize(points);
  }
}
BENCHMARK(BM_FacePointTracking)->Unit(benchmark::kMillisecond);

}  // namespace
