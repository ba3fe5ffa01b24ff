#pragma once
// The short texts of an agenda display: times and time ranges, day names, countdown phrases, durations,
// the detail line under an event's title and event counts. Fixed words are English; times, weekday
// names, durations and numbers follow the given locale (ICU locale names such as "en_US").

#include <cstdint>
#include <string>
#include <string_view>

#include "QuorvaleKit/calendar/AgendaEvent.h"
#include "QuorvaleKit/calendar/AgendaRules.h"
#include "QuorvaleKit/foundation/CivilCalendar.h"

namespace quorvale::AgendaText {

inline constexpr std::string_view separator = " \u00B7 ";

// A time of day in the locale's short form, in the calendar's time zone.
std::string formatTime(TimePoint t, std::string_view locale, const CivilCalendar& calendar);
std::string time(const AgendaEvent& event, std::string_view locale, const CivilCalendar& calendar);
std::string timeRange(const AgendaEvent& event, std::string_view locale, const CivilCalendar& calendar);
std::string dayName(TimePoint t, TimePoint now, std::string_view locale, const CivilCalendar& calendar);
// A later event's weekday follows the system's time zone as it is when called.
std::string countdown(const AgendaCountdown& countdown, std::string_view locale);
std::string duration(std::int64_t minutes, std::string_view locale);
std::string detail(const AgendaEvent& event, TimePoint now, bool showsLocation, std::string_view locale,
                   const CivilCalendar& calendar);
// Numbers above one are grouped in the process's default locale.
std::string eventCount(std::int64_t count);

}  // namespace quorvale::AgendaText
