#include "QuorvaleUnlock/app/AppDelegate.h"

namespace quorvale {

void AppDelegate::didFinishLaunching() {
  model_ = services_.makeModel();
  const bool loginItem = services_.loginItemRegistered();
  reason_ = services_.launchReason(loginItem);
  services_.offerMoveIfNeeded();
  services_.updater().start();
  services_.startAccessibilityWatcher();
  model_->refresh();
  model_->platform().windows().observeAppHide();
  model_->startServices();
  openWindowsAfterLaunch(*reason_);
  if (model_->settings().isEnabled && model_->isEnrolled() && model_->hasPassword()) {
    auto& loop = services_.loop();
    loop.schedule(loop.now() + vaultOpeningDelay, 0.05, [model = std::weak_ptr(model_)] {
      if (const auto live = model.lock()) live->openVaultIfReady();
    });
  }
}

UnlockOpening::State AppDelegate::openingState() {
  model_->refresh();
  UnlockOpening::State state;
  state.isReady = model_->isEnrolled() && model_->hasPassword();
  state.welcomeOpen = model_->platform().windows().welcomeShowing();
  state.settingsOpen = model_->platform().windows().settingsVisible();
  return state;
}

void AppDelegate::openWindowsAfterLaunch(LaunchReason reason) {
  const auto window = UnlockOpening::windowAfterLaunch(reason, openingState());
  auto& loop = services_.loop();
  // The steps still to come hold the model weakly: the model holds the loop that holds them, so a strong hold
  // would keep both alive for good once the application ends before they run.
  const std::weak_ptr<UnlockModel> model = model_;
  switch (window) {
    case LaunchWindow::welcome:
      loop.schedule(loop.now() + welcomeDelay, 0.05, [model] {
        const auto live = model.lock();
        if (!live) return;
        auto& windows = live->platform().windows();
        if (windows.welcomeShowing()) return;
        windows.beginWelcome(UnlockOnboardingMode::setUp);
        windows.showWelcome();
      });
      return;
    case LaunchWindow::settings:
      loop.schedule(loop.now() + settingsDelay, 0.05, [model] {
        if (const auto live = model.lock()) live->platform().windows().showSettings();
      });
      return;
    case LaunchWindow::nothing:
      return;
  }
}

bool AppDelegate::shouldHandleReopen() {
  const auto state = openingState();
  auto& windows = model_->platform().windows();
  if (state.welcomeOpen) {
    windows.showWelcome();
  } else if (state.settingsOpen || state.isReady) {
    windows.showSettings();
  } else {
    windows.beginWelcome(UnlockOnboardingMode::setUp);
    windows.showWelcome();
  }
  return false;
}

void AppDelegate::willTerminate() {
  if (terminated_ || !model_) return;
  terminated_ = true;
  model_->lockMonitor().stop();
  if (model_->coordinator()) model_->coordinator()->stop();
  if (model_->autoLocker()) model_->autoLocker()->stop();
  model_->vault().lock();
  services_.releaseCameraClaims();
}

}  // namespace quorvale
