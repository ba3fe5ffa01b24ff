#pragma once
// Codex's rate limits: from the figures Codex writes into its session logs (followed from where the last
// scan stopped), and live from a `codex app-server` child spoken to in JSON-RPC lines over pipes.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/aiusage/AIUsageModel.h"

namespace quorvale::AIUsageCodex {

std::optional<std::string> codexPlanName(const std::string& plan);
// The rate-limit object in snake case (logs) or lower camel case (app-server); never fails.
AIUsageReport decodeCodexLimits(const nlohmann::json& object, std::optional<TimePoint> asOf,
                                AIUsageReport::Source source, bool camelCase);

// The search path a Codex child gets: the usual install folders, the newest nvm node, then `inherited`.
std::string codexSearchPath(const std::filesystem::path& home, const char* inherited);
// The codex command: the usual install folders first, then the search path.
std::optional<std::string> codexExecutable(const std::filesystem::path& home, const char* inheritedPath);
// The newest session log in the newest year/month/day folder under `sessions`.
std::optional<std::filesystem::path> newestCodexLog(const std::filesystem::path& sessions);

struct Log {
  static constexpr std::uint64_t kTail = 512u << 10;
  static constexpr std::uint64_t kCatchUp = 8u << 20;
  static constexpr std::size_t kLongestLine = 65535;

  std::optional<std::string> path;
  std::uint64_t offset = 0;
  std::optional<AIUsageReport> report;

  // Follows the hinted or newest log under `sessions` and keeps the newest report found.
  void scan(const std::filesystem::path& sessions, const std::optional<std::string>& hint);
};

// The longest reply line taken from the app-server; a longer one is dropped up to its line feed.
inline constexpr std::size_t kLongestReply = 4u << 20;

// Starts `executable app-server`, asks for the rate limits and returns them; none when the child cannot
// start, ends, errs or does not answer within `timeout` seconds. The child leads its own process group,
// which is ended and reaped on every path.
std::optional<AIUsageReport> readCodexRateLimits(const std::string& executable, const std::string& clientName,
                                                 const std::string& clientTitle, const std::filesystem::path& home,
                                                 double timeout = 20.0);

}  // namespace quorvale::AIUsageCodex
