#pragma once
// The application's launch, reopen and shut-down sequences around the engine model. The system
// calls it goes through (login item, move offer, updater, typing-access watcher, windows, camera
// claims) sit behind AppServices so a test can watch the order.

#include <functional>
#include <memory>

#include "QuorvaleKit/system/LaunchReason.h"
#include "QuorvaleUnlock/app/UnlockModel.h"

namespace quorvale {

// What the delegate asks of the software updater. This build has no update feed or signing key,
// so the default never updates.
class AppUpdater {
 public:
  virtual ~AppUpdater() = default;
  virtual bool canUpdate() const { return false; }
  virtual void start() {}
};

class AppServices {
 public:
  virtual ~AppServices() = default;
  // Made once, at the first step of launching.
  virtual std::shared_ptr<UnlockModel> makeModel() = 0;
  virtual bool loginItemRegistered() = 0;
  // Reads and clears the relaunch marker.
  virtual LaunchReason launchReason(bool loginItemEnabled) = 0;
  // Returns only when the program goes on running from where it is.
  virtual void offerMoveIfNeeded() = 0;
  virtual AppUpdater& updater() = 0;
  virtual void startAccessibilityWatcher() = 0;
  virtual void releaseCameraClaims() = 0;
  virtual MainLoop& loop() = 0;
};

class AppDelegate {
 public:
  static constexpr Duration welcomeDelay = 0.6;
  static constexpr Duration settingsDelay = 0.4;
  static constexpr Duration vaultOpeningDelay = 2.0;

  explicit AppDelegate(AppServices& services) : services_(services) {}

  void didFinishLaunching();
  // The desktop asked to reopen the running application (a second launch); answers false.
  bool shouldHandleReopen();
  bool shouldTerminateAfterLastWindowClosed() const { return false; }
  void willTerminate();

  UnlockOpening::State openingState();
  void openWindowsAfterLaunch(LaunchReason reason);

  const std::shared_ptr<UnlockModel>& model() const { return model_; }
  std::optional<LaunchReason> launchReason() const { return reason_; }

 private:
  AppServices& services_;
  std::shared_ptr<UnlockModel> model_;
  std::optional<LaunchReason> reason_;
  bool terminated_ = false;
};

}  // namespace quorvale
