#include "QuorvaleUnlock/app/LinuxUnlockPlatform.h"

#include <QGuiApplication>
#include <QScreen>

#include "QuorvaleKit/shared/FamilyCameraUse.h"
#include "QuorvaleKit/system/AccessibilityAccess.h"
#include "QuorvaleKit/system/AccessibilityWatcher.h"
#include "QuorvaleUnlock/app/AppIdentity.h"
#include "QuorvaleUnlock/overlay/OverlayScreens.h"
#include "QuorvaleUnlockCore/camera/linux/V4L2CaptureBackend.h"
#include "QuorvaleUnlockCore/session/IdleKeyMonitor.h"
#include "QuorvaleUnlockCore/session/LockMonitor.h"
#include "QuorvaleUnlockCore/session/LockScreenActivityMonitor.h"
#include "QuorvaleUnlockCore/session/SpaceKeyMonitor.h"
#include "QuorvaleUnlockCore/session/linux/LogindSessionUnlock.h"
#include "QuorvaleUnlockCore/session/linux/MutterIdleAlarms.h"
#include "QuorvaleUnlockCore/session/linux/SessionIdleTime.h"
#include "QuorvaleUnlockCore/session/linux/XSyncIdleAlarms.h"
#include "QuorvaleUnlockCore/storage/linux/DeviceOwnerCheck.h"
#include "QuorvaleUnlockCore/storage/linux/LoginKeychainKeyStore.h"
#include "QuorvaleUnlockCore/unlock/FaceModels.h"
#include "QuorvaleUnlockCore/unlock/UnlockCoordinator.h"
#include "QuorvaleUnlockCore/unlock/linux/OpenDirectoryPasswordVerifier.h"

namespace quorvale {

namespace {

class MonitorSource final : public LockEventSource {
 public:
  MonitorSource(std::shared_ptr<SessionSignalReader> session, std::shared_ptr<SessionLockReader> reader)
      : monitor_(std::move(session)), reader_(std::move(reader)) {
    monitor_.onEvent = [this](LockEvent event) {
      // The lock state the coordinator reads while handling the event already knows of it.
      reader_->noteEvent(event);
      if (onEvent) onEvent(event);
    };
  }
  void start() override { monitor_.start(); }
  void stop() override { monitor_.stop(); }
  bool isSleeping() const override { return monitor_.isSleeping(); }

 private:
  LockMonitor monitor_;
  std::shared_ptr<SessionLockReader> reader_;
};

class ScannerService final : public PreloadingScanner {
 public:
  explicit ScannerService(std::shared_ptr<CameraFaceScanner> scanner) : scanner_(std::move(scanner)) {
    // A look that cannot go on (its camera would not open or failed, its models did not load)
    // reaches the coordinator, which set this service's handler.
    scanner_->onFailure = [this](int scanID, const std::string& reason) {
      if (onFailure) onFailure(scanID, reason);
    };
  }
  ~ScannerService() override { scanner_->onFailure = nullptr; }
  ScannerService(const ScannerService&) = delete;
  ScannerService& operator=(const ScannerService&) = delete;
  std::expected<void, std::string> start(int scanID, const ScanConfiguration& configuration,
                                         ObservationHandler onObservation) override {
    return scanner_->start(scanID, configuration, std::move(onObservation));
  }
  void stop() override { scanner_->stop(); }
  bool isRunning() const override { return scanner_->isRunning(); }
  void preload() override { scanner_->preload(); }

 private:
  std::shared_ptr<CameraFaceScanner> scanner_;
};

bool waylandSession() {
  const char* sessionType = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (wayland != nullptr && *wayland != '\0') || (sessionType != nullptr && std::string(sessionType) == "wayland");
}

// GNOME's idle monitor answers on its session bus and sees every key and pointer move.
bool gnomeDesktop() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  if (desktop == nullptr) return false;
  for (const auto& name : QString::fromUtf8(desktop).split(u':')) {
    if (name == QLatin1String("GNOME")) return true;
  }
  return false;
}

// The session's X display name, or $DISPLAY's.
std::string displayName(const std::string& given) {
  if (!given.empty()) return given;
  const char* env = std::getenv("DISPLAY");
  return env ? env : "";
}

}  // namespace

LinuxUnlockPlatform::LinuxUnlockPlatform(LinuxPlatformOptions options) : options_(std::move(options)) {
  if (!options_.windows) options_.windows = std::make_shared<UnlockWindows>();
  if (!options_.passwordAttempts) {
    options_.passwordAttempts =
        std::make_shared<PasswordAttempts>(AppIdentity::appSupportFolder() / "password-attempts.json");
  }
}

LinuxUnlockPlatform::~LinuxUnlockPlatform() = default;

std::shared_ptr<SessionSignalReader> LinuxUnlockPlatform::sessionSignals() {
  if (!options_.sessionSignals) {
    options_.sessionSignals =
        std::make_shared<SessionSignalReader>(options_.systemBus, options_.sessionBus, options_.sessionPath);
  }
  return options_.sessionSignals;
}

std::unique_ptr<LockEventSource> LinuxUnlockPlatform::makeLockMonitor() {
  return std::make_unique<MonitorSource>(sessionSignals(), lockReader());
}

std::shared_ptr<PasswordTyping> LinuxUnlockPlatform::makeLastStep(std::shared_ptr<PasswordTyping> typer,
                                                                  std::shared_ptr<UnlockClock> clock) {
  auto unlocker = std::make_shared<LockScreenUnlocker>(std::make_shared<LogindSessionUnlock>(sessionSignals()),
                                                       std::move(typer), std::move(clock), options_.sessionUnlockBound);
  routeObservation_ = unlocker->observeRoute([this](LockerRoute route) {
    route_ = route;
    routeChanged_.notify();
  });
  return unlocker;
}

bool LinuxUnlockPlatform::sessionLiftsLock() const {
  if (route_ != LockerRoute::unknown) return route_ == LockerRoute::session;
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return desktop != nullptr && desktopLockerObeysSession(desktop);
}

bool LinuxUnlockPlatform::typingAllowed() {
  if (options_.accessibility) return options_.accessibility->isGranted();
  return makeKeystrokeInjector()->hasAccessibility();
}

std::shared_ptr<SessionLockReader> LinuxUnlockPlatform::lockReader() {
  if (!lockReader_) {
    lockReader_ = std::make_shared<SessionLockReader>(options_.systemBus, options_.sessionBus, options_.sessionPath,
                                                      options_.loop.get());
  }
  return lockReader_;
}

std::shared_ptr<VaultKeyStore> LinuxUnlockPlatform::makeKeyStore(const std::string& service,
                                                                 const std::string& account) {
  return std::make_shared<LoginKeychainKeyStore>(service, account);
}

std::shared_ptr<OwnerCheck> LinuxUnlockPlatform::makeOwnerCheck() {
  return std::make_shared<DeviceOwnerCheck>(options_.ownerPrompt, options_.pam, currentUserName(),
                                            options_.passwordAttempts);
}

std::shared_ptr<KeystrokeInjecting> LinuxUnlockPlatform::makeKeystrokeInjector() {
  return makeSessionKeystrokeInjector(options_.x11Display);
}

std::shared_ptr<CaptureBackend> LinuxUnlockPlatform::cameraBackend() {
  if (!backend_) backend_ = options_.camera ? options_.camera : std::make_shared<V4L2CaptureBackend>();
  return backend_;
}

std::shared_ptr<PreloadingScanner> LinuxUnlockPlatform::makeScanner() {
  auto claims = options_.shareCameraClaims ? familyCameraClaims(FamilyCamera::shared()) : nullptr;
  camera_ = CameraManager::make(640, cameraBackend(), std::move(claims), *options_.loop);
  const ModelFolder models = options_.models;
  auto scanner = CameraFaceScanner::make(
      camera_, [models] { return FaceModels::loadRecognition(models); }, FaceModels::antiSpoofLoader(models),
      *options_.loop);
  return std::make_shared<ScannerService>(std::move(scanner));
}

// Where the keyboards cannot be read on GNOME's Wayland, its idle monitor stands in: no /dev/input needed.
bool LinuxUnlockPlatform::idleMonitorForSpace() {
  return waylandSession() && gnomeDesktop() && !SpaceKeyMonitor::hasInputMonitoringAccess(options_.x11Display);
}

std::shared_ptr<SpaceKeyListening> LinuxUnlockPlatform::makeSpaceKeyMonitor() {
  if (idleMonitorForSpace())
    return std::make_shared<IdleKeyMonitor>(std::make_shared<MutterIdleAlarms>(options_.sessionBus));
  return std::shared_ptr<SpaceKeyListening>(SpaceKeyMonitor::forSession(options_.x11Display));
}

std::shared_ptr<ActivityWatching> LinuxUnlockPlatform::makeActivityMonitor() {
  auto idle = std::make_shared<SessionIdleTime>(displayName(options_.x11Display), options_.sessionBus);
  // Xwayland's idle counter sees only its own clients' input: on Wayland GNOME's idle monitor keeps the alarms.
  std::shared_ptr<IdleAlarms> alarms;
  if (waylandSession()) {
    alarms = std::make_shared<MutterIdleAlarms>(options_.sessionBus);
  } else {
    alarms = std::make_shared<XSyncIdleAlarms>(displayName(options_.x11Display));
  }
  return std::make_shared<LockScreenActivityMonitor>(*options_.loop, std::move(alarms), std::move(idle));
}

std::shared_ptr<UnlockClock> LinuxUnlockPlatform::makeClock() {
  if (options_.clock) return options_.clock;
  return std::make_shared<SystemUnlockClock>(options_.loop);
}

std::shared_ptr<LockStateReading> LinuxUnlockPlatform::makeLockState() {
  // The typing backend sees the locker that would take the password, and sees it go.
  std::shared_ptr<KeystrokeInjecting> typing = makeKeystrokeInjector();
  return std::make_shared<WindowServerLockState>(lockReader(), [typing] { return typing->lockerHoldsKeyboard(); });
}

CameraPermission LinuxUnlockPlatform::cameraPermission() { return cameraBackend()->permission(); }

std::vector<std::string> LinuxUnlockPlatform::cameraIDs() {
  std::vector<std::string> ids;
  for (const auto& device : cameraBackend()->devices()) ids.push_back(device.id);
  return ids;
}

std::vector<CameraDevice> LinuxUnlockPlatform::cameraDevices() { return cameraBackend()->devices(); }

bool LinuxUnlockPlatform::hasInputMonitoringAccess() {
  return SpaceKeyMonitor::hasInputMonitoringAccess(options_.x11Display) || idleMonitorForSpace();
}

// A locker that ends the lock when the session asks needs no typing at all.
bool LinuxUnlockPlatform::accessibilityGranted() { return sessionLiftsLock() || typingAllowed(); }

Subscription LinuxUnlockPlatform::observeAccessibility(std::function<void(bool)> observer) {
  auto tell = std::make_shared<std::function<void(bool)>>(std::move(observer));
  auto typing = std::make_shared<Subscription>();
  if (options_.accessibility) {
    *typing = options_.accessibility->observeIsGranted([this, tell](bool) { (*tell)(accessibilityGranted()); });
  }
  auto route = std::make_shared<Subscription>(routeChanged_.add([this, tell] { (*tell)(accessibilityGranted()); }));
  return Subscription([typing, route] {
    typing->cancel();
    route->cancel();
  });
}

bool LinuxUnlockPlatform::onBuiltInDisplay() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  const QScreen* screen = app ? QGuiApplication::primaryScreen() : nullptr;
  if (!screen) return true;
  return isBuiltInDisplay(*screen);
}

std::shared_ptr<MacPasswordVerifying> LinuxUnlockPlatform::makePasswordVerifier() {
  return std::make_shared<OpenDirectoryPasswordVerifier>(currentUserName(), options_.pam, options_.passwordAttempts);
}

// Saving a face runs on the main thread: the stamp comes from what the loader checks the embedder
// against, not from building its network there.
std::expected<EmbedderStamp, std::string> LinuxUnlockPlatform::embedderStamp() {
  const std::string_view name = FaceModels::embedderNames.front();
  const auto dimension = FaceModels::embedderDimension(name);
  if (!dimension) return std::unexpected("The face model isn\u2019t known: " + std::string(name));
  return EmbedderStamp{std::string(FaceModels::embedderIdentifier(name)), *dimension};
}

std::string LinuxUnlockPlatform::embedderIdentifier() {
  return std::string(FaceModels::embedderIdentifier(FaceModels::embedderNames.front()));
}

void LinuxUnlockPlatform::openAccessibilitySettings() {
  if (options_.accessibility) options_.accessibility->startWatching();
  AccessibilityAccess::requestAccess();
  AccessibilityAccess::openSystemSettings();
}

}  // namespace quorvale
