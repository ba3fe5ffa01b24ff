#include "QuorvaleKit/aiusage/AIUsageClaudeConfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "QuorvaleKit/aiusage/AIUsageJSONLine.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/foundation/TextUnits.h"
#include "QuorvaleKit/system/DevTool.h"

namespace quorvale {

namespace {

constexpr std::size_t kLargestSettings = 64u << 20;

bool present(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

std::optional<std::string> readBytes(const std::filesystem::path& file) {
  // Dotfiles we only read, which a dotfile manager may keep as links.
  auto bytes = readWholeFile(file, kLargestSettings, LinkPolicy::follow);
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<TimePoint> dateOf(const nlohmann::json* value) {
  const auto seconds = AIUsageJSONValue::date(value);
  if (!seconds) return std::nullopt;
  return fromUnixSeconds(*seconds);
}

// Walks an object's members: the callback reads a value (true) or leaves it to be skipped (false).
// A malformed key or an unskippable value ends the walk.
template <class Visit>
void walkObject(AIUsageJSONLine& cursor, Visit visit) {
  while (true) {
    const auto key = cursor.readKey();
    if (!key) return;
    if (!visit(*key) && !cursor.skipValue()) return;
    if (!cursor.nextMember()) return;
  }
}

}  // namespace

namespace AIUsageClaudeConfig {

bool isClaudeInstalled(const std::filesystem::path& home) {
  return present(home / ".claude") || present(home / ".claude.json");
}

std::optional<Result> readClaudeConfig(const std::filesystem::path& home) {
  const auto bytes = readBytes(home / ".claude.json");
  if (!bytes) return std::nullopt;
  return parseClaudeConfig(*bytes);
}

Result parseClaudeConfig(std::string_view bytes) {
  AIUsageJSONLine cursor(bytes);
  std::optional<std::string> organizationType, tier;
  std::optional<std::string_view> cached;
  if (cursor.beginObject()) {
    walkObject(cursor, [&](AIUsageByteRange key) {
      if (cursor.equals(key, "oauthAccount")) {
        if (cursor.beginObject()) {
          walkObject(cursor, [&](AIUsageByteRange inner) {
            const bool isType = cursor.equals(inner, "organizationType");
            if (!isType && !cursor.equals(inner, "userRateLimitTier")) return false;
            cursor.skipWhitespace();
            if (cursor.atEnd() || cursor.bytes[cursor.position] != '"') return false;
            const auto value = cursor.scanString();
            if (value) (isType ? organizationType : tier) = DevTool::repairUtf8(std::string(cursor.text(*value)));
            return true;
          });
        }
        return true;
      }
      if (cursor.equals(key, "cachedUsageUtilization")) {
        cursor.skipWhitespace();
        const auto start = cursor.position;
        if (!cursor.skipValue()) {
          cursor.position = cursor.count;
          return true;
        }
        cached = cursor.text({start, cursor.position});
        return true;
      }
      return false;
    });
  }
  Result result;
  result.plan = claudePlanName(organizationType, tier);
  if (cached)
    if (const auto json = parseJson(*cached); json && json->is_object()) result.cache = parseCachedUsage(*json);
  return result;
}

std::optional<std::string> claudePlanName(const std::optional<std::string>& organizationType,
                                          const std::optional<std::string>& rateLimitTier) {
  if (organizationType) {
    const auto type = textunits::asciiLower(*organizationType);
    if (type == "claude_team") return "Team";
    if (type == "claude_enterprise") return "Enterprise";
  }
  if (!rateLimitTier) return std::nullopt;
  const auto tier = textunits::asciiLower(*rateLimitTier);
  if (tier.contains("max_20x")) return "Max 20\u00d7";
  if (tier.contains("max_5x")) return "Max 5\u00d7";
  if (tier.contains("max")) return "Max";
  if (tier.contains("pro")) return "Pro";
  if (tier.contains("team")) return "Team";
  if (tier.contains("enterprise")) return "Enterprise";
  return std::nullopt;
}

std::optional<AIUsageReport> parseCachedUsage(const nlohmann::json& object) {
  const auto* utilization = member(object, "utilization");
  if (!utilization || !utilization->is_object()) return std::nullopt;
  AIUsageReport report;
  report.tool = AIUsageTool::claude;
  report.source = AIUsageReport::Source::cache;
  if (const auto fetched = AIUsageJSONValue::number(member(object, "fetchedAtMs")))
    report.asOf = fromUnixSeconds(*fetched / 1000);
  if (const auto* limits = member(*utilization, "limits"); limits && limits->is_array()) {
    for (const auto& element : *limits) {
      if (!element.is_object()) continue;
      if (const auto* active = member(element, "is_active"); active && active->is_boolean() && !active->get<bool>())
        continue;
      const auto used = AIUsageJSONValue::number(member(element, "percent"));
      if (!used) continue;
      std::optional<std::string> group, model;
      if (const auto* g = member(element, "group"); g && g->is_string()) group = g->get<std::string>();
      if (const auto* scope = member(element, "scope"))
        if (const auto* m = member(*scope, "model"))
          if (const auto* name = member(*m, "display_name"); name && name->is_string())
            model = name->get<std::string>();
      AIUsageLimit limit;
      limit.used = *used;
      if (group == "session") limit.windowMinutes = 300;
      if (group == "weekly") limit.windowMinutes = 10080;
      limit.resetsAt = dateOf(member(element, "resets_at"));
      if (model) limit.name = group == "weekly" ? *model + " this week" : *model;
      report.limits.push_back(limit);
    }
  }
  if (report.limits.empty()) {
    for (const auto& [key, minutes] : {std::pair{"five_hour", 300}, std::pair{"seven_day", 10080}}) {
      const auto* window = member(*utilization, key);
      if (!window || !window->is_object()) continue;
      const auto used = AIUsageJSONValue::number(member(*window, "utilization"));
      if (!used) continue;
      AIUsageLimit limit;
      limit.used = *used;
      limit.windowMinutes = minutes;
      limit.resetsAt = dateOf(member(*window, "resets_at"));
      report.limits.push_back(limit);
    }
  }
  return report;
}

}  // namespace AIUsageClaudeConfig

namespace AIUsageStatusLine {

Locations locations(const std::filesystem::path& home, const std::filesystem::path& dataHome) {
  Locations where;
  where.dockFolder = dataHome / "Quorvale Dock";
  where.script = where.dockFolder / "claude-statusline.sh";
  where.limitsFile = where.dockFolder / "claude-limits.json";
  where.seenFile = where.dockFolder / "claude-statusline-seen";
  where.claudeSettings = home / ".claude" / "settings.json";
  return where;
}

std::optional<std::string> statusLineCommand(std::string_view bytes) {
  AIUsageJSONLine cursor(bytes);
  std::optional<std::string_view> raw;
  if (cursor.beginObject()) {
    walkObject(cursor, [&](AIUsageByteRange key) {
      if (!cursor.equals(key, "statusLine")) return false;
      if (cursor.beginObject()) {
        walkObject(cursor, [&](AIUsageByteRange inner) {
          if (!cursor.equals(inner, "command")) return false;
          cursor.skipWhitespace();
          if (cursor.atEnd() || cursor.bytes[cursor.position] != '"') return false;
          if (const auto value = cursor.scanString()) raw = cursor.text(*value);
          return true;
        });
      }
      return true;
    });
  }
  if (!raw) return std::nullopt;
  const auto decoded = parseJson("\"" + std::string(*raw) + "\"");
  if (decoded && decoded->is_string()) return decoded->get<std::string>();
  std::string command(*raw);
  for (std::size_t at = 0; (at = command.find("\\/", at)) != std::string::npos; ++at) command.replace(at, 2, "/");
  return command;
}

bool commandRunsStatusLineScript(const std::optional<std::string>& command, const std::filesystem::path& script) {
  return command && command->contains(script.string());
}

AIUsageStatusLineState readStatusLineState(const Locations& locations) {
  const auto bytes = readBytes(locations.claudeSettings);
  if (!bytes) return {};
  const auto command = statusLineCommand(*bytes);
  if (!commandRunsStatusLineScript(command, locations.script)) return {};
  AIUsageStatusLineState state;
  state.connected = true;
  struct stat info {};
  state.scriptMissing = ::stat(locations.script.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
                        ::access(locations.script.c_str(), X_OK) != 0;
  state.seen = readFileStamp(locations.seenFile);
  return state;
}

std::optional<TimePoint> readFileStamp(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return fromUnixSeconds(static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9);
}

AIUsageReport parseLimitsReport(const nlohmann::json& object, TimePoint asOf) {
  AIUsageReport report;
  report.tool = AIUsageTool::claude;
  report.source = AIUsageReport::Source::statusLine;
  report.asOf = asOf;
  const struct {
    const char* key;
    std::optional<std::int64_t> minutes;
    std::optional<std::string> name;
  } rows[] = {{"five_hour", 300, std::nullopt},
              {"seven_day", 10080, std::nullopt},
              {"spend_limit", std::nullopt, "Spend limit"}};
  for (const auto& row : rows) {
    const auto* window = member(object, row.key);
    if (!window || !window->is_object()) continue;
    const auto used = AIUsageJSONValue::number(member(*window, "used_percentage"));
    if (!used) continue;
    AIUsageLimit limit;
    limit.used = *used;
    limit.windowMinutes = row.minutes;
    limit.name = row.name;
    limit.resetsAt = dateOf(member(*window, "resets_at"));
    report.limits.push_back(limit);
  }
  return report;
}

}  // namespace AIUsageStatusLine

}  // namespace quorvale
