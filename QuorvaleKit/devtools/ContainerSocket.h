#pragma once
// Reads the container list straight from the engine's API socket (HTTP over a Unix socket), without the tool.
// Stateless and blocking; bounded by its time limit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/devtools/Containers.h"

namespace quorvale {

struct ContainerSocketScan {
  enum class Outcome { running, notInstalled, stopped, noAnswer };
  Outcome outcome = Outcome::notInstalled;
  std::vector<EngineContainer> containers;  // running
  bool operator==(const ContainerSocketScan&) const = default;
};

namespace ContainerSocket {

// Answers larger than this are refused.
inline constexpr std::size_t kMaxAnswer = 16u << 20;

ContainerSocketScan scan(double timeout);
ContainerSocketScan scan(const std::optional<std::string>& socketPath, double timeout, const EngineHost& host);
// The tool is found, or an application that serves an engine is installed.
bool isEngineInstalled(const EngineHost& host);
// The engine's JSON container list; empty when unusable.
std::vector<EngineContainer> containers(std::string_view json);
// The same, but none when the body is not a JSON list.
std::optional<std::vector<EngineContainer>> parseContainers(std::string_view json);

}  // namespace ContainerSocket

}  // namespace quorvale
