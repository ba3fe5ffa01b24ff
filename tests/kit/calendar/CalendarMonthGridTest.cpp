#include <gtest/gtest.h>

#include "QuorvaleKit/calendar/CalendarMonthGrid.h"
#include "tests/kit/calendar/CalendarTestSupport.h"

namespace quorvale {
namespace {

using test::at;
using test::event;

std::size_t leadingBlanks(const CalendarMonthGrid& g) {
  std::size_t n = 0;
  for (const auto& cell : g.weeks.front()) {
    if (cell) break;
    ++n;
  }
  return n;
}

std::size_t trailingBlanks(const CalendarMonthGrid& g) {
  std::size_t n = 0;
  for (auto it = g.weeks.back().rbegin(); it != g.weeks.back().rend(); ++it) {
    if (*it) break;
    ++n;
  }
  return n;
}

TEST(CalendarMonthGridTest, RowsFitTheMonth) {
  const auto sunday = test::calendarIn("America/New_York", "en_US");
  const auto monday = test::calendarIn("Europe/Berlin", "en_GB");
  // February 2026 begins on a Sunday: four full rows in a Sunday-first calendar.
  const CalendarMonthGrid feb(at(sunday, 2026, 2, 14), sunday);
  EXPECT_EQ(feb.weeks.size(), 4u);
  EXPECT_EQ(leadingBlanks(feb), 0u);
  EXPECT_EQ(trailingBlanks(feb), 0u);
  EXPECT_EQ(feb.weekdays, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  // The same month Monday-first: six blanks, then 28 days, then one blank.
  const CalendarMonthGrid febMon(at(monday, 2026, 2, 14), monday);
  EXPECT_EQ(febMon.weekdays, (std::vector<int>{2, 3, 4, 5, 6, 7, 1}));
  EXPECT_EQ(leadingBlanks(febMon), 6u);
  EXPECT_EQ(febMon.weeks.size(), 5u);
  // August 2026 (31 days) begins on a Saturday: six rows, 6 + 31 + 5 cells, Sunday-first.
  const CalendarMonthGrid aug(at(sunday, 2026, 8, 1), sunday);
  EXPECT_EQ(leadingBlanks(aug), 6u);
  EXPECT_EQ(aug.weeks.size(), 6u);
  EXPECT_EQ(trailingBlanks(aug), 5u);
  // November 2026 (30 days) begins on a Sunday: five rows, five trailing blanks.
  const CalendarMonthGrid nov(at(sunday, 2026, 11, 30, 23, 59), sunday);
  EXPECT_EQ(nov.weeks.size(), 5u);
  EXPECT_EQ(trailingBlanks(nov), 5u);
  for (const auto& row : nov.weeks) EXPECT_EQ(row.size(), 7u);
}

TEST(CalendarMonthGridTest, DaysCarryKeysNumbersAndWeekends) {
  const auto cal = test::calendarIn("Europe/Berlin", "en_GB");
  // October 2026 has the autumn clock change on the 25th.
  const CalendarMonthGrid oct(at(cal, 2026, 10, 31, 23, 59), cal);
  EXPECT_EQ(oct, CalendarMonthGrid(at(cal, 2026, 10, 1), cal));
  EXPECT_EQ(oct.month, at(cal, 2026, 10, 1));
  const auto days = oct.days();
  ASSERT_EQ(days.size(), 31u);
  for (std::size_t i = 0; i < days.size(); ++i) {
    EXPECT_EQ(days[i].number, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(cal.fields(days[i].date).hour, 0) << i;
  }
  EXPECT_EQ(days[25].key, "2026-10-26");
  EXPECT_EQ(days[25].date - days[24].date, 25 * 3600);
  EXPECT_TRUE(days[2].isWeekend);   // Saturday 3 October
  EXPECT_FALSE(days[4].isWeekend);  // Monday 5 October
  EXPECT_TRUE(oct.contains("2026-10-01"));
  EXPECT_FALSE(oct.contains("2026-11-01"));
}

TEST(CalendarMonthGridTest, MonthsWeeksAndSymbols) {
  const auto cal = test::calendarIn("America/New_York", "en_US");
  EXPECT_TRUE(CalendarMonthGrid::months(at(cal, 2026, 12, 15), 0, cal).empty());
  const auto three = CalendarMonthGrid::months(at(cal, 2026, 12, 15), 3, cal);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[1].month, at(cal, 2027, 1, 1));
  EXPECT_EQ(three[2].month, at(cal, 2027, 2, 1));
  EXPECT_EQ(three[0].adding(-12, cal).month, at(cal, 2025, 12, 1));
  EXPECT_EQ(three[0].weekdaySymbols(cal), (std::vector<std::string>{"S", "M", "T", "W", "T", "F", "S"}));
  const auto gb = test::calendarIn("Europe/London", "en_GB");
  EXPECT_EQ(CalendarMonthGrid(at(gb, 2026, 6, 1), gb).weekdaySymbols(gb).front(), "M");

  const auto week = CalendarMonthGrid::week(at(cal, 2026, 3, 10, 12), cal);
  ASSERT_EQ(week.size(), 7u);
  EXPECT_EQ(week.front().key, "2026-03-08");
  EXPECT_EQ(week.back().key, "2026-03-14");
  EXPECT_EQ(week[1].date - week[0].date, 23 * 3600);
}

TEST(CalendarMonthGridTest, DaysWithEventsAndTheirCalendarColours) {
  const auto cal = test::calendarIn("Europe/Berlin", "en_GB");
  const CalendarMonthGrid june(at(cal, 2026, 6, 1), cal);
  const auto days = june.days();
  EXPECT_TRUE(june.dayKeysWithEvents({}, cal).empty());

  auto lateNight = event("late", at(cal, 2026, 6, 3, 23), at(cal, 2026, 6, 4));
  auto zero = event("zero", at(cal, 2026, 6, 6), at(cal, 2026, 6, 6));
  auto threeDays = event("three", at(cal, 2026, 6, 10), at(cal, 2026, 6, 13), true);
  EXPECT_EQ(june.dayKeysWithEvents({lateNight, zero, threeDays}, cal),
            (std::set<std::string>{"2026-06-03", "2026-06-06", "2026-06-10", "2026-06-11", "2026-06-12"}));

  auto withCalendar = [&](std::string id, std::string calendar, std::optional<AgendaColor> color, int hour) {
    auto e = event(std::move(id), at(cal, 2026, 6, 15, hour), at(cal, 2026, 6, 15, hour + 1));
    e.calendarTitle = std::move(calendar);
    e.calendarColor = color;
    return e;
  };
  const AgendaColor red{1, 0, 0}, blue{0, 0, 1};
  const std::vector<AgendaEvent> events = {withCalendar("c", "Home", std::nullopt, 12),
                                           withCalendar("b", "Work", blue, 10), withCalendar("a", "Home", red, 9),
                                           withCalendar("d", "Home", red, 14)};
  const auto two = CalendarMonthGrid::calendarColors(days, events, 2, cal);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two.at("2026-06-15"), (std::vector<std::optional<AgendaColor>>{red, blue}));
  const auto all = CalendarMonthGrid::calendarColors(days, events, 10, cal);
  EXPECT_EQ(all.at("2026-06-15"), (std::vector<std::optional<AgendaColor>>{red, blue, std::nullopt}));
  EXPECT_TRUE(CalendarMonthGrid::calendarColors(days, events, 0, cal).empty());
}

TEST(CalendarMonthGridTest, ReadWindowStartsAtTheFirstRow) {
  const auto monday = test::calendarIn("Europe/Berlin", "en_GB");
  // June 2026 begins on a Monday.
  auto [start, end] = CalendarMonthGrid::readWindow(at(monday, 2026, 6, 20), 3, monday);
  EXPECT_EQ(start, at(monday, 2026, 6, 1));
  EXPECT_EQ(end, at(monday, 2026, 9, 1));
  auto [s0, e0] = CalendarMonthGrid::readWindow(at(monday, 2026, 6, 20), 0, monday);
  EXPECT_EQ(s0, at(monday, 2026, 6, 1));
  EXPECT_EQ(e0, at(monday, 2026, 7, 1));
  // July 2026 begins on a Wednesday: the first row starts on Monday 29 June.
  auto [sj, ej] = CalendarMonthGrid::readWindow(at(monday, 2026, 7, 31, 23), 1, monday);
  EXPECT_EQ(sj, at(monday, 2026, 6, 29));
  EXPECT_EQ(ej, at(monday, 2026, 8, 1));
}

}  // namespace
}  // namespace quorvale
