#pragma once
// One month laid out as rows of seven day cells, each day keyed by its "YYYY-MM-DD" day key, with the
// helpers a month view needs around it: neighbouring months, column headings, one week, the days that
// have events and the calendar colours per day, and the span of time a month view reads.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaleKit/calendar/AgendaEvent.h"
#include "QuorvaleKit/foundation/CivilCalendar.h"

namespace quorvale {

struct CalendarMonthGrid {
  struct Day {
    TimePoint date = 0;
    std::string key;
    std::int64_t number = 0;
    bool isWeekend = false;
    friend bool operator==(const Day&, const Day&) = default;
  };

  TimePoint month = 0;
  std::vector<int> weekdays;
  std::vector<std::vector<std::optional<Day>>> weeks;

  // The month that holds `month`, laid out in `calendar`.
  CalendarMonthGrid(TimePoint month, const CivilCalendar& calendar);

  std::vector<Day> days() const;
  bool contains(const std::string& key) const;
  CalendarMonthGrid adding(std::int64_t months, const CivilCalendar& calendar) const;
  static std::vector<CalendarMonthGrid> months(TimePoint from, std::int64_t count, const CivilCalendar& calendar);
  std::vector<std::string> weekdaySymbols(const CivilCalendar& calendar) const;
  static std::vector<Day> week(TimePoint containing, const CivilCalendar& calendar);

  std::set<std::string> dayKeysWithEvents(const std::vector<AgendaEvent>& events, const CivilCalendar& calendar) const;
  static std::set<std::string> dayKeysWithEvents(const std::vector<Day>& days, const std::vector<AgendaEvent>& events,
                                                 const CivilCalendar& calendar);
  static std::map<std::string, std::vector<std::optional<AgendaColor>>> calendarColors(
      const std::vector<Day>& days, const std::vector<AgendaEvent>& events, std::int64_t limit,
      const CivilCalendar& calendar);
  // From the start of the week holding the month's first day to the start of the month `months` on.
  static std::pair<TimePoint, TimePoint> readWindow(TimePoint time, std::int64_t months, const CivilCalendar& calendar);

  friend bool operator==(const CalendarMonthGrid&, const CalendarMonthGrid&) = default;
};

}  // namespace quorvale
