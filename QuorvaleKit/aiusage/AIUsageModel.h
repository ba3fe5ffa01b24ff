#pragma once
// The AI-tool usage monitor's plain values: the tools, one rate-limit window, one tool's report, the
// counted token use and the snapshot the engine publishes. Pure: every rule that needs the present takes it.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

enum class AIUsageTool { claude, codex, gemini, opencode, copilot, droid };

namespace AIUsageTools {
inline constexpr std::array<AIUsageTool, 6> allCases{AIUsageTool::claude,   AIUsageTool::codex,   AIUsageTool::gemini,
                                                     AIUsageTool::opencode, AIUsageTool::copilot, AIUsageTool::droid};
std::string_view rawValue(AIUsageTool tool);
// Exactly one of the raw values, whole and case-sensitive.
std::optional<AIUsageTool> fromRawValue(std::string_view text);
std::string_view title(AIUsageTool tool);
std::string_view shortTitle(AIUsageTool tool);
std::string_view symbolName(AIUsageTool tool);
bool hasPlanLimits(AIUsageTool tool);
// The tools with token use only, in case order.
const std::vector<AIUsageTool>& countedOnly();
}  // namespace AIUsageTools

enum class AIUsageLevel { plenty = 0, low = 1, nearlyGone = 2 };
AIUsageLevel usageLevel(double used);
std::optional<AIUsageLevel> usageLevelFromRaw(int raw);

struct AIUsageLimit {
  static constexpr std::int64_t fiveHourMinutes = 300;
  static constexpr std::int64_t weekMinutes = 10080;

  double used = 0;
  std::optional<std::int64_t> windowMinutes;
  std::optional<TimePoint> resetsAt;
  std::optional<std::string> name;
  bool notStarted = false;

  AIUsageLevel level() const { return usageLevel(used); }
  bool isShort() const;
  bool isLong() const;
  std::string title() const;
  bool hasReset(TimePoint at) const { return resetsAt && *resetsAt <= at; }
  bool operator==(const AIUsageLimit&) const = default;
};

// The calendar token use is bucketed in: the Gregorian calendar of the system's time zone and the user's
// locale (which picks the first weekday), read anew at each call.
CivilCalendar usageCalendar();

struct AIUsageTokenUse {
  static constexpr Duration windowLength = 18000;

  std::optional<TimePoint> windowStart;
  std::int64_t window = 0;
  TimePoint weekStart = 0;
  std::int64_t week = 0;
  std::array<std::int64_t, 7> days{};
  std::optional<TimePoint> lastUsed;

  AIUsageTokenUse() = default;
  // `days` is padded with zeros or cut to seven entries.
  AIUsageTokenUse(std::optional<TimePoint> windowStart, std::int64_t window, TimePoint weekStart, std::int64_t week,
                  std::span<const std::int64_t> days, std::optional<TimePoint> lastUsed);

  // The builder: minute table (minutes since 1970 → tokens) into the window, week and day buckets.
  static AIUsageTokenUse fromMinutes(const std::map<std::int64_t, std::int64_t>& minutes, TimePoint weekStart,
                                     const CivilCalendar& calendar = usageCalendar());
  static TimePoint weekStartFor(TimePoint date, const CivilCalendar& calendar = usageCalendar());
  // The earlier of the week start and 24 hours back, as seconds since 1970.
  static double countingStart(TimePoint now, const CivilCalendar& calendar = usageCalendar());
  static bool isNewWeek(TimePoint weekStart, TimePoint after) { return weekStart - after > 172800; }
  static std::optional<std::int64_t> dayIndex(TimePoint date, TimePoint weekStart,
                                              const CivilCalendar& calendar = usageCalendar());

  std::optional<TimePoint> windowEnd() const;
  bool isEmpty() const { return week == 0 && window == 0; }
  AIUsageTokenUse current(TimePoint now, const CivilCalendar& calendar = usageCalendar()) const;
  std::optional<std::int64_t> tokensOn(TimePoint date, const CivilCalendar& calendar = usageCalendar()) const;

  bool operator==(const AIUsageTokenUse&) const = default;
};

struct AIUsageReport {
  enum class Source { live, statusLine, cache, log, none };
  static std::string_view rawValue(Source source);
  static std::optional<Source> sourceFromRaw(std::string_view text);

  AIUsageTool tool = AIUsageTool::claude;
  std::optional<std::string> plan;
  std::vector<AIUsageLimit> limits;
  std::optional<TimePoint> asOf;
  Source source = Source::none;
  std::optional<std::string> credits;
  std::optional<AIUsageTokenUse> tokens;
  std::optional<TimePoint> lastActive;

  std::vector<AIUsageLimit> currentLimits(TimePoint at) const;
  std::optional<AIUsageLimit> shortLimit(TimePoint at) const;
  std::optional<AIUsageLimit> longLimit(TimePoint at) const;
  std::optional<AIUsageLimit> tightestLimit(TimePoint at) const;
  std::optional<TimePoint> nextReset(TimePoint after) const;
  bool limitsUpToDate() const;
  std::optional<TimePoint> lastSeen() const;
  bool operator==(const AIUsageReport&) const = default;
};

struct AIUsageStatusLineState {
  bool connected = false;
  bool scriptMissing = false;
  std::optional<TimePoint> seen;
  bool isWorking() const { return connected && !scriptMissing; }
  bool operator==(const AIUsageStatusLineState&) const = default;
};

struct AIUsageSnapshot {
  bool looked = false;
  std::vector<AIUsageTool> installed;
  std::map<AIUsageTool, AIUsageReport> reports;
  std::set<AIUsageTool> counting;
  std::set<AIUsageTool> counted;
  bool codexChecked = false;
  AIUsageStatusLineState claudeStatusLine;

  bool isCounting(AIUsageTool tool) const { return counting.contains(tool); }
  bool hasCounted(AIUsageTool tool) const { return counted.contains(tool); }
  std::optional<std::pair<AIUsageTool, AIUsageLimit>> tightest(TimePoint at) const;
  std::optional<TimePoint> nextReset(TimePoint after) const;
  std::vector<AIUsageTool> activeCountedTools(TimePoint at, const CivilCalendar& calendar = usageCalendar()) const;
  bool operator==(const AIUsageSnapshot&) const = default;
};

}  // namespace quorvale
