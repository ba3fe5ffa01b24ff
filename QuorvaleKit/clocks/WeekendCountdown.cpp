#include "QuorvaleKit/clocks/WeekendCountdown.h"

#include <algorithm>

namespace quorvale {

const std::set<int>& WeekendCountdown::defaultWeekendDays() {
  static const std::set<int> days{7, 1};
  return days;
}

WeekendCountdown::WeekendCountdown(const std::set<int>& days) {
  for (int d : days)
    if (d >= 1 && d <= 7) days_.insert(d);
}

TimePoint WeekendCountdown::dayStart(std::int64_t adding, TimePoint to, const CivilCalendar& calendar) {
  const auto moved = calendar.addingDays(adding, to);
  return calendar.startOfDay(moved.value_or(to + static_cast<double>(adding) * 86400.0));
}

bool WeekendCountdown::isWeekend(TimePoint day, const CivilCalendar& calendar) const {
  return days_.contains(static_cast<int>(calendar.fields(day).weekday));
}

WeekendCountdown::Phase WeekendCountdown::phase(TimePoint at, const CivilCalendar& calendar) const {
  if (days_.empty()) return Never{};
  if (days_.size() > 6) return Always{};
  const TimePoint today = calendar.startOfDay(at);
  const auto after = [&](TimePoint d) { return dayStart(1, d, calendar); };
  const auto before = [&](TimePoint d) { return dayStart(-1, d, calendar); };
  // Each walk ends within seven steps since one to six weekdays are in the set; the bound guards odd calendars.
  constexpr int kMaxSteps = 8;
  if (isWeekend(today, calendar)) {
    TimePoint start = today;
    for (int i = 0; i < kMaxSteps && isWeekend(before(start), calendar); ++i) start = before(start);
    TimePoint end = after(today);
    for (int i = 0; i < kMaxSteps && isWeekend(end, calendar); ++i) end = after(end);
    return Weekend{{start, end}};
  }
  TimePoint s = after(today);
  for (int i = 0; i < kMaxSteps && !isWeekend(s, calendar); ++i) s = after(s);
  TimePoint e = after(s);
  for (int i = 0; i < kMaxSteps && isWeekend(e, calendar); ++i) e = after(e);
  TimePoint since = today;
  for (int i = 0; i < kMaxSteps && !isWeekend(before(since), calendar); ++i) since = before(since);
  return Weekdays{since, {s, e}};
}

std::vector<TimePoint> WeekendCountdown::transitions(TimePoint after, std::int64_t count,
                                                     const CivilCalendar& calendar) const {
  std::vector<TimePoint> out;
  TimePoint cursor = after;
  while (static_cast<std::int64_t>(out.size()) < count) {
    const Phase p = phase(cursor, calendar);
    TimePoint t = 0;
    if (const auto* w = std::get_if<Weekdays>(&p))
      t = w->next.start;
    else if (const auto* e = std::get_if<Weekend>(&p))
      t = e->interval.end;
    else
      break;
    if (!(t > cursor)) break;
    out.push_back(t);
    cursor = t;
  }
  return out;
}

std::optional<double> WeekendCountdown::workweekProgress(TimePoint at, const CivilCalendar& calendar) const {
  const Phase p = phase(at, calendar);
  const auto* w = std::get_if<Weekdays>(&p);
  if (!w) return std::nullopt;
  const double total = w->next.start - w->since;
  if (total <= 0) return 0.0;
  return std::clamp((at - w->since) / total, 0.0, 1.0);
}

WeekendCountdown::Remaining WeekendCountdown::remaining(TimePoint from, TimePoint to, const CivilCalendar& calendar) {
  if (!(to > from)) return {};
  const auto r = calendar.dayHourMinuteBetween(from, to);
  return {r.days, r.hours, r.minutes};
}

}  // namespace quorvale
