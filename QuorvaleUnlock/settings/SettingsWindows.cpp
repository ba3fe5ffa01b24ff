#include "QuorvaleUnlock/settings/SettingsWindows.h"

namespace quorvale {

void SettingsWindows::attach(ModelSettingsSource::Services source, SettingsWindowController::Services controller) {
  source_ = std::make_unique<ModelSettingsSource>(std::move(source));
  controller.source = source_.get();
  if (!controller.welcomeOpen) controller.welcomeOpen = [this] { return welcomeShowing(); };
  controller_ = std::make_unique<SettingsWindowController>(std::move(controller));
}

}  // namespace quorvale
