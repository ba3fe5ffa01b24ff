#include "QuorvaleKit/aiusage/AIUsageModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "QuorvaleKit/aiusage/AIUsageJSONLine.h"
#include "QuorvaleKit/shared/DayStamp.h"

namespace quorvale {

namespace AIUsageTools {

std::string_view rawValue(AIUsageTool tool) {
  switch (tool) {
    case AIUsageTool::claude:
      return "claude";
    case AIUsageTool::codex:
      return "codex";
    case AIUsageTool::gemini:
      return "gemini";
    case AIUsageTool::opencode:
      return "opencode";
    case AIUsageTool::copilot:
      return "copilot";
    case AIUsageTool::droid:
      return "droid";
  }
  return "";
}

std::optional<AIUsageTool> fromRawValue(std::string_view text) {
  for (const auto tool : allCases)
    if (rawValue(tool) == text) return tool;
  return std::nullopt;
}

std::string_view title(AIUsageTool tool) {
  switch (tool) {
    case AIUsageTool::claude:
      return "Claude Code";
    case AIUsageTool::codex:
      return "Codex";
    case AIUsageTool::gemini:
      return "Gemini CLI";
    case AIUsageTool::opencode:
      return "OpenCode";
    case AIUsageTool::copilot:
      return "Copilot CLI";
    case AIUsageTool::droid:
      return "Droid";
  }
  return "";
}

std::string_view shortTitle(AIUsageTool tool) {
  switch (tool) {
    case AIUsageTool::claude:
      return "Claude";
    case AIUsageTool::codex:
      return "Codex";
    case AIUsageTool::gemini:
      return "Gemini";
    case AIUsageTool::opencode:
      return "OpenCode";
    case AIUsageTool::copilot:
      return "Copilot";
    case AIUsageTool::droid:
      return "Droid";
  }
  return "";
}

std::string_view symbolName(AIUsageTool tool) {
  switch (tool) {
    case AIUsageTool::claude:
      return "asterisk";
    case AIUsageTool::codex:
      return "terminal.fill";
    case AIUsageTool::gemini:
      return "sparkle";
    case AIUsageTool::opencode:
      return "curlybraces";
    case AIUsageTool::copilot:
      return "airplane";
    case AIUsageTool::droid:
      return "cpu";
  }
  return "";
}

bool hasPlanLimits(AIUsageTool tool) { return tool == AIUsageTool::claude || tool == AIUsageTool::codex; }

const std::vector<AIUsageTool>& countedOnly() {
  // A function-local static is initialised once, safely across threads.
  static const std::vector<AIUsageTool> tools = [] {
    std::vector<AIUsageTool> list;
    for (const auto tool : allCases)
      if (!hasPlanLimits(tool)) list.push_back(tool);
    return list;
  }();
  return tools;
}

}  // namespace AIUsageTools

AIUsageLevel usageLevel(double used) {
  const double rounded = std::round(used);  // halves away from zero
  if (rounded < 70) return AIUsageLevel::plenty;
  if (rounded < 90) return AIUsageLevel::low;
  return AIUsageLevel::nearlyGone;
}

std::optional<AIUsageLevel> usageLevelFromRaw(int raw) {
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<AIUsageLevel>(raw);
}

bool AIUsageLimit::isShort() const { return !name && windowMinutes && *windowMinutes < 1440; }
bool AIUsageLimit::isLong() const { return windowMinutes && *windowMinutes >= 1440; }

std::string AIUsageLimit::title() const {
  if (name) return *name;
  if (!windowMinutes) return "Usage";
  const std::int64_t minutes = *windowMinutes;
  if (minutes == 300) return "5 hours";
  if (minutes == 1440) return "24 hours";
  if (minutes == weekMinutes) return "This week";
  if (minutes % 1440 == 0) return std::to_string(minutes / 1440) + " days";
  if (minutes == 60) return "1 hour";
  if (minutes % 60 == 0) return std::to_string(minutes / 60) + " hours";
  return std::to_string(minutes) + " minutes";
}

namespace {

std::string localeFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string locale(value);
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") return {};
    return locale;
  }
  return {};
}

std::int64_t minuteOf(TimePoint t) { return static_cast<std::int64_t>(std::trunc(toUnixSeconds(t) / 60)); }

TimePoint momentOfMinute(std::int64_t minute) { return fromUnixSeconds(static_cast<double>(minute) * 60); }

}  // namespace

CivilCalendar usageCalendar() {
  const std::string zone = DayStamp::calendar().timeZoneId();
  const std::string locale = localeFromEnvironment();
  if (auto calendar = CivilCalendar::gregorian(zone, locale)) return *calendar;
  if (auto calendar = CivilCalendar::gregorian(zone)) return *calendar;
  return *CivilCalendar::gregorian("UTC");
}

AIUsageTokenUse::AIUsageTokenUse(std::optional<TimePoint> windowStart, std::int64_t window, TimePoint weekStart,
                                 std::int64_t week, std::span<const std::int64_t> days,
                                 std::optional<TimePoint> lastUsed)
    : windowStart(windowStart), window(window), weekStart(weekStart), week(week), lastUsed(lastUsed) {
  std::copy_n(days.begin(), std::min<std::size_t>(days.size(), 7), this->days.begin());
}

AIUsageTokenUse AIUsageTokenUse::fromMinutes(const std::map<std::int64_t, std::int64_t>& minutes, TimePoint weekStart,
                                             const CivilCalendar& calendar) {
  AIUsageTokenUse use;
  use.weekStart = weekStart;
  const std::int64_t weekMinute = minuteOf(weekStart);
  const TimePoint day0 = calendar.startOfDay(weekStart);
  std::array<std::int64_t, 8> boundary{};
  for (int i = 0; i < 8; ++i) {
    const auto day = calendar.addingDays(i, day0);
    boundary[i] = day ? minuteOf(*day) : std::numeric_limits<std::int64_t>::max();
  }
  std::optional<std::int64_t> blockStart;
  std::int64_t blockTokens = 0;
  for (const auto& [minute, tokens] : minutes) {  // a std::map walks in ascending minute order
    if (tokens <= 0) continue;
    if (minute >= weekMinute) {
      use.week = addTokens(use.week, tokens);
      for (int d = 6; d >= 0; --d) {
        if (boundary[d] <= minute) {
          if (minute < boundary[7]) use.days[d] = addTokens(use.days[d], tokens);
          break;
        }
      }
    }
    if (!blockStart || minute >= *blockStart + AIUsageLimit::fiveHourMinutes) {
      blockStart = minute;
      blockTokens = tokens;
    } else {
      blockTokens = addTokens(blockTokens, tokens);
    }
    use.lastUsed = momentOfMinute(minute);
  }
  if (blockStart) {
    use.windowStart = momentOfMinute(*blockStart);
    use.window = blockTokens;
  }
  return use;
}

TimePoint AIUsageTokenUse::weekStartFor(TimePoint date, const CivilCalendar& calendar) {
  const TimePoint day = calendar.startOfDay(date);
  const int weekday = static_cast<int>(calendar.fields(day).weekday);
  const int back = (weekday - calendar.firstWeekday() + 7) % 7;
  return calendar.addingDays(-back, day).value_or(day);
}

double AIUsageTokenUse::countingStart(TimePoint now, const CivilCalendar& calendar) {
  return toUnixSeconds(std::min(weekStartFor(now, calendar), now - 86400));
}

std::optional<std::int64_t> AIUsageTokenUse::dayIndex(TimePoint date, TimePoint weekStart,
                                                      const CivilCalendar& calendar) {
  const std::int64_t days = calendar.daysBetween(calendar.startOfDay(weekStart), calendar.startOfDay(date));
  if (days < 0 || days >= 7) return std::nullopt;
  return days;
}

std::optional<TimePoint> AIUsageTokenUse::windowEnd() const {
  if (!windowStart) return std::nullopt;
  return *windowStart + windowLength;
}

AIUsageTokenUse AIUsageTokenUse::current(TimePoint now, const CivilCalendar& calendar) const {
  AIUsageTokenUse use = *this;
  if (use.windowStart && *use.windowStart + windowLength <= now) {
    use.windowStart.reset();
    use.window = 0;
  }
  const TimePoint newStart = weekStartFor(now, calendar);
  if (isNewWeek(newStart, use.weekStart)) {
    use.weekStart = newStart;
    use.week = 0;
    use.days.fill(0);
  }
  return use;
}

std::optional<std::int64_t> AIUsageTokenUse::tokensOn(TimePoint date, const CivilCalendar& calendar) const {
  const auto index = dayIndex(date, weekStart, calendar);
  if (!index) return std::nullopt;
  return days[static_cast<std::size_t>(*index)];
}

std::string_view AIUsageReport::rawValue(Source source) {
  switch (source) {
    case Source::live:
      return "live";
    case Source::statusLine:
      return "statusLine";
    case Source::cache:
      return "cache";
    case Source::log:
      return "log";
    case Source::none:
      return "none";
  }
  return "";
}

std::optional<AIUsageReport::Source> AIUsageReport::sourceFromRaw(std::string_view text) {
  for (const auto source : {Source::live, Source::statusLine, Source::cache, Source::log, Source::none})
    if (rawValue(source) == text) return source;
  return std::nullopt;
}

std::vector<AIUsageLimit> AIUsageReport::currentLimits(TimePoint at) const {
  std::vector<AIUsageLimit> current;
  for (const auto& limit : limits)
    if (!limit.resetsAt || *limit.resetsAt > at) current.push_back(limit);
  return current;
}

std::optional<AIUsageLimit> AIUsageReport::shortLimit(TimePoint at) const {
  for (const auto& limit : currentLimits(at))
    if (limit.isShort()) return limit;
  return std::nullopt;
}

namespace {

// The earliest wins a tie: a later candidate replaces the best only when strictly larger.
template <class Range, class Keep>
std::optional<AIUsageLimit> mostUsed(const Range& limits, Keep keep) {
  std::optional<AIUsageLimit> best;
  for (const auto& limit : limits)
    if (keep(limit) && (!best || limit.used > best->used)) best = limit;
  return best;
}

}  // namespace

std::optional<AIUsageLimit> AIUsageReport::longLimit(TimePoint at) const {
  const auto current = currentLimits(at);
  for (const auto& limit : current)
    if (limit.isLong() && !limit.name) return limit;
  return mostUsed(current, [](const AIUsageLimit& limit) { return limit.isLong(); });
}

std::optional<AIUsageLimit> AIUsageReport::tightestLimit(TimePoint at) const {
  return mostUsed(currentLimits(at), [](const AIUsageLimit& limit) { return !limit.notStarted; });
}

std::optional<TimePoint> AIUsageReport::nextReset(TimePoint after) const {
  std::optional<TimePoint> earliest;
  auto consider = [&](TimePoint t) {
    if (t > after && (!earliest || t < *earliest)) earliest = t;
  };
  for (const auto& limit : limits)
    if (limit.resetsAt) consider(*limit.resetsAt);
  if (tokens)
    if (const auto end = tokens->windowEnd()) consider(*end);
  return earliest;
}

bool AIUsageReport::limitsUpToDate() const {
  if (!asOf) return false;
  if (!tokens || !tokens->lastUsed) return true;
  return *asOf >= *tokens->lastUsed - 120;
}

std::optional<TimePoint> AIUsageReport::lastSeen() const {
  if (tokens && tokens->lastUsed) return tokens->lastUsed;
  return lastActive;
}

std::optional<std::pair<AIUsageTool, AIUsageLimit>> AIUsageSnapshot::tightest(TimePoint at) const {
  std::optional<std::pair<AIUsageTool, AIUsageLimit>> best;
  for (const auto tool : installed) {
    const auto report = reports.find(tool);
    if (report == reports.end()) continue;
    const auto limit = report->second.tightestLimit(at);
    if (limit && (!best || limit->used > best->second.used)) best = std::pair{tool, *limit};
  }
  return best;
}

std::optional<TimePoint> AIUsageSnapshot::nextReset(TimePoint after) const {
  std::optional<TimePoint> earliest;
  for (const auto tool : installed) {
    const auto report = reports.find(tool);
    if (report == reports.end()) continue;
    const auto reset = report->second.nextReset(after);
    if (reset && (!earliest || *reset < *earliest)) earliest = reset;
  }
  return earliest;
}

std::vector<AIUsageTool> AIUsageSnapshot::activeCountedTools(TimePoint at, const CivilCalendar& calendar) const {
  std::vector<AIUsageTool> tools;
  for (const auto tool : installed) {
    if (AIUsageTools::hasPlanLimits(tool)) continue;
    const auto report = reports.find(tool);
    if (report == reports.end() || !report->second.tokens) continue;
    if (!report->second.tokens->current(at, calendar).isEmpty()) tools.push_back(tool);
  }
  return tools;
}

}  // namespace quorvale
