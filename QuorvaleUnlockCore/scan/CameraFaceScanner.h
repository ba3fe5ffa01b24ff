#pragma once
// The engine's face-scanning service: starts the camera for a look and reports one observation
// per new frame (the followed face, whom it matches, the liveness verdict) on the main thread.
// Models load once, ahead of the first look when asked; every look gets a fresh liveness analysis.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleUnlockCore/camera/CameraManager.h"
#include "QuorvaleUnlockCore/faces/FaceRecognizer.h"
#include "QuorvaleUnlockCore/liveness/AntiSpoofScoring.h"
#include "QuorvaleUnlockCore/liveness/LivenessFrame.h"
#include "QuorvaleUnlockCore/unlock/UnlockServices.h"

namespace quorvale {

// The detector and the embedder a recognizer is built from.
struct RecognitionModels {
  std::shared_ptr<FaceDetecting> detector;
  std::shared_ptr<FaceEmbedder> embedder;
};

// Judges one look's frames; a fresh one per look. The engine always uses the liveness analyzer
// with every cue; tests of recognition alone put a judge of their own in its place.
using LivenessJudge = std::function<LivenessDecision(const LivenessFrame& frame, const std::optional<Uuid>& subject)>;
using LivenessJudgeFactory = std::function<LivenessJudge(LivenessMode mode)>;
LivenessJudge standardLivenessJudge(LivenessMode mode);

class CameraFaceScanner final : public FaceScanning, public std::enable_shared_from_this<CameraFaceScanner> {
 public:
  using EmbedderLoader = std::function<std::expected<RecognitionModels, FaceModelError>()>;
  using AntiSpoofLoader = std::function<std::expected<std::shared_ptr<AntiSpoofScoring>, RealFaceModelError>()>;

  static std::shared_ptr<CameraFaceScanner> make(std::shared_ptr<CameraManager> camera, EmbedderLoader loadEmbedder,
                                                 AntiSpoofLoader loadAntiSpoof, MainLoop& loop,
                                                 LivenessJudgeFactory judge = standardLivenessJudge);
  ~CameraFaceScanner() override;

  // Loads the missing models in the background; the completion runs on the main thread.
  void preload(std::function<void()> completion = {});
  bool modelsLoaded() const { return recognizer_ && antiSpoof_; }

  std::expected<void, std::string> start(int scanID, const ScanConfiguration& configuration,
                                         ObservationHandler onObservation) override;
  void stop() override;
  bool isRunning() const override { return task_ != nullptr; }

  const std::shared_ptr<CameraManager>& camera() const { return camera_; }

 private:
  struct Task;
  CameraFaceScanner(std::shared_ptr<CameraManager> camera, EmbedderLoader loadEmbedder, AntiSpoofLoader loadAntiSpoof,
                    MainLoop& loop, LivenessJudgeFactory judge);
  void cancelTask();
  static void runScan(const std::shared_ptr<Task>& task);

  std::shared_ptr<CameraManager> camera_;
  EmbedderLoader loadEmbedder_;
  AntiSpoofLoader loadAntiSpoof_;
  MainLoop& loop_;
  LivenessJudgeFactory judge_;
  std::shared_ptr<const FaceRecognizer> recognizer_;
  std::shared_ptr<AntiSpoofScoring> antiSpoof_;
  std::shared_ptr<Task> task_;
  bool preloading_ = false;
  // Every thread this scanner started; finished ones are joined at the next start, the rest
  // when the scanner goes (a cancelled task ends on its own).
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void launch(std::function<void()> work);
  std::vector<Worker> threads_;
};

}  // namespace quorvale
