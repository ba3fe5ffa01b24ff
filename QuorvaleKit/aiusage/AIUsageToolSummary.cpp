#include "QuorvaleKit/aiusage/AIUsageToolSummary.h"

#include <algorithm>

#include "QuorvaleKit/aiusage/AIUsageWords.h"

namespace quorvale {

namespace {

using Row = AIUsageToolSummary::Row;
using Window = Row::Window;

constexpr const char* kDash = "\u2013";

Row limitRow(Window window, const AIUsageLimit& limit, TimePoint now, const CivilCalendar& calendar) {
  Row row;
  row.window = window;
  row.title = limit.title();
  row.value = AIUsageWords::percent(limit.used);
  row.fraction = std::clamp(limit.used / 100, 0.0, 1.0);
  if (!(limit.used / 100 > 0)) row.fraction = 0.0;  // also for a used that is not a number
  row.level = limit.level();
  if (limit.notStarted) {
    row.caption = "Nothing used yet";
  } else {
    row.resetsAt = limit.resetsAt;
    row.caption = AIUsageWords::resets(limit.resetsAt, now, false, calendar);
  }
  return row;
}

Row textRow(Window window, std::string title, std::string value, std::string caption) {
  Row row;
  row.window = window;
  row.title = std::move(title);
  row.value = std::move(value);
  row.caption = std::move(caption);
  return row;
}

}  // namespace

std::pair<std::string, std::string> Row::valueParts() const {
  for (const std::string unit : {"%", " tokens"}) {
    // Both units are ASCII, so a longer byte string here also has more characters.
    if (value.ends_with(unit) && value.size() > unit.size()) return {value.substr(0, value.size() - unit.size()), unit};
  }
  return {value, ""};
}

AIUsageToolSummary AIUsageToolSummary::make(AIUsageTool tool, const AIUsageSnapshot& snapshot, TimePoint now,
                                            const CivilCalendar& calendar) {
  AIUsageToolSummary summary;
  summary.tool = tool;
  const auto found = snapshot.reports.find(tool);
  const AIUsageReport* report = found != snapshot.reports.end() ? &found->second : nullptr;
  if (report) summary.plan = report->plan;
  const std::vector<AIUsageLimit> limits = report ? report->limits : std::vector<AIUsageLimit>{};
  std::optional<AIUsageTokenUse> use;
  if (tool == AIUsageTool::claude && report && report->tokens) use = report->tokens->current(now, calendar);
  const bool counting = tool == AIUsageTool::claude && !use && snapshot.counting.contains(AIUsageTool::claude);

  std::optional<Row> shortRow;
  const auto firstWhere = [&](auto test) -> const AIUsageLimit* {
    const auto it = std::find_if(limits.begin(), limits.end(), test);
    return it == limits.end() ? nullptr : &*it;
  };
  if (const auto limit = report ? report->shortLimit(now) : std::nullopt) {
    shortRow = limitRow(Window::shortWindow, *limit, now, calendar);
  } else if (use && use->windowStart) {
    shortRow = textRow(Window::shortWindow, "This session", AIUsageWords::tokens(use->window, calendar) + " tokens",
                       "Since " + AIUsageWords::shortTime(*use->windowStart, calendar) + " \u00b7 on this computer");
  } else if (use) {
    shortRow = textRow(Window::shortWindow, "5 hours", "Not started", "Starts with your next message");
  } else if (counting) {
    shortRow = textRow(Window::shortWindow, "5 hours", kDash, "Counting its sessions\u2026");
  } else if (const auto* stale = firstWhere([](const AIUsageLimit& l) { return l.isShort(); })) {
    shortRow = textRow(Window::shortWindow, stale->title(), kDash, "Started over since it last said");
  }

  std::optional<Row> longRow;
  if (const auto limit = report ? report->longLimit(now) : std::nullopt) {
    longRow = limitRow(Window::longWindow, *limit, now, calendar);
  } else if (use) {
    longRow = textRow(Window::longWindow, "This week", AIUsageWords::tokens(use->week, calendar) + " tokens",
                      "Since " + AIUsageWords::fullWeekday(use->weekStart, calendar) + " \u00b7 on this computer");
  } else if (counting) {
    longRow = textRow(Window::longWindow, "This week", kDash, "Counting its sessions\u2026");
  } else if (const auto* stale = firstWhere([](const AIUsageLimit& l) { return l.isLong(); })) {
    longRow = textRow(Window::longWindow, stale->title(), kDash, "Started over since it last said");
  }

  if (shortRow) summary.rows.push_back(*shortRow);
  if (longRow) summary.rows.push_back(*longRow);
  const auto current = report ? report->currentLimits(now) : std::vector<AIUsageLimit>{};
  if (summary.rows.empty()) {
    if (!current.empty()) {
      summary.rows.push_back(limitRow(Window::other, current.front(), now, calendar));
    } else {
      std::string caption = "No figures yet";
      if (tool == AIUsageTool::codex)
        caption = snapshot.codexChecked ? "Its limits come with its next turn" : "Asking Codex\u2026";
      summary.rows.push_back(textRow(Window::other, "Limits", kDash, caption));
    }
  }
  if (report && !current.empty() && report->asOf)
    summary.freshness = report->source == AIUsageReport::Source::live
                            ? std::string("Now")
                            : AIUsageWords::freshness(*report->asOf, now, calendar);
  return summary;
}

std::optional<AIUsageToolSummary::Row> AIUsageToolSummary::fullestRow() const {
  std::optional<Row> best;
  for (const auto& row : rows)
    if (row.fraction && (!best || *row.fraction > *best->fraction)) best = row;
  return best;
}

bool AIUsageToolSummary::hasFigures() const {
  return std::any_of(rows.begin(), rows.end(),
                     [](const Row& row) { return row.fraction.has_value() || row.value.ends_with(" tokens"); });
}

std::optional<AIUsageToolSummary> AIUsageToolSummary::featured(const std::vector<AIUsageToolSummary>& summaries) {
  const AIUsageToolSummary* best = nullptr;
  double bestFraction = 0;
  for (const auto& summary : summaries) {
    const auto row = summary.fullestRow();
    if (!row || !row->level || *row->level == AIUsageLevel::plenty) continue;
    if (!best || *row->fraction > bestFraction) {
      best = &summary;
      bestFraction = *row->fraction;
    }
  }
  if (best) return *best;
  for (const auto& summary : summaries)
    if (summary.hasFigures()) return summary;
  if (summaries.empty()) return std::nullopt;
  return summaries.front();
}

std::vector<AIUsageTool> AIUsageToolSummary::installedTools(const std::vector<AIUsageTool>& preferred,
                                                            const AIUsageSnapshot& snapshot) {
  std::vector<AIUsageTool> tools;
  for (const auto tool : preferred)
    if (std::find(snapshot.installed.begin(), snapshot.installed.end(), tool) != snapshot.installed.end())
      tools.push_back(tool);
  return tools;
}

}  // namespace quorvale
