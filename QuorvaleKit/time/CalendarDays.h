#pragma once
// Calendar arithmetic on days in a time zone: whole calendar days (a day across a daylight-saving
// change lasts 23 or 25 hours, never a fixed 86,400 s) and the week a locale starts on.

#include <optional>
#include <string>
#include <string_view>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/shared/DayStamp.h"

namespace quorvale {

// A Gregorian calendar of a zone and a locale, the locale choosing the first weekday.
struct WeekCalendar {
  DayCalendar days;
  std::string locale = "en_US";
};

namespace CalendarDays {

// The same wall-clock time `days` calendar days later (or earlier); none when the calendar cannot say.
std::optional<TimePoint> adding(TimePoint t, int days, const DayCalendar& calendar);
// The start of the day that holds `t`.
std::optional<TimePoint> startOfDay(TimePoint t, const DayCalendar& calendar);
// The start of the locale's week that holds `t`.
std::optional<TimePoint> startOfWeek(TimePoint t, const WeekCalendar& calendar);

}  // namespace CalendarDays
}  // namespace quorvale
