#pragma once
// Small builders for the calendar tests: calendars of named zones, wall-clock instants, events.

#include <gtest/gtest.h>

#include <string>

#include "QuorvaleKit/calendar/AgendaEvent.h"
#include "QuorvaleKit/foundation/CivilCalendar.h"

namespace quorvale::test {

inline CivilCalendar calendarIn(const std::string& zone, const std::string& locale = "en_US") {
  auto cal = CivilCalendar::gregorian(zone, locale);
  EXPECT_TRUE(cal.has_value()) << zone;
  return *cal;
}

// The instant of a wall-clock time in the calendar's zone.
inline TimePoint at(const CivilCalendar& cal, int y, int m, int d, int hour = 0, int minute = 0, int second = 0) {
  const auto day = cal.date(y, m, d);
  EXPECT_TRUE(day.has_value());
  // Elapsed minutes from midnight differ from the wall clock on a day the clocks change: correct by the gap.
  const int wanted = hour * 60 + minute;
  TimePoint t = *day + wanted * 60.0;
  const auto f = cal.fields(t);
  const int shown = static_cast<int>((f.day != d ? 24 * 60 : 0) + f.hour * 60 + f.minute);
  t += (wanted - shown) * 60.0;
  return t + second;
}

inline AgendaEvent event(std::string id, TimePoint start, TimePoint end, bool allDay = false,
                         std::string title = "Meeting") {
  AgendaEvent e;
  e.id = std::move(id);
  e.title = std::move(title);
  e.start = start;
  e.end = end;
  e.isAllDay = allDay;
  return e;
}

}  // namespace quorvale::test
