#include "QuorvaleKit/clocks/YearDots.h"

#include <fmt/format.h>

namespace quorvale {

YearDots YearDots::make(TimePoint now, const CivilCalendar& calendar) {
  YearDots m;
  m.year = calendar.format(now, "y");
  m.days = calendar.daysInYear(now);
  m.today = calendar.dayOfYear(now);
  const TimePoint yearStart = calendar.startOfYear(now);
  const std::int64_t year = calendar.fields(yearStart).year;
  TimePoint cursor = yearStart;
  std::int64_t counter = 1;
  constexpr std::size_t kMostMonths = 24;
  while (calendar.fields(cursor).year == year && m.months.size() < kMostMonths) {
    const std::int64_t length = calendar.daysInMonth(cursor);
    m.months.push_back(Month{calendar.format(cursor, "MMM"), calendar.format(cursor, "MMMMM"), counter, length});
    counter += length;
    const auto next = calendar.addingMonths(1, cursor);
    if (!next) break;
    cursor = *next;
  }
  const TimePoint monthStart = calendar.startOfMonth(now);
  m.monthName = calendar.format(monthStart, "MMMM");
  m.monthDays = calendar.daysInMonth(now);
  m.monthToday = calendar.fields(now).day;
  const int first = calendar.firstWeekday();
  m.leadingBlanks = (calendar.fields(monthStart).weekday - first + 7) % 7;
  for (int i = 0; i < 7; ++i) m.weekdays.push_back(calendar.veryShortWeekdaySymbol((first - 1 + i) % 7 + 1));
  return m;
}

std::string YearDots::dayText() const { return fmt::format("Day {} of {}", today, days); }

std::string YearDots::remainingText() const {
  const std::int64_t r = days - today;
  if (r < 1) return "Last day of the year";
  if (r == 1) return "1 day left";
  return fmt::format("{} days left", r);
}

}  // namespace quorvale
