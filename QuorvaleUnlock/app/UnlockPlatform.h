#pragma once
// What the application's model builds the engine from and asks the system: the session's lock
// signals, the keyring, the owner check, typing, the camera, the windows and the login item.
// The application hands in the Linux one; tests hand in pretend parts.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleUnlockCore/camera/CameraManager.h"
#include "QuorvaleUnlockCore/session/KeystrokeInjector.h"
#include "QuorvaleUnlockCore/storage/Vault.h"
#include "QuorvaleUnlockCore/unlock/PasswordCheck.h"
#include "QuorvaleUnlockCore/unlock/UnlockOnboardingFlow.h"
#include "QuorvaleUnlockCore/unlock/UnlockServices.h"
#include "QuorvaleUnlockCore/unlock/UnlockTriggerPolicy.h"

namespace quorvale {

// The session's lock, unlock, sleep and wake events (the lock monitor in the application).
class LockEventSource {
 public:
  virtual ~LockEventSource() = default;
  std::function<void(LockEvent)> onEvent;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool isSleeping() const = 0;
};

// The camera face scanner as the model uses it: a scanner whose models can load ahead.
class PreloadingScanner : public FaceScanning {
 public:
  virtual void preload() = 0;
};

// The onboarding and settings windows as the model and the delegate reach them. Until those
// windows exist the application uses this one, which opens nothing.
class UnlockWindows {
 public:
  virtual ~UnlockWindows() = default;
  virtual bool welcomeShowing() const { return false; }
  virtual bool settingsVisible() const { return false; }
  virtual void beginWelcome(UnlockOnboardingMode) {}
  virtual void showWelcome() {}
  virtual void showSettings() {}
  virtual void observeAppHide() {}
};

// The XDG autostart entry that starts the application at login.
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // The entry exists and is not hidden.
  virtual bool isRegistered() const = 0;
  // On failure, the sentence to show.
  virtual std::expected<void, std::string> setRegistered(bool registered) = 0;
};

// What a saved face is stamped with: the embedder's own model identifier and dimension, so a
// face is only ever compared with embeddings of the same model.
struct EmbedderStamp {
  std::string modelIdentifier;
  std::int64_t dimension = 0;
  friend bool operator==(const EmbedderStamp&, const EmbedderStamp&) = default;
};

class UnlockPlatform {
 public:
  virtual ~UnlockPlatform() = default;

  // Made when the model is made.
  virtual std::unique_ptr<LockEventSource> makeLockMonitor() = 0;
  virtual std::shared_ptr<VaultKeyStore> makeKeyStore(const std::string& service, const std::string& account) = 0;
  virtual std::shared_ptr<OwnerCheck> makeOwnerCheck() = 0;
  virtual std::shared_ptr<KeystrokeInjecting> makeKeystrokeInjector() = 0;

  // Made when the engine starts, in the order the model asks for them.
  virtual std::shared_ptr<PreloadingScanner> makeScanner() = 0;
  virtual std::shared_ptr<UnlockPresenting> makePresenter() = 0;  // may be null: nothing is shown
  // Whether anything can show at the lock screen at all; where not, no setting offers it.
  virtual bool showsAtLockScreen() { return true; }
  virtual std::shared_ptr<SpaceKeyListening> makeSpaceKeyMonitor() = 0;
  virtual std::shared_ptr<ActivityWatching> makeActivityMonitor() = 0;
  virtual std::shared_ptr<UnlockClock> makeClock() = 0;
  virtual std::shared_ptr<LockStateReading> makeLockState() = 0;
  // The unlock's last step around the password typer; where the session can lift the lock itself, it
  // is asked first. Made once, after the clock.
  virtual std::shared_ptr<PasswordTyping> makeLastStep(std::shared_ptr<PasswordTyping> typer,
                                                       std::shared_ptr<UnlockClock>) {
    return typer;
  }

  // Facts, read afresh on every call.
  virtual CameraPermission cameraPermission() = 0;
  virtual std::vector<std::string> cameraIDs() = 0;
  // The cameras with the names the system gives them, in its order.
  virtual std::vector<CameraDevice> cameraDevices() {
    std::vector<CameraDevice> devices;
    for (auto& id : cameraIDs()) devices.push_back({id, id});
    return devices;
  }
  virtual bool hasInputMonitoringAccess() = 0;
  virtual bool accessibilityGranted() = 0;
  // Each new trust value (not the current one), on the main thread.
  virtual Subscription observeAccessibility(std::function<void(bool)> observer) = 0;
  virtual bool onBuiltInDisplay() = 0;

  // Checks a password against the user's account; may run on any thread.
  virtual std::shared_ptr<MacPasswordVerifying> makePasswordVerifier() = 0;
  // The face-embedding model's stamp, or why the model could not be read.
  virtual std::expected<EmbedderStamp, std::string> embedderStamp() = 0;
  // The identifier the stamp will carry, known without loading the model.
  virtual std::string embedderIdentifier() = 0;
  virtual LoginItem& loginItem() = 0;
  virtual UnlockWindows& windows() = 0;
  // A recording (--camera) stands in for every camera: the owner is told wherever the camera shows.
  virtual bool cameraIsRecording() const { return false; }

  // The status line's fixes.
  virtual void requestCameraAccess() {}
  virtual void openCameraSettings() {}
  virtual void openAccessibilitySettings() {}
};

}  // namespace quorvale
