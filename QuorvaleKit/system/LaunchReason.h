#pragma once
// Why the process was started and which first window a launch asks for: the rules over the
// relaunch marker, the autostart argument and the console session's start, and the marker itself.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

class DefaultsStore;

enum class LaunchReason { opened, login, relaunch };

std::string_view rawValue(LaunchReason reason);
std::optional<LaunchReason> launchReasonFromRaw(std::string_view raw);
// Started by the system rather than by the user.
inline bool isAutomatic(LaunchReason reason) { return reason != LaunchReason::opened; }

enum class LaunchWindow { nothing, welcome, settings };

std::string_view rawValue(LaunchWindow window);
std::optional<LaunchWindow> launchWindowFromRaw(std::string_view raw);

namespace LaunchReasons {

inline constexpr Duration relaunchWindow = 120.0;
inline constexpr Duration loginWindow = 90.0;
// A marker this far in the future still counts (clocks of two processes may disagree a little).
inline constexpr Duration markerFutureAllowance = 5.0;
inline constexpr std::string_view relaunchMarkerKey = "quorvale.launch.relaunchMarkedAt";
// The argument the autostart entry passes.
inline constexpr std::string_view loginItemArgument = "--login-item";

// The pure rule, first that holds: a marker between 5 s ahead and less than 120 s ago is a
// relaunch; the autostart argument is a login; a registered login item started less than 90 s
// after the console session began is a login; anything else was opened.
LaunchReason resolve(bool loginItemEvent, std::optional<TimePoint> marker, bool loginItemEnabled,
                     std::optional<TimePoint> sessionStart, TimePoint now);

// Whether the command line carries the autostart argument.
bool isLoginItemLaunch(const std::vector<std::string>& arguments);

// Reads and always deletes the marker (only a date counts), then resolves. sessionStart is
// asked only when needed.
LaunchReason current(bool loginItemEnabled, DefaultsStore& defaults, TimePoint now,
                     const std::vector<std::string>& arguments,
                     const std::function<std::optional<TimePoint>()>& sessionStart);

// Notes that an update is about to relaunch the application (replaces any earlier note).
void markRelaunch(DefaultsStore& defaults, TimePoint now);

}  // namespace LaunchReasons

namespace LaunchWindows {
// Nothing unless the user opened the application and no window shows; then welcome until set up.
LaunchWindow choose(bool isSetUp, bool userOpened, bool windowShowing);
}  // namespace LaunchWindows

// A Boolean switch given on the command line as "-key value": yes, true or 1 in any case is true;
// anything else, or no such pair, is false.
bool launchArgumentFlag(std::string_view key, const std::vector<std::string>& arguments);

}  // namespace quorvale
