// What the engine does per analysed 640 × 480 camera frame, whole and stage by stage, on 1 and 2 threads
// (the argument). The whole frame (BM_WholeFrame) is the face scan step followed by the liveness analysis
// of its frame, over a still face and a moving one; then each alone (BM_ScanStep, BM_LivenessAnalysis),
// and within the scan step: finding or following the face over the same sequences, the followed points,
// and on one photograph, finding faces, following the face from its last mesh, alignment, the default
// descriptor (MobileFaceNet) beside the residual one it replaced, the real-face score, the point tracking
// of a turning face, the device-frame cue, and the crop with the glare and moire cues. Beside them, what a
// slow machine adds: picking the frame to analyse among those it passed over (BM_PickAmongPassedFrames).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "QuorvaleUnlockCore/faces/FaceAligner.h"
#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"
#include "QuorvaleUnlockCore/liveness/DeviceBezelDetector.h"
#include "QuorvaleUnlockCore/liveness/LivenessAnalyzer.h"
#include "QuorvaleUnlockCore/liveness/MoireCueExtractor.h"
#include "QuorvaleUnlockCore/scan/CameraFaceScanner.h"
#include "QuorvaleUnlockCore/scan/FacePointTracker.h"
#include "QuorvaleUnlockCore/scan/FaceScan.h"
#include "QuorvaleUnlockCore/scan/FramePicker.h"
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

// The same frame in soft light (a fifth of the contrast, darker, grain of 6): its crops lie outside the
// pair's domain and are averaged and exposed before the networks read them.
void BM_RealFaceScoreInSoftLight(benchmark::State& state) {
  if (!setUp(state)) return;
  static const cv::Mat soft = [] {
    const cv::Mat& image = models().frame.image;
    cv::Mat out, grain(image.size(), CV_32FC3);
    image.convertTo(out, CV_32F);
    out = (out - cv::mean(image)) * 0.2 + cv::mean(image) * 0.55;
    cv::setRNGSeed(1);
    cv::randn(grain, cv::Scalar::all(0), cv::Scalar::all(6));
    out += grain;
    out.convertTo(out, CV_8U);
    return out;
  }();
  for (auto _ : state) {
    const auto pixels = RGBPixels::from(soft);
    benchmark::DoNotOptimize(models().antiSpoof->score(*pixels, models().face.boundingBox));
  }
}
BENCHMARK(BM_RealFaceScoreInSoftLight)->Apply(onOneAndTwoThreads);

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

// ---- A look, frame after frame ----
//
// What the engine does per analysed frame is the face scan step followed by the liveness analysis of its
// frame, with the analyzer's two-second window full. Both are timed over a sequence of 640 × 480 frames
// stamped 1/30 s apart: a still face (the photograph above, each frame with its own camera grain) or a
// moving one (the live clip cropped to 4:3 and scaled, played forward then back so that the motion never
// jumps). Each repetition times one pass over the sequence, so repetitions differ only by the machine.

struct Sequence {
  std::string name;
  std::vector<cv::Mat> images;  // the clip's frames in order; a pass plays them forward then back
  std::vector<cv::Mat> greys;
  bool pingPong = false;
  // One pass, and what the scan step saw on it (from its frame `warmUp` on): the face box of each frame
  // and its liveness frame.
  std::vector<Rect> faces;
  std::vector<LivenessFrame> liveness;
  FaceIdentity owner;  // enrolled from frames of the sequence, as its owner would be
  bool ok = false;

  std::size_t pass() const { return pingPong ? 2 * (images.size() - 1) : images.size(); }
  std::size_t index(std::uint64_t k) const {
    const std::size_t i = std::size_t(k % pass());
    return i < images.size() ? i : pass() - i;
  }
  CameraFrame frame(std::uint64_t k) const {
    CameraFrame f;
    f.id = k + 1;
    f.image = images[index(k)];
    f.sourceSize = Size{double(f.image.cols), double(f.image.rows)};
    f.timestamp = 100 + double(k) / 30;
    return f;
  }
};

// Frames before anything is timed: more than the two-second window. Each call also runs two frames untimed
// first, so that the detector remembers this look's face rather than another benchmark's.
constexpr std::uint64_t warmUp = 75;

// The still face: 120 frames (eight finder runs), 30 grain patterns taken in turn.
Sequence stillFace() {
  Sequence s;
  s.name = "still";
  const Models& m = models();
  if (!m.ok) return s;
  cv::RNG rng(53);
  std::vector<cv::Mat> grained;
  for (int i = 0; i < 30; ++i) {
    cv::Mat noise(m.frame.image.size(), CV_16SC3), image;
    rng.fill(noise, cv::RNG::NORMAL, 0, 2.5);
    cv::add(m.frame.image, noise, image, cv::noArray(), CV_8U);
    grained.push_back(image);
  }
  for (int i = 0; i < 120; ++i) s.images.push_back(grained[std::size_t(i) % grained.size()]);
  return s;
}

// The moving face: the live clip's 183 frames forward and back, 364 frames a pass.
Sequence movingFace() {
  Sequence s;
  s.name = "moving";
  s.pingPong = true;
  cv::VideoCapture clip(std::string(QUORVALE_SHARED_DIR) + "/fixtures/liveness/live-d12.mp4");
  cv::Mat picture;
  while (s.images.size() < 400 && clip.read(picture)) {
    // The clip is square with the face in its upper half: its top 4:3 scaled to the camera's size.
    const int height = picture.cols * 3 / 4;
    if (picture.rows < height) return s;
    cv::Mat image;
    cv::resize(picture(cv::Rect(0, 0, picture.cols, height)), image, cv::Size(640, 480), 0, 0, cv::INTER_LINEAR);
    s.images.push_back(image);
  }
  return s;
}

// Records the face scan step's results over one pass, as the look would see them.
void record(Sequence& s) {
  Models& m = models();
  if (!m.ok || s.images.size() < 2) return;
  for (const auto& image : s.images) {
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    s.greys.push_back(grey);
  }
  const FaceRecognizer recognizer(m.recognition.detector, m.recognition.embedder);
  s.owner.id = Uuid::random();
  s.owner.name = "owner";
  s.owner.modelIdentifier = m.recognition.embedder->modelIdentifier();
  s.owner.dimension = m.recognition.embedder->dimension();
  for (std::size_t i = 0; i < s.images.size(); i += s.images.size() / 5) {
    auto enrolled = recognizer.recognize(s.images[i], std::nullopt);
    if (!enrolled) return;
    s.owner.samples.push_back({enrolled->embedding, std::nullopt, 0, std::nullopt});
  }
  std::optional<Rect> previous;
  FacePointTracker tracker;
  for (std::uint64_t k = 0; k < warmUp + s.pass(); ++k) {
    auto step = FaceScan::step(s.frame(k), recognizer, m.antiSpoof.get(), previous, &tracker);
    if (!step) return;  // the face is in every frame: a lost one means the models misbehave
    previous = step->recognition.face.normalizedBoundingBox;
    if (k < warmUp) continue;
    s.faces.push_back(step->recognition.face.boundingBox);
    s.liveness.push_back(std::move(step->liveness));
  }
  // Recorded from frame `warmUp` on: rotate so that index k % pass holds frame k's results.
  const auto shift = std::ptrdiff_t(warmUp % s.pass());
  std::rotate(s.faces.rbegin(), s.faces.rbegin() + shift, s.faces.rend());
  std::rotate(s.liveness.rbegin(), s.liveness.rbegin() + shift, s.liveness.rend());
  s.ok = true;
}

Sequence& sequence(int which) {
  static Sequence still = [] {
    Sequence s = stillFace();
    record(s);
    return s;
  }();
  if (which == 0) return still;
  static Sequence moving = [] {
    Sequence s = movingFace();
    record(s);
    return s;
  }();
  return moving;
}

// One look's own state, kept from one repetition to the next so that the window stays full.
struct Look {
  std::optional<Rect> previous;
  FacePointTracker tracker;
  LivenessAnalyzer analyzer{LivenessMode::standard, LivenessTuning::standard(), PlanarityTuning::standard(),
                            LivenessEvaluator::allCues(), LivenessAnalyzer::kStandardWindow};
  std::uint64_t next = 0;  // the next frame's number
};

// The owner: a look that matched its face on every frame.
const Uuid& owner() {
  static const Uuid id = Uuid::random();
  return id;
}

Sequence* sequenceFor(benchmark::State& state, int which) {
  Sequence& s = sequence(which);
  if (!s.ok) {
    state.SkipWithError("the sequence could not be read or lost the face (run scripts/bootstrap)");
    return nullptr;
  }
  return &s;
}

// The share of frames at whose start the networks could use the pool (1: on every one). Beside it, `lost`
// counts the timed frames on which the face was not found: they take the finder's time and no analysis.
void countPool(benchmark::State& state, std::int64_t pooled) {
  state.counters["pool"] = state.iterations() ? double(pooled) / double(state.iterations()) : 0;
}

bool pooled(benchmark::State& state) {
  if (state.range(0) == 1) return false;
  state.PauseTiming();
  const bool on = ModelThreads::count() > 1;
  state.ResumeTiming();
  return on;
}

// What the engine does per analysed frame: the look's scan of it (the face scan step, with the descriptor
// on the frames its schedule asks for), the liveness analysis of its frame and the match with the owner
// enrolled from the same sequence. `described` is the share of timed frames whose face was described.
void BM_WholeFrame(benchmark::State& state, int which) {
  if (!setUp(state)) return;
  Sequence* s = sequenceFor(state, which);
  if (!s) return;
  Models& m = models();
  struct WholeLook {
    std::unique_ptr<FaceRecognizer> recognizer;
    std::unique_ptr<ScanLook> scan;
    std::uint64_t next = 0;
  };
  static std::map<int, WholeLook> looks;
  WholeLook& look = looks[which];
  if (!look.scan) {
    look.recognizer = std::make_unique<FaceRecognizer>(m.recognition.detector, m.recognition.embedder);
    ScanConfiguration configuration;
    configuration.identities = {s->owner};
    look.scan = std::make_unique<ScanLook>(*look.recognizer, m.antiSpoof.get(), configuration,
                                           standardLivenessJudge(LivenessMode::standard));
  }
  const auto frame = [&] {
    const auto observation = look.scan->observe(s->frame(look.next++));
    benchmark::DoNotOptimize(observation);
    return std::holds_alternative<ScanObservation::Face>(observation.value);
  };
  for (int i = 0; i < 2 || look.next < warmUp; ++i) frame();
  std::int64_t pool = 0, lost = 0;
  const std::int64_t described = look.scan->describedFrames(), withFace = look.scan->framesWithFace(),
                     scored = look.scan->scoredFrames();
  for (auto _ : state) {
    pool += pooled(state);
    lost += !frame();
  }
  countPool(state, pool);
  state.counters["lost"] = double(lost);
  const auto timedWithFace = look.scan->framesWithFace() - withFace;
  state.counters["described"] =
      timedWithFace ? double(look.scan->describedFrames() - described) / double(timedWithFace) : 0;
  state.counters["scored"] = timedWithFace ? double(look.scan->scoredFrames() - scored) / double(timedWithFace) : 0;
}

// The face scan step alone, every network on every frame: the face found or followed, aligned and
// described, its crop, grey copy and cues, the anti-spoof pair and the followed points.
void BM_ScanStep(benchmark::State& state, int which) {
  if (!setUp(state)) return;
  Sequence* s = sequenceFor(state, which);
  if (!s) return;
  Models& m = models();
  const FaceRecognizer recognizer(m.recognition.detector, m.recognition.embedder);
  static std::map<int, Look> looks;
  Look& look = looks[which];
  const auto frame = [&] {
    auto step = FaceScan::step(s->frame(look.next++), recognizer, m.antiSpoof.get(), look.previous, &look.tracker);
    if (!step) {
      look.previous.reset();
      return false;
    }
    look.previous = step->recognition.face.normalizedBoundingBox;
    benchmark::DoNotOptimize(step);
    return true;
  };
  for (int i = 0; i < 2 || look.next < warmUp; ++i) frame();
  std::int64_t pool = 0, lost = 0;
  for (auto _ : state) {
    pool += pooled(state);
    lost += !frame();
  }
  countPool(state, pool);
  state.counters["lost"] = double(lost);
}

// The sequence's next liveness frame for the look, restamped to its place in the look (the copy takes
// microseconds).
LivenessFrame nextLiveness(const Sequence& s, Look& look) {
  LivenessFrame f = s.liveness[std::size_t(look.next % s.pass())];
  f.timestamp = 100 + double(look.next++) / 30;
  return f;
}

// The liveness analysis alone, on the liveness frames the scan step gave for the sequence (each restamped
// to its place in the look; the copy takes microseconds).
void BM_LivenessAnalysis(benchmark::State& state, int which) {
  if (!setUp(state)) return;
  Sequence* s = sequenceFor(state, which);
  if (!s) return;
  static std::map<int, Look> looks;
  Look& look = looks[which];
  const auto frame = [&] { benchmark::DoNotOptimize(look.analyzer.analyze(nextLiveness(*s, look), owner())); };
  for (int i = 0; i < 2 || look.next < warmUp; ++i) frame();
  for (auto _ : state) frame();
}

// Of the liveness analysis, the head's shape alone (its depth fits and the change of shape), over the
// analyzer's window as each frame of the sequence arrives; the pairs fitted on earlier frames are kept,
// as the analyzer keeps them.
void BM_HeadShape(benchmark::State& state, int which) {
  if (!setUp(state)) return;
  Sequence* s = sequenceFor(state, which);
  if (!s) return;
  static std::map<int, Look> looks;
  Look& look = looks[which];
  const auto arrive = [&] { look.analyzer.analyze(nextLiveness(*s, look), owner()); };
  for (int i = 0; i < 2 || look.next < warmUp; ++i) arrive();
  static std::map<int, HeadShape::FittedPairs> fitted;
  HeadShape::FittedPairs& fits = fitted[which];
  for (auto _ : state) {
    state.PauseTiming();
    arrive();
    fits.forgetBefore(look.analyzer.frames().front().timestamp);
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        HeadShape::evaluate(look.analyzer.frames(), PlanarityTuning::standard(), HeadShapeTuning::standard(), &fits));
  }
}

// Finding or following the face with its mesh, as the recognizer does before it aligns: the face found
// again near the last frame's box, the whole frame searched when that fails, the finder every 15 frames.
void BM_FindOrFollowFace(benchmark::State& state, int which) {
  if (!setUp(state)) return;
  Sequence* s = sequenceFor(state, which);
  if (!s) return;
  Models& m = models();
  const FaceRecognizer recognizer(m.recognition.detector, m.recognition.embedder);
  auto& detector = *m.recognition.detector;
  static std::map<int, Look> looks;
  Look& look = looks[which];
  const auto frame = [&] {
    const cv::Mat& image = s->images[s->index(look.next++)];
    if (look.previous) {
      auto followed = detector.refindFace(image, *look.previous);
      if (followed && *followed) {
        look.previous = (*followed)->normalizedBoundingBox;
        return true;
      }
    }
    auto faces = detector.detectFaces(image);
    const auto chosen = faces ? recognizer.subject(*faces, look.previous) : std::nullopt;
    if (!chosen) {
      look.previous.reset();
      return false;
    }
    look.previous = chosen->normalizedBoundingBox;
    return true;
  };
  for (int i = 0; i < 2 || look.next < warmUp; ++i) frame();
  std::int64_t lost = 0;
  for (auto _ : state) lost += !frame();
  state.counters["lost"] = double(lost);
}

// The followed points over the sequence, on each frame's grey copy and the face box the scan step found.
void BM_FollowedPoints(benchmark::State& state, int which) {
  if (!setUp(state)) return;
  Sequence* s = sequenceFor(state, which);
  if (!s) return;
  static std::map<int, Look> looks;
  Look& look = looks[which];
  const auto frame = [&] {
    const std::uint64_t k = look.next++;
    benchmark::DoNotOptimize(look.tracker.track(s->greys[s->index(k)], s->faces[std::size_t(k % s->pass())]));
  };
  for (int i = 0; i < 2 || look.next < warmUp; ++i) frame();
  for (auto _ : state) frame();
}

// What a slow machine adds to an analysed frame: of the six frames a 30 fps camera gave since the last
// analysis (five analyses a second), the one to analyse, against the analysed frame's mesh as the look
// takes it. Each iteration is one analysed frame: its reference and the six glances.
void BM_PickAmongPassedFrames(benchmark::State& state, int which) {
  if (!setUp(state)) return;
  Sequence* s = sequenceFor(state, which);
  if (!s) return;
  FramePicker picker;
  std::uint64_t k = 0;
  std::int64_t read = 0;
  for (auto _ : state) {
    picker.analysed(s->images[s->index(k)], s->liveness[std::size_t(k % s->pass())].mesh);
    std::vector<cv::Mat> passed;
    for (std::uint64_t j = 1; j <= 6; ++j) passed.push_back(s->images[s->index(k + j)]);
    read += picker.ready();
    benchmark::DoNotOptimize(picker.pick(passed));
    k += 6;
  }
  state.counters["read"] = double(read) / double(state.iterations());
}

// Each repetition is one pass over its sequence.
const bool lookBenchmarks = [] {
  const std::pair<const char*, void (*)(benchmark::State&, int)> kinds[] = {
      {"BM_WholeFrame", BM_WholeFrame},
      {"BM_ScanStep", BM_ScanStep},
      {"BM_LivenessAnalysis", BM_LivenessAnalysis},
      {"BM_HeadShape", BM_HeadShape},
      {"BM_FindOrFollowFace", BM_FindOrFollowFace},
      {"BM_FollowedPoints", BM_FollowedPoints},
      {"BM_PickAmongPassedFrames", BM_PickAmongPassedFrames}};
  const std::pair<const char*, benchmark::IterationCount> sequences[] = {{"still", 120}, {"moving", 364}};
  for (const auto& [kind, run] : kinds) {
    for (int which = 0; which < 2; ++which) {
      const auto& [name, pass] = sequences[which];
      benchmark::RegisterBenchmark((std::string(kind) + "/" + name).c_str(), run, which)
          ->Apply(onOneAndTwoThreads)
          ->Iterations(pass);
    }
  }
  return true;
}();

}  // namespace
