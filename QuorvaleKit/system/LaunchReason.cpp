#include "QuorvaleKit/system/LaunchReason.h"

namespace quorvale {

std::string_view rawValue(LaunchReason reason) {
  switch (reason) {
    case LaunchReason::opened:
      return "opened";
    case LaunchReason::login:
      return "login";
    case LaunchReason::relaunch:
      return "relaunch";
  }
  return "opened";
}

std::optional<LaunchReason> launchReasonFromRaw(std::string_view raw) {
  for (auto reason : {LaunchReason::opened, LaunchReason::login, LaunchReason::relaunch}) {
    if (rawValue(reason) == raw) return reason;
  }
  return std::nullopt;
}

std::string_view rawValue(LaunchWindow window) {
  switch (window) {
    case LaunchWindow::nothing:
      return "nothing";
    case LaunchWindow::welcome:
      return "welcome";
    case LaunchWindow::settings:
      return "settings";
  }
  return "nothing";
}

std::optional<LaunchWindow> launchWindowFromRaw(std::string_view raw) {
  for (auto window : {LaunchWindow::nothing, LaunchWindow::welcome, LaunchWindow::settings}) {
    if (rawValue(window) == raw) return window;
  }
  return std::nullopt;
}

}  // namespace quorvale
