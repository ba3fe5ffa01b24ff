#pragma once
// How far a moment has come through its year, month, week and day in a given calendar, with the
// short texts a progress widget shows. Stateless: everything comes from the time and the calendar.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

struct CalendarProgress {
  enum class Period { year, month, week, day };

  Period period = Period::day;
  std::string name;
  double fraction = 0;
  std::int64_t ordinal = 1;
  std::int64_t count = 1;
  Duration remaining = 0;

  static const std::vector<Period>& allPeriods();
  static std::string rawValue(Period p);
  static std::optional<Period> periodFromRawValue(std::string_view raw);
  static std::string title(Period p);

  static CalendarProgress make(Period period, TimePoint now, const CivilCalendar& calendar);
  // Year, month, week and day, in that order.
  static std::vector<CalendarProgress> all(TimePoint now, const CivilCalendar& calendar);

  std::int64_t percent() const;
  std::string summary() const;
  std::string positionText() const;
  std::string remainingText() const;

  friend bool operator==(const CalendarProgress&, const CalendarProgress&) = default;
};

}  // namespace quorvale
