#pragma once
// The player scripts: the texts the players' scripting would be asked with, and the reading of
// their replies. The desktop has no such scripting and no runner for it, so
// permission is never known; the texts and readers stand for what there is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/media/NowPlayingSource.h"

namespace quorvale {

namespace Script {
// The text as a string literal of the scripting language, quotes included.
std::string appleScriptLiteral(std::string_view text);
}  // namespace Script

namespace Automation {
// A body that only talks to the application while it runs, and waits at most `timeout` seconds
// for each of its answers.
std::string automationScript(std::string_view bundleID, std::int64_t timeout, std::string_view body);
// Whether this program may script the application: never known on this desktop.
std::optional<bool> automationPermission(std::string_view bundleID);
}  // namespace Automation

namespace PlayerScripts {
// The whole script that asks one player what it plays.
std::string playerScript(std::string_view bundleID);
// The source a player's five-field reply describes; none for no reply or a malformed one.
std::optional<NowPlayingSource> readReply(std::string_view bundleID, const std::optional<std::string>& reply,
                                          std::optional<std::string> appName, TimePoint now);
}  // namespace PlayerScripts

}  // namespace quorvale
