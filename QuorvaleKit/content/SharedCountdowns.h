#pragma once
// The countdown widgets' shared list: named days to count towards, kept in the order they were added, fifty
// at most. Days are stored as "YYYY-MM-DD" keys so that every time zone reads the same day.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Uuid.h"
#include "QuorvaleKit/shared/DayStamp.h"
#include "QuorvaleKit/shared/DockWidgetRecord.h"

namespace quorvale {

// 1 January of year 1, the date given to countdowns that carry no creation date.
inline constexpr TimePoint kDistantPast = -63114076800.0;

struct SharedCountdown {
  static constexpr std::size_t maximumTitleLength = 80;
  static constexpr const char* defaultTitle = "Countdown";

  Uuid id;
  std::string title;
  std::string day;
  bool repeatsYearly = false;
  std::optional<std::string> from;
  std::optional<Uuid> ownerWidget;
  TimePoint created = kDistantPast;

  // A new countdown with a random id, created now; the title trimmed, cut, and never blank.
  static SharedCountdown make(std::string_view title, TimePoint day, TimePoint from, bool repeatsYearly,
                              const DayCalendar& calendar, TimePoint now = systemNow());

  // The day counted to: the day itself, or for a yearly one its next occurrence from today on; none when the day
  // does not read in the calendar.
  std::optional<TimePoint> targetDate(TimePoint now, const DayCalendar& calendar) const;
  std::optional<std::int64_t> daysLeft(TimePoint now, const DayCalendar& calendar) const;
  // From the start (`from`, or a year before a yearly target) to the target, 0 to 1; none without a start.
  std::optional<double> progress(TimePoint now, const DayCalendar& calendar) const;
  // "Today", "Tomorrow", "Yesterday", "12 days to go", "1,234 days ago" (the number in the current locale).
  static std::string dayLabel(std::int64_t days);

  friend bool operator==(const SharedCountdown&, const SharedCountdown&) = default;
};

struct SharedCountdowns {
  static constexpr const char* documentName = "countdowns";
  static constexpr std::int64_t currentVersion = 1;
  static constexpr std::size_t maximumCount = 50;

  std::int64_t version = currentVersion;
  std::vector<SharedCountdown> countdowns;
  std::vector<std::string> imported;

  std::optional<SharedCountdown> countdown(const Uuid& id) const;
  // Replaces the countdown with the same id in place, or appends it while fewer than fifty are stored.
  void upsert(const SharedCountdown& countdown);
  void remove(const Uuid& id);
  // Takes over the older dock application's countdown widgets (days read in `calendar`), then records the marker.
  void importDockWidgets(const std::vector<DockWidgetRecord>& records, const std::string& marker,
                         const DayCalendar& calendar = DayStamp::calendar());

  // Coming countdowns, soonest first, then past ones, most recent first; equal counts keep their stored order.
  // Countdowns whose day does not read are left out.
  std::vector<SharedCountdown> ordered(TimePoint now, const DayCalendar& calendar) const;

  friend bool operator==(const SharedCountdowns&, const SharedCountdowns&) = default;
};

// Whole calendar days in a caller's calendar; the time of day never counts.
namespace CountdownCalendar {
// Days from a's day to b's day (a day of 23 or 25 hours is one day).
std::int64_t daysBetween(TimePoint a, TimePoint b, const DayCalendar& calendar);
// The next day with the date's month and day on or after the reference's day (29 February is 28 February in
// common years); the date itself when none can be formed.
TimePoint nextOccurrence(TimePoint date, TimePoint reference, const DayCalendar& calendar);
// The start of the next 1 January on or after the instant's day.
TimePoint nextNewYear(TimePoint onOrAfter, const DayCalendar& calendar);
}  // namespace CountdownCalendar

void to_json(nlohmann::json& j, const SharedCountdown& countdown);
void to_json(nlohmann::json& j, const SharedCountdowns& countdowns);
// Lenient: a countdown without an id or a readable day is dropped, the first of a repeated id wins; only a
// non-object fails. Days are checked in the system's calendar.
void from_json(const nlohmann::json& j, SharedCountdowns& countdowns);
// The same, with the calendar given.
SharedCountdowns readCountdowns(const nlohmann::json& j, const DayCalendar& calendar);

}  // namespace quorvale
