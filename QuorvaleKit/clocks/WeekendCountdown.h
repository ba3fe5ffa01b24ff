#pragma once
// Where an instant stands between weekends, for a countdown: the weekend days are a set of weekday numbers
// (1 Sunday … 7 Saturday), so one-day, long and split weekends all work. Days step by the calendar.

#include <cstdint>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

struct DateInterval {
  TimePoint start = 0;
  TimePoint end = 0;
  friend bool operator==(const DateInterval&, const DateInterval&) = default;
};

class WeekendCountdown {
 public:
  struct Weekdays {
    TimePoint since = 0;  // start of the current run of working days
    DateInterval next;    // the coming weekend
    friend bool operator==(const Weekdays&, const Weekdays&) = default;
  };
  struct Weekend {
    DateInterval interval;
    friend bool operator==(const Weekend&, const Weekend&) = default;
  };
  struct Always {
    friend bool operator==(const Always&, const Always&) = default;
  };
  struct Never {
    friend bool operator==(const Never&, const Never&) = default;
  };
  using Phase = std::variant<Weekdays, Weekend, Always, Never>;

  struct Remaining {
    std::int64_t days = 0, hours = 0, minutes = 0;
    friend bool operator==(const Remaining&, const Remaining&) = default;
  };

  static const std::set<int>& defaultWeekendDays();

  // Keeps only the weekday numbers 1 to 7.
  explicit WeekendCountdown(const std::set<int>& days = defaultWeekendDays());
  const std::set<int>& days() const { return days_; }

  Phase phase(TimePoint at, const CivilCalendar& calendar) const;
  // The coming weekend starts and ends, alternating, in time order.
  std::vector<TimePoint> transitions(TimePoint after, std::int64_t count, const CivilCalendar& calendar) const;
  // The share of the current working stretch already passed; none outside working days.
  std::optional<double> workweekProgress(TimePoint at, const CivilCalendar& calendar) const;
  static Remaining remaining(TimePoint from, TimePoint to, const CivilCalendar& calendar);
  static TimePoint dayStart(std::int64_t adding, TimePoint to, const CivilCalendar& calendar);

  friend bool operator==(const WeekendCountdown&, const WeekendCountdown&) = default;

 private:
  bool isWeekend(TimePoint day, const CivilCalendar& calendar) const;
  std::set<int> days_;
};

}  // namespace quorvale
