#pragma once
// The year's progress as a grid of day dots grouped by month, with today marked, and the current month as a
// calendar page; names come from the calendar's locale.

#include <cstdint>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

struct YearDots {
  struct Month {
    std::string name;     // abbreviated
    std::string initial;  // narrow
    std::int64_t firstDay = 1;
    std::int64_t days = 0;
    friend bool operator==(const Month&, const Month&) = default;
  };

  std::string year;
  std::int64_t days = 365;
  std::int64_t today = 1;
  std::vector<Month> months;
  std::string monthName;
  std::int64_t monthDays = 30;
  std::int64_t monthToday = 1;
  std::int64_t leadingBlanks = 0;
  std::vector<std::string> weekdays;  // seven, from the calendar's first weekday

  static YearDots make(TimePoint now, const CivilCalendar& calendar);

  std::int64_t passedDays() const { return today - 1; }
  std::int64_t percent() const { return days < 1 ? 0 : (today - 1) * 100 / days; }
  std::string dayText() const;
  std::string remainingText() const;

  friend bool operator==(const YearDots&, const YearDots&) = default;
};

}  // namespace quorvale
