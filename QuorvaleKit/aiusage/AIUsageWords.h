#pragma once
// The usage monitor's short English texts: compact token counts, percentages, durations, reset times and
// how fresh a report is, with times, weekdays, months and compact counts in the calendar's locale.

#include <cstdint>
#include <optional>
#include <string>

#include "QuorvaleKit/aiusage/AIUsageModel.h"

namespace quorvale::AIUsageWords {

std::string tokens(std::int64_t count, const CivilCalendar& calendar = usageCalendar());
std::string percent(double value);
std::string duration(double seconds);
std::string resets(std::optional<TimePoint> at, TimePoint now, bool approximate,
                   const CivilCalendar& calendar = usageCalendar());
std::string resetMoment(std::optional<TimePoint> at, TimePoint now, const CivilCalendar& calendar = usageCalendar());
std::string freshness(TimePoint of, TimePoint now, const CivilCalendar& calendar = usageCalendar());

// The locale pieces: the short time of day, the abbreviated and full weekday, the day and month.
std::string shortTime(TimePoint t, const CivilCalendar& calendar);
std::string shortWeekday(TimePoint t, const CivilCalendar& calendar);
std::string fullWeekday(TimePoint t, const CivilCalendar& calendar);
std::string dayAndMonth(TimePoint t, const CivilCalendar& calendar);

}  // namespace quorvale::AIUsageWords
