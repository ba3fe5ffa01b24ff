#include "QuorvaleUnlockCore/scan/CameraFaceScanner.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "QuorvaleUnlockCore/faces/FaceMatcher.h"
#include "QuorvaleUnlockCore/liveness/LivenessAnalyzer.h"
#include "QuorvaleUnlockCore/scan/FaceScan.h"

namespace quorvale {

namespace {
constexpr auto kIdleWait = std::chrono::milliseconds(20);
}

struct CameraFaceScanner::Task {
  int scanID = 0;
  ScanConfiguration configuration;
  std::shared_ptr<CameraManager> camera;
  std::shared_ptr<const FaceRecognizer> recognizer;
  std::shared_ptr<AntiSpoofScoring> antiSpoof;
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

CameraFaceScanner::~CameraFaceScanner() {
  cancelTask();
  for (auto& worker : threads_) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

void CameraFaceScanner::launch(std::function<void()> work) {
  std::erase_if(threads_, [](Worker& worker) {
    if (!worker.finished->load()) return false;
    worker.thread.join();
    return true;
  });
  auto finished = std::make_shared<std::atomic<bool>>(false);
  threads_.push_back(Worker{std::thread([work = std::move(work), finished] {
                              work();
                              finished->store(true);
                            }),
                            finished});
}

namespace {
std::shared_ptr<const FaceRecognizer> recognizerFrom(const RecognitionModels& models) {
  return std::make_shared<const FaceRecognizer>(models.detector, models.embedder,
                                                FaceRecognizer::defaultMinimumFaceWidth);
}
}  // namespace

void CameraFaceScanner::preload(std::function<void()> completion) {
  if ((recognizer_ && antiSpoof_) || preloading_) {
    if (completion) completion();
    return;
  }
  preloading_ = true;
  std::weak_ptr<CameraFaceScanner> weak = weak_from_this();
  launch([weak, loadEmbedder = loadEmbedder_, loadAntiSpoof = loadAntiSpoof_, loop = &loop_,
          completion = std::move(completion)] {
    std::shared_ptr<const FaceRecognizer> recognizer;
    if (auto models = loadEmbedder()) recognizer = recognizerFrom(*models);
    std::shared_ptr<AntiSpoofScoring> antiSpoof;
    if (auto model = loadAntiSpoof()) antiSpoof = *model;
    loop->post([weak, recognizer, antiSpoof, completion] {
      if (auto self = weak.lock()) {
        self->preloading_ = false;
        // A model loaded meanwhile by a start stays; the fresh copy is dropped.
        if (!self->recognizer_ && recognizer) self->recognizer_ = recognizer;
        if (!self->antiSpoof_ && antiSpoof) self->antiSpoof_ = antiSpoof;
      }
      if (completion) completion();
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
  if (!recognizer_) {
    auto models = loadEmbedder_();
    if (!models) return std::unexpected(models.error().message());
    recognizer_ = recognizerFrom(*models);
  }
  if (!antiSpoof_) {
    auto model = loadAntiSpoof_();
    if (!model) return std::unexpected(model.error().message());
    antiSpoof_ = *model;
  }
  if (auto started = camera_->start(configuration.cameraID); !started) {
    return std::unexpected(started.error().message());
  }
  std::weak_ptr<CameraFaceScanner> weak = weak_from_this();
  camera_->onFailure = [weak, scanID](const CameraError& error) {
    if (auto self = weak.lock(); self && self->onFailure) self->onFailure(scanID, error.message());
  };
  auto task = std::make_shared<Task>();
  task->scanID = scanID;
  task->configuration = configuration;
  task->camera = camera_;
  task->recognizer = recognizer_;
  task->antiSpoof = antiSpoof_;
  task->onObservation = std::move(onObservation);
  task->judge = judge_(configuration.livenessMode);
  task->loop = &loop_;
  task_ = task;
  launch([task] { runScan(task); });
  return {};
}

void CameraFaceScanner::stop() {
  cancelTask();
  camera_->stop();
}

void CameraFaceScanner::runScan(const std::shared_ptr<Task>& task) {
  std::optional<std::uint64_t> lastFrameID;
  std::optional<Rect> previousSubject;
  FacePointTracker tracker;
  const std::string modelIdentifier = task->recognizer->embedder().modelIdentifier();

  while (!task->isCancelled()) {
    const auto frame = task->camera->latestFrame();
    if (!frame || frame->id == lastFrameID) {
      if (!task->pause()) return;
      continue;
    }
    ScanObservation observation = ScanObservation::noFace();
    const auto step = FaceScan::step(*frame, *task->recognizer, task->antiSpoof.get(), previousSubject, &tracker);
    if (!step) {
      previousSubject.reset();
    } else {
      const auto matched = FaceMatcher::match(step->recognition.embedding, task->configuration.identities,
                                              modelIdentifier, task->recognizer->embedder().matchThresholds(),
                                              task->configuration.strictness);
      const std::optional<Uuid> subject = matched ? std::optional<Uuid>(matched->identity.id) : std::nullopt;
      const LivenessDecision decision = task->judge(step->liveness, subject);
      std::optional<MatchedFace> match;
      if (matched) match = MatchedFace{matched->identity.id, matched->identity.name, matched->templateSimilarity};
      observation = ScanObservation::face(std::move(match), decision);
      previousSubject = step->recognition.face.normalizedBoundingBox;
    }
    lastFrameID = frame->id;
    if (task->isCancelled()) return;

    // Deliver on the main thread and wait for it, so frames are reported one at a time in order.
    auto delivered = std::make_shared<std::promise<void>>();
    auto done = delivered->get_future();
    task->loop->post([task, observation, delivered] {
      task->onObservation(task->scanID, observation);
      delivered->set_value();
    });
    while (done.wait_for(kIdleWait) != std::future_status::ready) {
      // A stop never waits for this thread, so a delivery the main loop never runs can't hang it.
      if (task->isCancelled()) return;
    }
  }
}

}  // namespace quorvale
