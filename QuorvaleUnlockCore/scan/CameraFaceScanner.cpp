#include "QuorvaleUnlockCore/scan/CameraFaceScanner.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "QuorvaleUnlockCore/liveness/LivenessAnalyzer.h"

namespace quorvale {

namespace {
constexpr auto kIdleWait = std::chrono::milliseconds(20);
}

struct CameraFaceScanner::Task {
  int scanID = 0;
  ScanConfiguration configuration;
  std::shared_ptr<CameraManager> camera;
  ObservationHandler onObservation;
  LivenessJudge judge;
  MainLoop* loop = nullptr;

  std::mutex lock;
  std::condition_variable wake;
  bool cancelled = false;

  void cancel() {
    {
      std::lock_guard guard(lock);
      cancelled = true;
    }
    wake.notify_all();
  }
  bool isCancelled() {
    std::lock_guard guard(lock);
    return cancelled;
  }
  // Sleeps unless cancelled first; false when the task has been cancelled.
  bool pause() {
    std::unique_lock guard(lock);
    wake.wait_for(guard, kIdleWait, [&] { return cancelled; });
    return !cancelled;
  }
};

LivenessJudge standardLivenessJudge(LivenessMode mode) {
  auto analyzer = std::make_shared<LivenessAnalyzer>(mode, LivenessTuning::standard(), PlanarityTuning::standard(),
                                                     LivenessEvaluator::allCues(), LivenessAnalyzer::kStandardWindow);
  return [analyzer](const LivenessFrame& frame, const std::optional<Uuid>& subject) {
    return analyzer->analyze(frame, subject).decision;
  };
}

std::shared_ptr<CameraFaceScanner> CameraFaceScanner::make(std::shared_ptr<CameraManager> camera,
                                                           EmbedderLoader loadEmbedder, AntiSpoofLoader loadAntiSpoof,
                                                           MainLoop& loop, LivenessJudgeFactory judge) {
  return std::shared_ptr<CameraFaceScanner>(new CameraFaceScanner(std::move(camera), std::move(loadEmbedder),
                                                                  std::move(loadAntiSpoof), loop, std::move(judge)));
}

CameraFaceScanner::CameraFaceScanner(std::shared_ptr<CameraManager> camera, EmbedderLoader loadEmbedder,
                                     AntiSpoofLoader loadAntiSpoof, MainLoop& loop, LivenessJudgeFactory judge)
    : camera_(std::move(camera)),
      loadEmbedder_(std::move(loadEmbedder)),
      loadAntiSpoof_(std::move(loadAntiSpoof)),
      loop_(loop),
      judge_(std::move(judge)) {}

CameraFaceScanner::~CameraFaceScanner() { cancelTask(); }

struct CameraFaceScanner::Models {
  std::shared_ptr<const FaceRecognizer> recognizer;
  std::shared_ptr<AntiSpoofScoring> antiSpoof;
};

std::expected<void, std::string> CameraFaceScanner::loadModels(const std::function<void()>& loaded) {
  if (!models_) models_ = std::make_unique<Models>();
  if (models_->recognizer && models_->antiSpoof) return {};
  // What loaded stays, so a retry loads only what failed.
  if (!models_->recognizer) {
    auto models = loadEmbedder_();
    if (!models) return std::unexpected(models.error().message());
    models_->recognizer = std::make_shared<const FaceRecognizer>(models->detector, models->embedder,
                                                                 FaceRecognizer::defaultMinimumFaceWidth);
  }
  if (!models_->antiSpoof) {
    auto model = loadAntiSpoof_();
    if (!model) return std::unexpected(model.error().message());
    models_->antiSpoof = *model;
  }
  loop_.post(loaded);
  return {};
}

void CameraFaceScanner::preload(PreloadCompletion completion) {
  if (modelsLoaded_ || preloading_) {
    if (completion) completion({});
    return;
  }
  preloading_ = true;
  auto finished = guard_.guarded([this] { preloading_ = false; });
  worker_.post([this, finished = std::move(finished), completion = std::move(completion),
                notice = guard_.guarded([this] { modelsLoaded_ = true; })] {
    auto loaded = loadModels(notice);
    // The completion is the caller's: it runs even when the scanner is gone by then.
    loop_.post([finished, completion, loaded]() mutable {
      finished();
      if (completion) completion(loaded);
    });
  });
}

void CameraFaceScanner::cancelTask() {
  if (task_) {
    task_->cancel();
    task_.reset();
  }
}

std::expected<void, std::string> CameraFaceScanner::start(int scanID, const ScanConfiguration& configuration,
                                                          ObservationHandler onObservation) {
  cancelTask();
  camera_->stop();
  if (auto started = camera_->start(configuration.cameraID); !started) {
    return std::unexpected(started.error().message());
  }
  camera_->onFailure = guard_.guarded([this, scanID](const CameraError& error) {
    if (onFailure) onFailure(scanID, error.message());
  });
  auto task = std::make_shared<Task>();
  task->scanID = scanID;
  task->configuration = configuration;
  task->camera = camera_;
  task->onObservation = std::move(onObservation);
  task->judge = judge_(configuration.livenessMode);
  task->loop = &loop_;
  task_ = task;
  // Only the look still current fails: a later start or a stop has already moved on.
  auto fail = guard_.guarded([this, task](const std::string& reason) {
    if (task_ != task) return;
    cancelTask();
    camera_->stop();
    if (onFailure) onFailure(task->scanID, reason);
  });
  worker_.post([this, task, fail = std::move(fail), notice = guard_.guarded([this] { modelsLoaded_ = true; })] {
    if (task->isCancelled()) return;
    if (auto loaded = loadModels(notice); !loaded) {
      loop_.post([fail, reason = loaded.error()]() mutable { fail(reason); });
      return;
    }
    runScan(task, *models_);
  });
  return {};
}

void CameraFaceScanner::stop() {
  cancelTask();
  camera_->stop();
}

void CameraFaceScanner::runScan(const std::shared_ptr<Task>& task, const Models& models) {
  std::optional<std::uint64_t> lastFrameID;
  ScanLook look(*models.recognizer, models.antiSpoof.get(), task->configuration, task->judge);

  while (!task->isCancelled()) {
    // Every frame given since the last analysis is a candidate once: a slow machine analyses the one a
    // blink shut the eyes in, not only the newest.
    const auto frames = task->camera->framesAfter(lastFrameID);
    if (frames.empty()) {
      if (!task->pause()) return;
      continue;
    }
    const CameraFrame& frame = frames[look.pick(frames)];
    const ScanObservation observation = look.observe(frame).takenAt(frame.timestamp);
    lastFrameID = frames.back().id;
    if (task->isCancelled()) return;

    // Deliver on the main thread and wait for it, so frames are reported one at a time in order.
    auto delivered = std::make_shared<std::promise<void>>();
    auto done = delivered->get_future();
    task->loop->post([task, observation, delivered] {
      // A look stopped or replaced since is over for its caller, whose handler may be gone with it.
      if (!task->isCancelled()) task->onObservation(task->scanID, observation);
      delivered->set_value();
    });
    while (done.wait_for(kIdleWait) != std::future_status::ready) {
      // A stop never waits for this thread, so a delivery the main loop never runs can't hang it.
      if (task->isCancelled()) return;
    }
  }
}

}  // namespace quorvale
