#pragma once
// A snapshot of the machine's power sources in one shape for every reader: each source is a
// dictionary of named facts ("Type", "Current Capacity", "Is Charging" …) whose values are
// flags, integers or texts, as the battery readers expect them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvale {

using PowerValue = std::variant<bool, std::int64_t, std::string>;
using PowerSourceDescription = std::map<std::string, PowerValue>;

struct PowerSourcesSnapshot {
  // "AC Power" or "Battery Power"; none when nothing says.
  std::optional<std::string> providingType;
  // In the system's order; a source without a readable description is none.
  std::vector<std::optional<PowerSourceDescription>> sources;
  // The connected adapter's facts ("Watts"), when known.
  std::optional<PowerSourceDescription> adapterDetails;
};

namespace powerValue {
std::optional<bool> flag(const PowerSourceDescription& d, const std::string& key);
std::optional<std::int64_t> integer(const PowerSourceDescription& d, const std::string& key);
std::optional<std::string> text(const PowerSourceDescription& d, const std::string& key);
}  // namespace powerValue

}  // namespace quorvale
