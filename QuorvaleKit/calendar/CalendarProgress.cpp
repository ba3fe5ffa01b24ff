#include "QuorvaleKit/calendar/CalendarProgress.h"

#include <algorithm>
#include <cmath>

namespace quorvale {

const std::vector<CalendarProgress::Period>& CalendarProgress::allPeriods() {
  static const std::vector<Period> all = {Period::year, Period::month, Period::week, Period::day};
  return all;
}

std::string CalendarProgress::rawValue(Period p) {
  switch (p) {
    case Period::year:
      return "year";
    case Period::month:
      return "month";
    case Period::week:
      return "week";
    case Period::day:
      return "day";
  }
  return {};
}

std::optional<CalendarProgress::Period> CalendarProgress::periodFromRawValue(std::string_view raw) {
  for (Period p : allPeriods())
    if (rawValue(p) == raw) return p;
  return std::nullopt;
}

std::string CalendarProgress::title(Period p) {
  switch (p) {
    case Period::year:
      return "Year";
    case Period::month:
      return "Month";
    case Period::week:
      return "Week";
    case Period::day:
      return "Day";
  }
  return {};
}

CalendarProgress CalendarProgress::make(Period period, TimePoint now, const CivilCalendar& calendar) {
  CalendarProgress p;
  p.period = period;
  TimePoint start = now;
  std::optional<TimePoint> end;
  switch (period) {
    case Period::year:
      p.name = calendar.format(now, "y");
      start = calendar.startOfYear(now);
      end = calendar.addingMonths(12, start);
      break;
    case Period::month:
      p.name = calendar.format(now, "MMMM");
      start = calendar.startOfMonth(now);
      end = calendar.addingMonths(1, start);
      break;
    case Period::week:
      p.name = "Week " + std::to_string(calendar.weekOfYear(now));
      start = calendar.startOfWeek(now);
      end = calendar.addingDays(7, start);
      break;
    case Period::day:
      p.name = "Today";
      start = calendar.startOfDay(now);
      end = calendar.addingDays(1, start);
      break;
  }
  if (!end) {
    start = now;
    end = now;
  }
  const Duration length = *end - start;
  p.fraction = length > 0 ? std::clamp((now - start) / length, 0.0, 1.0) : 0.0;
  p.remaining = std::max(0.0, *end - now);
  switch (period) {
    case Period::day:
      p.count = std::max<std::int64_t>(1, std::llround(length / 3600.0));
      p.ordinal = std::min(p.count, static_cast<std::int64_t>(std::trunc((now - start) / 3600.0)) + 1);
      break;
    case Period::week:
      p.count = 7;
      p.ordinal = ((calendar.fields(now).weekday - calendar.firstWeekday() + 7) % 7) + 1;
      break;
    case Period::year:
      p.count = calendar.daysInYear(now);
      p.ordinal = calendar.dayOfYear(now);
      break;
    case Period::month:
      p.count = calendar.daysInMonth(now);
      p.ordinal = calendar.fields(now).day;
      break;
  }
  return p;
}

std::vector<CalendarProgress> CalendarProgress::all(TimePoint now, const CivilCalendar& calendar) {
  std::vector<CalendarProgress> out;
  for (Period p : allPeriods()) out.push_back(make(p, now, calendar));
  return out;
}

std::int64_t CalendarProgress::percent() const {
  return std::min<std::int64_t>(100, static_cast<std::int64_t>(std::trunc(fraction * 100)));
}

std::string CalendarProgress::summary() const { return name + " is " + std::to_string(percent()) + "% complete"; }

std::string CalendarProgress::positionText() const {
  return std::string(period == Period::day ? "Hour" : "Day") + " " + std::to_string(ordinal) + " of " +
         std::to_string(count);
}

std::string CalendarProgress::remainingText() const {
  const std::int64_t days = count - ordinal;
  if (period != Period::day && days >= 1) return days == 1 ? "1 day left" : std::to_string(days) + " days left";
  const auto hours = static_cast<std::int64_t>(std::trunc(remaining / 3600));
  if (hours >= 1) return hours == 1 ? "1 hour left" : std::to_string(hours) + " hours left";
  const auto minutes = static_cast<std::int64_t>(std::ceil(remaining / 60));
  if (minutes < 2) return "1 minute left";
  return std::to_string(minutes) + " minutes left";
}

}  // namespace quorvale
