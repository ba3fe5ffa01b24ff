#pragma once
// The model's platform on a Linux desktop session: logind and the screen saver over D-Bus, the
// Secret Service keyring, PAM, XTest or uinput typing, XInput2 or evdev for Space, V4L2 cameras
// and the face models from the installed resource folder.

#include <QDBusConnection>
#include <filesystem>
#include <memory>
#include <string>

#include "QuorvaleUnlock/app/UnlockPlatform.h"
#include "QuorvaleUnlockCore/models/ModelManifest.h"
#include "QuorvaleUnlockCore/scan/CameraFaceScanner.h"
#include "QuorvaleUnlockCore/storage/OwnerPrompt.h"
#include "QuorvaleUnlockCore/storage/PasswordAttempts.h"
#include "QuorvaleUnlockCore/storage/linux/PamAuthentication.h"
#include "QuorvaleUnlockCore/unlock/LockScreenUnlocker.h"

namespace quorvale {

class AccessibilityWatcher;
class SessionLockReader;
class SessionSignalReader;

struct LinuxPlatformOptions {
  QDBusConnection systemBus{QString()};
  QDBusConnection sessionBus{QString()};
  std::string x11Display;  // empty: $DISPLAY
  QString sessionPath;     // this process's logind session; empty: each part asks logind
  // The session's signals as the kit reads them, observed by the lock monitor; none: a reader of its own.
  std::shared_ptr<SessionSignalReader> sessionSignals;
  ModelFolder models;
  std::shared_ptr<OwnerPrompt> ownerPrompt;
  PamService pam;
  // The wait after repeated wrong passwords, shared by the owner check and the password check;
  // none: kept in the application's support folder.
  std::shared_ptr<PasswordAttempts> passwordAttempts;
  std::shared_ptr<MainLoop> loop;
  std::shared_ptr<UnlockWindows> windows;
  std::shared_ptr<LoginItem> loginItem;
  AccessibilityWatcher* accessibility = nullptr;  // none: always trusted answers come from the session check
  // Tests only: the camera the scanner looks through (none: the V4L2 cameras) and the
  // engine's clock (none: the real one on the loop). Claims go to the maker's shared document
  // unless turned off.
  std::shared_ptr<CaptureBackend> camera;
  bool cameraIsRecording = false;  // `camera` plays a recording the user named (--camera)
  std::shared_ptr<UnlockClock> clock;
  bool shareCameraClaims = true;
  // How long the locker has to end the lock once the session asks, before the password is typed.
  Duration sessionUnlockBound = LockScreenUnlocker::defaultBound;
};

class LinuxUnlockPlatform final : public UnlockPlatform {
 public:
  explicit LinuxUnlockPlatform(LinuxPlatformOptions options);
  ~LinuxUnlockPlatform() override;

  std::unique_ptr<LockEventSource> makeLockMonitor() override;
  std::shared_ptr<VaultKeyStore> makeKeyStore(const std::string& service, const std::string& account) override;
  std::shared_ptr<OwnerCheck> makeOwnerCheck() override;
  std::shared_ptr<KeystrokeInjecting> makeKeystrokeInjector() override;
  std::shared_ptr<PreloadingScanner> makeScanner() override;
  std::shared_ptr<UnlockPresenting> makePresenter() override { return nullptr; }
  // Linux lockers cover the whole screen: nothing of ours can show above them.
  bool showsAtLockScreen() override { return false; }
  std::shared_ptr<SpaceKeyListening> makeSpaceKeyMonitor() override;
  std::shared_ptr<ActivityWatching> makeActivityMonitor() override;
  std::shared_ptr<UnlockClock> makeClock() override;
  std::shared_ptr<LockStateReading> makeLockState() override;
  std::shared_ptr<PasswordTyping> makeLastStep(std::shared_ptr<PasswordTyping> typer,
                                               std::shared_ptr<UnlockClock> clock) override;
  CameraPermission cameraPermission() override;
  std::vector<std::string> cameraIDs() override;
  std::vector<CameraDevice> cameraDevices() override;
  bool hasInputMonitoringAccess() override;
  bool accessibilityGranted() override;
  Subscription observeAccessibility(std::function<void(bool)> observer) override;
  bool onBuiltInDisplay() override;
  std::shared_ptr<MacPasswordVerifying> makePasswordVerifier() override;
  std::expected<EmbedderStamp, std::string> embedderStamp() override;
  std::string embedderIdentifier() override;
  LoginItem& loginItem() override { return *options_.loginItem; }
  bool cameraIsRecording() const override { return options_.cameraIsRecording; }
  UnlockWindows& windows() override { return *options_.windows; }
  void openAccessibilitySettings() override;

  // How this session's lock screen is lifted, as far as the unlocks so far tell.
  LockerRoute lockerRoute() const { return route_; }
  // Whether the lock screen ends the lock when the session asks: known from an unlock, else presumed
  // from the desktop.
  bool sessionLiftsLock() const;
  // Whether typing into the lock screen is possible here (XTest on X11, a writable uinput elsewhere).
  bool typingAllowed();
  // Whether GNOME's idle monitor stands in for the Space key (Wayland, no keyboard readable).
  bool idleMonitorForSpace();

 private:
  std::shared_ptr<CaptureBackend> cameraBackend();

  LinuxPlatformOptions options_;
  std::shared_ptr<CaptureBackend> backend_;
  std::shared_ptr<CameraManager> camera_;
  // Shared by the lock monitor, whose events it takes at once, and the lock state read from it.
  std::shared_ptr<SessionLockReader> lockReader();
  std::shared_ptr<SessionLockReader> lockReader_;
  // The session's signals, shared by the lock monitor and the session's unlock.
  std::shared_ptr<SessionSignalReader> sessionSignals();
  LockerRoute route_ = LockerRoute::unknown;
  ObserverList<> routeChanged_;
  Subscription routeObservation_;
};

}  // namespace quorvale
