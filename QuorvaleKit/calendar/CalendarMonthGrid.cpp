#include "QuorvaleKit/calendar/CalendarMonthGrid.h"

#include <algorithm>

#include "QuorvaleKit/shared/DayStamp.h"

namespace quorvale {

namespace {

// Day keys are Gregorian in the grid calendar's zone; that calendar is itself Gregorian in that zone.
std::string dayKey(TimePoint date, const CivilCalendar& calendar) {
  if (const auto keys = DayCalendar::gregorian(calendar.timeZoneId())) return DayStamp::string(date, *keys);
  const auto f = calendar.fields(date);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(f.year),
                static_cast<long long>(f.month), static_cast<long long>(f.day));
  return buf;
}

CalendarMonthGrid::Day makeDay(TimePoint date, const CivilCalendar& calendar) {
  return CalendarMonthGrid::Day{date, dayKey(date, calendar), calendar.fields(date).day, calendar.isWeekend(date)};
}

bool fallsOn(const AgendaEvent& e, TimePoint dayStart, TimePoint dayEnd) { return e.overlaps(dayStart, dayEnd); }

}  // namespace

CalendarMonthGrid::CalendarMonthGrid(TimePoint time, const CivilCalendar& calendar) {
  month = calendar.startOfMonth(time);
  const std::int64_t dayCount = calendar.daysInMonth(month);
  const int first = calendar.firstWeekday();
  const std::int64_t leading = (calendar.fields(month).weekday - first + 7) % 7;
  std::vector<std::optional<Day>> cells(static_cast<std::size_t>(leading));
  for (std::int64_t offset = 0; offset < dayCount; ++offset) {
    const auto date = calendar.addingDays(offset, month);
    if (!date) continue;
    cells.emplace_back(makeDay(*date, calendar));
  }
  while (cells.size() % 7 != 0) cells.emplace_back();
  for (int i = 0; i < 7; ++i) weekdays.push_back(((first - 1 + i) % 7) + 1);
  for (std::size_t i = 0; i < cells.size(); i += 7)
    weeks.emplace_back(cells.begin() + static_cast<std::ptrdiff_t>(i),
                       cells.begin() + static_cast<std::ptrdiff_t>(i + 7));
}

std::vector<CalendarMonthGrid::Day> CalendarMonthGrid::days() const {
  std::vector<Day> out;
  for (const auto& row : weeks)
    for (const auto& cell : row)
      if (cell) out.push_back(*cell);
  return out;
}

bool CalendarMonthGrid::contains(const std::string& key) const {
  return std::ranges::any_of(days(), [&](const Day& d) { return d.key == key; });
}

CalendarMonthGrid CalendarMonthGrid::adding(std::int64_t months, const CivilCalendar& calendar) const {
  return CalendarMonthGrid(calendar.addingMonths(months, month).value_or(month), calendar);
}

std::vector<CalendarMonthGrid> CalendarMonthGrid::months(TimePoint from, std::int64_t count,
                                                         const CivilCalendar& calendar) {
  std::vector<CalendarMonthGrid> out;
  if (count <= 0) return out;
  out.emplace_back(from, calendar);
  const TimePoint first = out.front().month;
  for (std::int64_t i = 1; i < count; ++i) out.emplace_back(calendar.addingMonths(i, first).value_or(first), calendar);
  return out;
}

std::vector<std::string> CalendarMonthGrid::weekdaySymbols(const CivilCalendar& calendar) const {
  std::vector<std::string> out;
  for (int w : weekdays) out.push_back(calendar.veryShortWeekdaySymbol(w));
  return out;
}

std::vector<CalendarMonthGrid::Day> CalendarMonthGrid::week(TimePoint containing, const CivilCalendar& calendar) {
  const TimePoint start = calendar.startOfWeek(containing);
  std::vector<Day> out;
  for (std::int64_t offset = 0; offset < 7; ++offset) {
    const auto date = calendar.addingDays(offset, start);
    if (date) out.push_back(makeDay(*date, calendar));
  }
  return out;
}

std::set<std::string> CalendarMonthGrid::dayKeysWithEvents(const std::vector<AgendaEvent>& events,
                                                           const CivilCalendar& calendar) const {
  return dayKeysWithEvents(days(), events, calendar);
}

std::set<std::string> CalendarMonthGrid::dayKeysWithEvents(const std::vector<Day>& days,
                                                           const std::vector<AgendaEvent>& events,
                                                           const CivilCalendar& calendar) {
  std::set<std::string> out;
  if (events.empty() || days.empty()) return out;
  for (const Day& d : days) {
    const auto end = calendar.addingDays(1, d.date);
    if (!end) continue;
    if (std::ranges::any_of(events, [&](const AgendaEvent& e) { return fallsOn(e, d.date, *end); })) out.insert(d.key);
  }
  return out;
}

std::map<std::string, std::vector<std::optional<AgendaColor>>> CalendarMonthGrid::calendarColors(
    const std::vector<Day>& days, const std::vector<AgendaEvent>& events, std::int64_t limit,
    const CivilCalendar& calendar) {
  std::map<std::string, std::vector<std::optional<AgendaColor>>> out;
  if (events.empty() || limit <= 0) return out;
  std::vector<AgendaEvent> sorted = events;
  std::stable_sort(sorted.begin(), sorted.end(), AgendaEvent::agendaOrder);
  for (const Day& d : days) {
    const auto end = calendar.addingDays(1, d.date);
    if (!end) continue;
    std::vector<std::string> seen;
    std::vector<std::optional<AgendaColor>> colors;
    for (const AgendaEvent& e : sorted) {
      if (!fallsOn(e, d.date, *end)) continue;
      std::string key = e.calendarTitle + "|";
      if (e.calendarColor) {
        key += shortestDecimal(e.calendarColor->red) + "," + shortestDecimal(e.calendarColor->green) + "," +
               shortestDecimal(e.calendarColor->blue);
      }
      if (std::ranges::find(seen, key) != seen.end()) continue;
      seen.push_back(std::move(key));
      colors.push_back(e.calendarColor);
      if (static_cast<std::int64_t>(colors.size()) == limit) break;
    }
    if (!colors.empty()) out.emplace(d.key, std::move(colors));
  }
  return out;
}

std::pair<TimePoint, TimePoint> CalendarMonthGrid::readWindow(TimePoint time, std::int64_t months,
                                                              const CivilCalendar& calendar) {
  const TimePoint monthStart = calendar.startOfMonth(time);
  const TimePoint weekStart = calendar.startOfWeek(monthStart);
  const TimePoint end =
      calendar.addingMonths(std::max<std::int64_t>(months, 1), monthStart).value_or(monthStart + 2'678'400.0);
  return {std::min(weekStart, monthStart), end};
}

}  // namespace quorvale
