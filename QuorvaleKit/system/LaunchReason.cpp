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

#include <algorithm>
#include <cctype>

#include "QuorvaleKit/foundation/DefaultsStore.h"

namespace quorvale {

namespace LaunchReasons {

LaunchReason resolve(bool loginItemEvent, std::optional<TimePoint> marker, bool loginItemEnabled,
                     std::optional<TimePoint> sessionStart, TimePoint now) {
  if (marker) {
    const Duration age = now - *marker;
    if (age >= -markerFutureAllowance && age < relaunchWindow) return LaunchReason::relaunch;
  }
  if (loginItemEvent) return LaunchReason::login;
  if (loginItemEnabled && sessionStart) {
    const Duration since = now - *sessionStart;
    if (since >= 0 && since < loginWindow) return LaunchReason::login;
  }
  return LaunchReason::opened;
}

bool isLoginItemLaunch(const std::vector<std::string>& arguments) {
  // The first argument is the program itself.
  return arguments.size() > 1 &&
         std::find(arguments.begin() + 1, arguments.end(), loginItemArgument) != arguments.end();
}

LaunchReason current(bool loginItemEnabled, DefaultsStore& defaults, TimePoint now,
                     const std::vector<std::string>& arguments,
                     const std::function<std::optional<TimePoint>()>& sessionStart) {
  const std::optional<TimePoint> marker = defaults.date(relaunchMarkerKey);
  // Deleted on every launch so that one marker counts for one start at most.
  (void)defaults.remove(relaunchMarkerKey);
  const bool loginEvent = isLoginItemLaunch(arguments);
  std::optional<TimePoint> start;
  if (loginItemEnabled && sessionStart) start = sessionStart();
  return resolve(loginEvent, marker, loginItemEnabled, start, now);
}

void markRelaunch(DefaultsStore& defaults, TimePoint now) { (void)defaults.setDate(relaunchMarkerKey, now); }

}  // namespace LaunchReasons

namespace LaunchWindows {
LaunchWindow choose(bool isSetUp, bool userOpened, bool windowShowing) {
  if (!userOpened || windowShowing) return LaunchWindow::nothing;
  return isSetUp ? LaunchWindow::settings : LaunchWindow::welcome;
}
}  // namespace LaunchWindows

bool launchArgumentFlag(std::string_view key, const std::vector<std::string>& arguments) {
  if (key.empty()) return false;
  const std::string flag = "-" + std::string(key);
  // The last pair wins, as a later argument overrides an earlier one.
  std::optional<std::string> value;
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == flag) value = arguments[i + 1];
  }
  if (!value) return false;
  std::string lower = *value;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "yes" || lower == "true" || lower == "1";
}

}  // namespace quorvale
