#pragma once
// The engine's face-scanning service: starts the camera for a look and reports one observation
// per new frame (the followed face, whom the look has recognised, the liveness verdict) on the main thread.
// Models load once, on the scanner's worker, ahead of the first look when asked; every look gets
// a fresh liveness analysis.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleUnlockCore/camera/CameraManager.h"
#include "QuorvaleUnlockCore/faces/FaceRecognizer.h"
#include "QuorvaleUnlockCore/liveness/AntiSpoofScoring.h"
#include "QuorvaleUnlockCore/liveness/LivenessFrame.h"
#include "QuorvaleUnlockCore/scan/ScanLook.h"
#include "QuorvaleUnlockCore/unlock/UnlockServices.h"

namespace quorvale {

// The detector and the embedder a recognizer is built from.
struct RecognitionModels {
  std::shared_ptr<FaceDetecting> detector;
  std::shared_ptr<FaceEmbedder> embedder;
};

using LivenessJudgeFactory = std::function<LivenessJudge(LivenessMode mode)>;
LivenessJudge standardLivenessJudge(LivenessMode mode);

class CameraFaceScanner final : public FaceScanning {
 public:
  using EmbedderLoader = std::function<std::expected<RecognitionModels, FaceModelError>()>;
  using AntiSpoofLoader = std::function<std::expected<std::shared_ptr<AntiSpoofScoring>, RealFaceModelError>()>;

  static std::shared_ptr<CameraFaceScanner> make(std::shared_ptr<CameraManager> camera, EmbedderLoader loadEmbedder,
                                                 AntiSpoofLoader loadAntiSpoof, MainLoop& loop,
                                                 LivenessJudgeFactory judge = standardLivenessJudge);
  ~CameraFaceScanner() override;

  // The first load failure's sentence, or success.
  using PreloadCompletion = std::function<void(const std::expected<void, std::string>&)>;

  // Loads the missing models on the worker; the completion runs on the main thread. While a
  // preload runs, another completes at once with success: the first one reports the outcome.
  void preload(PreloadCompletion completion = {});
  bool modelsLoaded() const { return modelsLoaded_; }

  std::expected<void, std::string> start(int scanID, const ScanConfiguration& configuration,
                                         ObservationHandler onObservation) override;
  void stop() override;
  bool isRunning() const override { return task_ != nullptr; }

  const std::shared_ptr<CameraManager>& camera() const { return camera_; }

 private:
  struct Task;
  struct Models;
  CameraFaceScanner(std::shared_ptr<CameraManager> camera, EmbedderLoader loadEmbedder, AntiSpoofLoader loadAntiSpoof,
                    MainLoop& loop, LivenessJudgeFactory judge);
  void cancelTask();
  // On the worker: loads what is missing, then posts `loaded` to the main loop once both are in.
  std::expected<void, std::string> loadModels(const std::function<void()>& loaded);
  static void runScan(const std::shared_ptr<Task>& task, const Models& models);

  std::shared_ptr<CameraManager> camera_;
  EmbedderLoader loadEmbedder_;
  AntiSpoofLoader loadAntiSpoof_;
  MainLoop& loop_;
  LivenessJudgeFactory judge_;
  // Read and written only on the worker.
  std::unique_ptr<Models> models_;
  // Main thread only.
  bool modelsLoaded_ = false;
  std::shared_ptr<Task> task_;
  bool preloading_ = false;
  LifetimeGuard guard_;
  // Runs the preloads and the looks, one at a time; a cancelled look ends on its own. Declared
  // last: it goes first, so no task outlives what it uses.
  Worker worker_{"unlock.scan"};
};

}  // namespace quorvale
