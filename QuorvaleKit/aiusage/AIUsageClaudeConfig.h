#pragma once
// What Claude Code keeps in the home folder (its plan and the usage it caches in ".claude.json", the
// status-line command in ".claude/settings.json") and what the status-line bridge leaves in the dock
// folder, as the monitor's values. Stateless reads; anything missing or malformed becomes absent.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaleKit/aiusage/AIUsageModel.h"

namespace quorvale {

namespace AIUsageClaudeConfig {

struct Result {
  std::optional<std::string> plan;
  std::optional<AIUsageReport> cache;
  bool operator==(const Result&) const = default;
};

bool isClaudeInstalled(const std::filesystem::path& home);
// None when the file cannot be read or is empty.
std::optional<Result> readClaudeConfig(const std::filesystem::path& home);
Result parseClaudeConfig(std::string_view bytes);
std::optional<std::string> claudePlanName(const std::optional<std::string>& organizationType,
                                          const std::optional<std::string>& rateLimitTier);
std::optional<AIUsageReport> parseCachedUsage(const nlohmann::json& object);

}  // namespace AIUsageClaudeConfig

namespace AIUsageStatusLine {

// The bridge's files: the "Quorvale Dock" folder of the user's data folder, and Claude's settings.
struct Locations {
  std::filesystem::path dockFolder;
  std::filesystem::path script;      // claude-statusline.sh
  std::filesystem::path limitsFile;  // claude-limits.json
  std::filesystem::path seenFile;    // claude-statusline-seen
  std::filesystem::path claudeSettings;
};
Locations locations(const std::filesystem::path& home, const std::filesystem::path& dataHome);

std::optional<std::string> statusLineCommand(std::string_view bytes);
bool commandRunsStatusLineScript(const std::optional<std::string>& command, const std::filesystem::path& script);
AIUsageStatusLineState readStatusLineState(const Locations& locations);
std::optional<TimePoint> readFileStamp(const std::filesystem::path& file);
AIUsageReport parseLimitsReport(const nlohmann::json& object, TimePoint asOf);

}  // namespace AIUsageStatusLine

}  // namespace quorvale
