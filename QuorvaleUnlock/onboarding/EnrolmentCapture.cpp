#include "QuorvaleUnlock/onboarding/EnrolmentCapture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "QuorvaleUnlockCore/unlock/FaceModels.h"

namespace quorvale {

// Work on a worker of its own: the model load, or the frame loop, which a stop request ends.
struct EnrolmentCapture::Run {
  std::stop_source stop;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  // Last: joined before the rest goes.
  std::unique_ptr<Worker> worker;
};

namespace {

// The recognition models behind the capture's interface.
class ModelRecognizer final : public EnrolmentRecognizer {
 public:
  explicit ModelRecognizer(RecognitionModels models)
      : detector_(models.detector),
        recognizer_(std::move(models.detector), std::move(models.embedder), EnrolmentCapture::minimumFaceWidth) {}
  std::expected<std::vector<DetectedFace>, FaceModelError> detect(const cv::Mat& image) override {
    return detector_->detectFaces(image);
  }
  std::expected<FaceRecognition, FaceRecognizerFailure> recognize(const DetectedFace& face,
                                                                  const cv::Mat& image) override {
    return recognizer_.recognize(face, image);
  }

 private:
  std::shared_ptr<FaceDetecting> detector_;
  FaceRecognizer recognizer_;
};

// One frame on its way to the main thread; the worker waits until it was handled or it is stopped.
struct HandOff {
  std::mutex lock;
  std::condition_variable_any handled;
  bool done = false;
};

}  // namespace

EnrolmentCapture::EnrolmentCapture(Services services)
    : services_(std::move(services)),
      camera_(CameraManager::make(workingLongEdge, services_.cameraBackend, services_.cameraClaims, services_.loop)),
      session_(services_.loop.now(), services_.mode) {}

EnrolmentCapture::~EnrolmentCapture() {
  // The camera outlives the capture in the frame worker's hands; nothing it reports may reach back here.
  camera_->onFailure = nullptr;
  stop();
  retireThreads(true);
}

std::shared_ptr<EnrolmentRecognizer> EnrolmentCapture::recognizerOver(RecognitionModels models) {
  return std::make_shared<ModelRecognizer>(std::move(models));
}

EnrolmentCapture::RecognizerLoader EnrolmentCapture::loaderFrom(ModelFolder folder) {
  return [folder = std::move(folder)]() -> std::expected<std::shared_ptr<EnrolmentRecognizer>, FaceModelError> {
    auto models = FaceModels::loadRecognition(folder);
    if (!models) return std::unexpected(models.error());
    return recognizerOver(std::move(*models));
  };
}

EnrollmentFrame EnrolmentCapture::frameFor(EnrolmentRecognizer& recognizer, const cv::Mat& image) {
  auto faces = recognizer.detect(image);
  if (!faces) return EnrollmentFrame::noFace();
  const auto primary = FaceRecognizer::primaryFace(*faces);
  if (!primary) return EnrollmentFrame::noFace();
  // A width that is not a number is not "too far": it goes on to recognition.
  if (primary->normalizedBoundingBox.width < tooFarWidth) return EnrollmentFrame::tooFar();
  auto recognition = recognizer.recognize(*primary, image);
  if (!recognition) return EnrollmentFrame::face(primary->yaw, primary->pitch, primary->quality, false, {});
  return EnrollmentFrame::face(primary->yaw, primary->pitch, primary->quality,
                               recognition->alignmentTier == AlignmentTier::fivePoint,
                               std::move(recognition->embedding));
}

void EnrolmentCapture::start(const std::optional<std::string>& cameraID) {
  if (running_ || starting_) return;
  starting_ = true;
  problem_.reset();
  changed();
  const std::int64_t generation = startGeneration_;
  if (camera_->permission() == CameraPermission::notDetermined && services_.requestCameraAccess) {
    // The answer is not looked at: a refusal comes back as the camera's own failure.
    services_.requestCameraAccess(
        guard_.guarded([this, generation, cameraID](bool) { proceed(generation, cameraID); }));
    return;
  }
  proceed(generation, cameraID);
}

void EnrolmentCapture::proceed(std::int64_t generation, const std::optional<std::string>& cameraID) {
  // A stop or reset came in while the prompt was up: touch nothing.
  if (generation != startGeneration_) return;
  if (recognizer_) {
    openCamera(generation, cameraID);
    return;
  }
  retireThreads(false);
  using Loaded = std::expected<std::shared_ptr<EnrolmentRecognizer>, FaceModelError>;
  auto run = std::make_shared<Run>();
  auto deliver = guard_.posted(services_.loop, [this, generation, cameraID](Loaded loaded) {
    modelLoaded(generation, cameraID, std::move(loaded));
  });
  run->worker = std::make_unique<Worker>("unlock.models");
  run->worker->post([load = services_.loadRecognizer, deliver, done = run->done] {
    deliver(load ? load() : Loaded(std::unexpected(FaceModelError{FaceModelError::Kind::notFound, "face models"})));
    *done = true;
  });
  threads_.push_back(std::move(run));
}

void EnrolmentCapture::modelLoaded(std::int64_t generation, const std::optional<std::string>& cameraID,
                                   std::expected<std::shared_ptr<EnrolmentRecognizer>, FaceModelError> loaded) {
  // A loaded model is kept even for a start that was stopped meanwhile: the next start reuses it.
  if (loaded) recognizer_ = std::move(*loaded);
  if (generation != startGeneration_) return;
  if (!loaded) {
    fail(generation, loaded.error().message());
    return;
  }
  openCamera(generation, cameraID);
}

void EnrolmentCapture::openCamera(std::int64_t generation, const std::optional<std::string>& cameraID) {
  // The camera opens on its own worker; a camera that cannot be opened, or stops sending readable
  // pictures, ends this run with its sentence.
  camera_->onFailure = guard_.guarded([this, generation](const CameraError& error) {
    EnrolmentCapture& capture = *this;
    if (!capture.running_ || capture.runGeneration_ != generation) return;
    capture.stop();
    capture.fail(generation, error.message());
  });
  auto started = camera_->start(cameraID);
  if (!started) {
    fail(generation, started.error().message());
    return;
  }
  session_ = EnrollmentSession(services_.loop.now(), services_.mode);
  running_ = true;
  runGeneration_ = generation;
  starting_ = false;

  retireThreads(false);
  auto run = std::make_shared<Run>();
  MainLoop& loop = services_.loop;
  // Made here and called only on the main thread, where the capture's end is ordered against it.
  auto handle = guard_.guarded([this, generation](const EnrollmentFrame& analysed, const cv::Mat& image) {
    handleFrame(analysed, image, generation);
  });
  run->worker = std::make_unique<Worker>("unlock.enrol");
  run->worker->post(
      [camera = camera_, recognizer = recognizer_, &loop, handle, done = run->done, stop = run->stop.get_token()] {
        std::optional<std::uint64_t> lastID;
        std::mutex idleLock;
        std::condition_variable_any idle;
        while (!stop.stop_requested()) {
          auto frame = camera->latestFrame();
          if (!frame || frame->id == lastID) {
            std::unique_lock lock(idleLock);
            idle.wait_for(lock, stop, std::chrono::milliseconds(15), [] { return false; });
            continue;
          }
          EnrollmentFrame analysed = frameFor(*recognizer, frame->image);
          if (stop.stop_requested()) break;
          auto handOff = std::make_shared<HandOff>();
          loop.post([handle, handOff, analysed = std::move(analysed), image = frame->image]() mutable {
            handle(analysed, image);
            {
              std::lock_guard lock(handOff->lock);
              handOff->done = true;
            }
            handOff->handled.notify_all();
          });
          {
            // A stop ends the wait at once: the main thread never waits for this thread.
            std::unique_lock lock(handOff->lock);
            handOff->handled.wait(lock, stop, [&] { return handOff->done; });
          }
          lastID = frame->id;
        }
        *done = true;
      });
  loop_ = run;
  threads_.push_back(std::move(run));
  changed();
}

void EnrolmentCapture::fail(std::int64_t generation, std::string message) {
  problem_ = std::move(message);
  if (generation == startGeneration_) starting_ = false;
  changed();
}

void EnrolmentCapture::stop() {
  ++startGeneration_;
  starting_ = false;
  if (loop_) {
    loop_->stop.request_stop();
    loop_.reset();
  }
  camera_->stop();
  running_ = false;
  retireThreads(false);
  changed();
}

void EnrolmentCapture::reset() {
  stop();
  session_ = EnrollmentSession(services_.loop.now(), services_.mode);
  preview_ = cv::Mat();
  problem_.reset();
  changed();
}

void EnrolmentCapture::handleFrame(const EnrollmentFrame& frame, const cv::Mat& image, std::int64_t generation) {
  // A frame of an earlier run, or one that arrives after a stop, never reaches the session.
  if (!running_ || generation != runGeneration_) return;
  preview_ = image;
  EnrollmentSession next = session_;
  next.observe(frame, services_.loop.now());
  const bool poseDone = next.poseIndex() != session_.poseIndex();
  session_ = std::move(next);
  changed();
  if (poseDone && services_.poseCompleted) services_.poseCompleted();
  if (session_.isComplete()) {
    stop();
    if (onComplete_) onComplete_();
  }
}

void EnrolmentCapture::retireThreads(bool all) {
  std::erase_if(threads_, [&](const std::shared_ptr<Run>& run) {
    if (run == loop_ && !all) return false;
    if (all) run->stop.request_stop();
    if (!all && !*run->done) return false;
    run->worker.reset();
    return true;
  });
}

}  // namespace quorvale
