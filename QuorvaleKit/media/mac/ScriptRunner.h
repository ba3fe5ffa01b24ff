#pragma once
// The system's script runner, which only the other platform has; the Linux build leaves this
// folder out. Blocks: call it off the main thread.

#include <optional>
#include <string>

namespace quorvale::Script {
// The trimmed output of a script run by the runner; none when the runner is not there, the
// script fails or its output is not UTF-8.
std::optional<std::string> run(const std::string& script, bool javaScript,
                               const std::string& runner = "/usr/bin/osascript");
}  // namespace quorvale::Script
