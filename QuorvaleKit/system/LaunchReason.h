#pragma once
// Why the process was started and which first window a launch asks for. Values only;
// deciding the reason at launch belongs to the launch services.

#include <optional>
#include <string_view>

namespace quorvale {

enum class LaunchReason { opened, login, relaunch };

std::string_view rawValue(LaunchReason reason);
std::optional<LaunchReason> launchReasonFromRaw(std::string_view raw);
// Started by the system rather than by the user.
inline bool isAutomatic(LaunchReason reason) { return reason != LaunchReason::opened; }

enum class LaunchWindow { nothing, welcome, settings };

std::string_view rawValue(LaunchWindow window);
std::optional<LaunchWindow> launchWindowFromRaw(std::string_view raw);

}  // namespace quorvale
