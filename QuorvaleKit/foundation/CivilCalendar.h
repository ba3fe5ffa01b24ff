#pragma once
// The Gregorian calendar of one time zone and locale, as the day, sky and clock models use it: days are
// stepped by calendar arithmetic, never by 86,400 s. Values are cheap to copy and safe to share between threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

class CivilCalendar {
 public:
  // None for a zone the time-zone database does not know. The locale names months, weekdays and am/pm
  // and picks the first weekday (the user's, `userLocale`, when empty). A wall time that happens twice (a
  // midnight the clocks go back over) is its earlier instant.
  static std::optional<CivilCalendar> gregorian(std::string_view timeZoneId, std::string_view locale = {});
  // The user's locale for dates: the first of LC_ALL, LC_TIME and LANG that is set, without its codeset
  // and modifier; "en_US_POSIX" for C, POSIX or none.
  static std::string userLocale();

  struct Fields {
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int64_t weekday = 0;  // 1 Sunday … 7 Saturday
  };

  const std::string& timeZoneId() const;
  const std::string& locale() const;
  Fields fields(TimePoint t) const;
  TimePoint startOfDay(TimePoint t) const;
  TimePoint startOfMinute(TimePoint t) const;
  // `t` moved by whole days or minutes as a wall clock would, without wrapping; none when out of range.
  std::optional<TimePoint> addingDays(std::int64_t days, TimePoint t) const;
  std::optional<TimePoint> addingMinutes(std::int64_t minutes, TimePoint t) const;
  // Midnight of year/month/day; out-of-range days roll over into the next month as the calendar counts.
  std::optional<TimePoint> date(std::int64_t year, std::int64_t month, std::int64_t day) const;
  std::optional<TimePoint> addingMonths(std::int64_t months, TimePoint t) const;
  TimePoint startOfMonth(TimePoint t) const;
  TimePoint startOfYear(TimePoint t) const;
  std::int64_t dayOfYear(TimePoint t) const;
  std::int64_t daysInYear(TimePoint t) const;
  std::int64_t daysInMonth(TimePoint t) const;
  // `t` formatted in the calendar's zone and locale from an ICU skeleton such as "y" or "MMM".
  std::string format(TimePoint t, std::string_view skeleton) const;
  // Whole calendar days from `from` to `to` (negative backwards), as the calendar's day difference.
  std::int64_t daysBetween(TimePoint from, TimePoint to) const;
  struct DayHourMinute {
    std::int64_t days = 0, hours = 0, minutes = 0;
  };
  DayHourMinute dayHourMinuteBetween(TimePoint from, TimePoint to) const;
  // The day's ordinal within the era: 0001-01-01 is 1.
  std::int64_t dayOrdinalInEra(TimePoint t) const;
  // 1 Sunday … 7 Saturday, from the locale.
  int firstWeekday() const;
  std::string amSymbol() const;
  std::string pmSymbol() const;
  // Standalone month names (1…12) and the narrow standalone weekday symbols (1 Sunday … 7 Saturday).
  std::string monthName(int month) const;
  std::string veryShortWeekdaySymbol(int weekday) const;
  // The start of the week that holds `t`, the locale's first weekday beginning it.
  TimePoint startOfWeek(TimePoint t) const;
  // The week-of-year number of `t` under the locale's week rules.
  std::int64_t weekOfYear(TimePoint t) const;
  // Whether the locale counts the day of `t` as a weekend day.
  bool isWeekend(TimePoint t) const;

  friend bool operator==(const CivilCalendar& a, const CivilCalendar& b) {
    return a.timeZoneId() == b.timeZoneId() && a.locale() == b.locale();
  }

  struct Impl;

 private:
  explicit CivilCalendar(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace quorvale
