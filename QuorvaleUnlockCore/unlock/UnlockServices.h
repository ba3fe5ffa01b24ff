#pragma once
// The services the engine's coordinator calls, each small enough that a pretend one can
// stand in for it in tests, and the facts the application reports before every event.
// All calls and callbacks are on the main thread, except PasswordTyping's stillLocked.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleUnlockCore/faces/FaceIdentity.h"
#include "QuorvaleUnlockCore/faces/MatchThresholds.h"
#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"
#include "QuorvaleUnlockCore/session/LockEvent.h"
#include "QuorvaleUnlockCore/unlock/UnlockMachine.h"

namespace quorvale {

struct ScanConfiguration {
  std::optional<std::string> cameraID;  // none: the default camera
  std::vector<FaceIdentity> identities;
  MatchStrictness strictness = MatchStrictness::standard;  // read as the embedder's own threshold
  LivenessMode livenessMode = LivenessMode::standard;
};

struct UnlockReadiness {
  bool isEnabled = false;
  UnlockTriggerSet triggers;
  bool showsUI = true;
  Duration scanDuration = 5.0;
  bool vaultUnlocked = false;
  bool passwordSaved = false;
  bool accessibilityTrusted = false;
  bool spaceKeyAccess = false;
  ScanConfiguration scan;
  // The face model in use; the matcher skips faces saved by any other. None: every face counts.
  std::optional<std::string> faceModel;

  // An identity counts when it is switched on, has at least one sample and the matcher compares it.
  bool hasFace() const {
    for (const auto& identity : scan.identities) {
      if (identity.isEnabled && !identity.samples.empty() && !(faceModel && identity.isFromAnotherModel(*faceModel)))
        return true;
    }
    return false;
  }
};

class UnlockPresenting {
 public:
  virtual ~UnlockPresenting() = default;
  virtual void present(const OverlayPhase& phase) = 0;
  std::function<void()> onActivate;
};

class FaceScanning {
 public:
  using ObservationHandler = std::function<void(int scanID, const ScanObservation&)>;
  using FailureHandler = std::function<void(int scanID, const std::string& reason)>;
  virtual ~FaceScanning() = default;
  // On failure the error is the user-facing description of why the camera could not start.
  virtual std::expected<void, std::string> start(int scanID, const ScanConfiguration& configuration,
                                                 ObservationHandler onObservation) = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;

  // Called on the main thread when a started look cannot go on (its camera failed or its models
  // did not load), with the sentence to show.
  FailureHandler onFailure;
};

class PasswordTyping {
 public:
  virtual ~PasswordTyping() = default;
  // stillLocked may be asked from the typer's own thread; completion comes on the main thread.
  virtual void type(std::function<bool()> stillLocked, std::function<void(TypingOutcome)> completion) = 0;
};

class UnlockTimerToken {
 public:
  virtual ~UnlockTimerToken() = default;
  virtual void cancel() = 0;
};

class UnlockClock {
 public:
  virtual ~UnlockClock() = default;
  virtual TimePoint now() const = 0;
  virtual std::shared_ptr<UnlockTimerToken> schedule(TimePoint at, std::function<void()> action) = 0;
};

}  // namespace quorvale
