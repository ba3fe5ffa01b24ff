#pragma once
// The camera loop of the face enrolment: on Start it loads the face models (off the main thread,
// once per process), opens its own camera at a working size of 640 and turns every new camera
// picture into one enrolment frame on a worker thread, handing it to the nine-pose session on the
// main thread. The worker waits for each hand-off, so frames reach the session one at a time and
// in camera order; a stop ends the worker at once and never waits for it.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleUnlock/onboarding/WelcomeServices.h"
#include "QuorvaleUnlockCore/faces/FaceRecognizer.h"
#include "QuorvaleUnlockCore/models/ModelManifest.h"
#include "QuorvaleUnlockCore/scan/CameraFaceScanner.h"

namespace quorvale {

// The face work for one picture. Called on the capture's worker thread.
class EnrolmentRecognizer {
 public:
  virtual ~EnrolmentRecognizer() = default;
  virtual std::expected<std::vector<DetectedFace>, FaceModelError> detect(const cv::Mat& image) = 0;
  // Aligns the face to the embedder's crop and embeds it.
  virtual std::expected<FaceRecognition, FaceRecognizerFailure> recognize(const DetectedFace& face,
                                                                          const cv::Mat& image) = 0;
};

class EnrolmentCapture final : public WelcomeCapture {
 public:
  static constexpr double workingLongEdge = 640;
  static constexpr double minimumFaceWidth = 0.18;
  // A face narrower than this share of the picture is asked to come closer.
  static constexpr double tooFarWidth = 0.2;
  static constexpr Duration idlePoll = 0.015;

  using RecognizerLoader = std::function<std::expected<std::shared_ptr<EnrolmentRecognizer>, FaceModelError>()>;

  struct Services {
    MainLoop& loop;
    std::shared_ptr<CaptureBackend> cameraBackend;
    std::shared_ptr<CameraClaims> cameraClaims;  // may be null
    // Runs on a thread of its own.
    RecognizerLoader loadRecognizer;
    // Asks for the camera while the permission is undecided; none where the system never asks.
    std::function<void(std::function<void(bool)>)> requestCameraAccess;
    // Each completed pose (the alignment tick where the hardware has one).
    std::function<void()> poseCompleted;
    // A recording stands in for the camera: its enrolment takes the poses it shows.
    EnrollmentMode mode = EnrollmentMode::guided;
  };

  explicit EnrolmentCapture(Services services);
  ~EnrolmentCapture() override;
  EnrolmentCapture(const EnrolmentCapture&) = delete;
  EnrolmentCapture& operator=(const EnrolmentCapture&) = delete;

  bool running() const { return running_; }
  EnrollmentMode mode() const { return services_.mode; }
  bool starting() const { return starting_; }
  // The picture of the last frame handled while running (working size, not mirrored).
  const cv::Mat& preview() const { return preview_; }
  const EnrollmentSession& session() const override { return session_; }
  const std::optional<std::string>& problem() const { return problem_; }
  CameraManager& camera() { return *camera_; }
  Subscription observe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

  void start(const std::optional<std::string>& cameraID);
  void stop() override;
  void reset() override;
  void setOnComplete(std::function<void()> callback) override { onComplete_ = std::move(callback); }

  // What the session is told about one picture.
  static EnrollmentFrame frameFor(EnrolmentRecognizer& recognizer, const cv::Mat& image);
  // The engine's recognition models, wrapped for the capture.
  static std::shared_ptr<EnrolmentRecognizer> recognizerOver(RecognitionModels models);
  // Loads the recognition models from a model folder.
  static RecognizerLoader loaderFrom(ModelFolder folder);

 private:
  struct Run;
  void changed() const { observers_.notify(); }
  void proceed(std::int64_t generation, const std::optional<std::string>& cameraID);
  void modelLoaded(std::int64_t generation, const std::optional<std::string>& cameraID,
                   std::expected<std::shared_ptr<EnrolmentRecognizer>, FaceModelError> loaded);
  void openCamera(std::int64_t generation, const std::optional<std::string>& cameraID);
  void fail(std::int64_t generation, std::string message);
  void handleFrame(const EnrollmentFrame& frame, const cv::Mat& image, std::int64_t generation);
  void retireThreads(bool all);

  Services services_;
  std::shared_ptr<CameraManager> camera_;
  bool running_ = false;
  bool starting_ = false;
  cv::Mat preview_;
  EnrollmentSession session_;
  std::optional<std::string> problem_;
  std::function<void()> onComplete_;
  std::shared_ptr<EnrolmentRecognizer> recognizer_;
  std::int64_t startGeneration_ = 0;
  std::int64_t runGeneration_ = -1;
  std::shared_ptr<Run> loop_;
  // Threads told to end; joined once they have, and all of them when the capture goes.
  std::vector<std::shared_ptr<Run>> threads_;
  ObserverList<> observers_;
  LifetimeGuard guard_;
};

}  // namespace quorvale
