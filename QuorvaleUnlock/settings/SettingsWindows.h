#pragma once
// The application's windows as the model and the delegate reach them: the settings window here,
// the welcome window through the one it wraps.

#include <memory>

#include "QuorvaleUnlock/app/UnlockPlatform.h"
#include "QuorvaleUnlock/settings/ModelSettingsSource.h"
#include "QuorvaleUnlock/settings/SettingsWindowController.h"

namespace quorvale {

class SettingsWindows final : public UnlockWindows {
 public:
  // `welcome`: the welcome window's side (none: nothing opens it).
  explicit SettingsWindows(std::shared_ptr<UnlockWindows> welcome = nullptr) : welcome_(std::move(welcome)) {}

  // Builds the settings window's source and controller over the model, once it exists.
  void attach(ModelSettingsSource::Services source, SettingsWindowController::Services controller);
  SettingsWindowController* controller() const { return controller_.get(); }
  // Closes the window and lets go of the model (which holds these windows in turn).
  void detach() {
    controller_.reset();
    source_.reset();
  }

  bool welcomeShowing() const override { return welcome_ && welcome_->welcomeShowing(); }
  bool settingsVisible() const override { return controller_ && controller_->isVisible(); }
  void beginWelcome(UnlockOnboardingMode mode) override {
    if (welcome_) welcome_->beginWelcome(mode);
  }
  void showWelcome() override {
    if (welcome_) welcome_->showWelcome();
  }
  void showSettings() override {
    if (controller_) controller_->show();
  }
  void observeAppHide() override {
    if (welcome_) welcome_->observeAppHide();
  }

 private:
  std::shared_ptr<UnlockWindows> welcome_;
  std::unique_ptr<ModelSettingsSource> source_;
  std::unique_ptr<SettingsWindowController> controller_;
};

}  // namespace quorvale
