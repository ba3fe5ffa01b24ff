#include <gtest/gtest.h>

#include "QuorvaleKit/calendar/AgendaRules.h"
#include "tests/kit/calendar/CalendarTestSupport.h"

namespace quorvale {
namespace {

using test::at;
using test::event;

std::vector<std::string> ids(const std::vector<AgendaEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.id);
  return out;
}

class AgendaRulesZones : public ::testing::TestWithParam<const char*> {
 protected:
  CivilCalendar cal = test::calendarIn(GetParam());
};

TEST_P(AgendaRulesZones, DaysStartAtMidnightAndListEventsTouchingThem) {
  EXPECT_TRUE(AgendaRules::days({}, at(cal, 2026, 6, 10, 15), 0, cal).empty());
  EXPECT_TRUE(AgendaRules::days({}, at(cal, 2026, 6, 10, 15), -2, cal).empty());

  const auto overnight = event("overnight", at(cal, 2026, 6, 10, 23), at(cal, 2026, 6, 11, 1));
  const auto toMidnight = event("toMidnight", at(cal, 2026, 6, 10, 20), at(cal, 2026, 6, 11));
  const auto zeroAtMidnight = event("zero", at(cal, 2026, 6, 11), at(cal, 2026, 6, 11));
  const auto threeDays = event("three", at(cal, 2026, 6, 10), at(cal, 2026, 6, 13), true);
  const auto days =
      AgendaRules::days({overnight, toMidnight, zeroAtMidnight, threeDays}, at(cal, 2026, 6, 10, 15), 5, cal);
  ASSERT_EQ(days.size(), 5u);
  EXPECT_EQ(days[0].date, at(cal, 2026, 6, 10));
  EXPECT_EQ(days[1].date, at(cal, 2026, 6, 11));
  EXPECT_EQ(ids(days[0].events), (std::vector<std::string>{"three", "toMidnight", "overnight"}));
  EXPECT_EQ(ids(days[1].events), (std::vector<std::string>{"three", "overnight", "zero"}));
  EXPECT_EQ(ids(days[2].events), (std::vector<std::string>{"three"}));
  EXPECT_TRUE(days[3].events.empty());
  EXPECT_TRUE(days[4].events.empty());
}

TEST_P(AgendaRulesZones, DaysFollowTheCalendarAcrossDaylightSavingAndMonthEnds) {
  // Both zones change their clocks in March; day starts stay at local midnight.
  const auto days = AgendaRules::days({}, at(cal, 2026, 3, 7, 12), 24, cal);
  ASSERT_EQ(days.size(), 24u);
  for (std::size_t i = 0; i < days.size(); ++i) {
    const auto f = cal.fields(days[i].date);
    EXPECT_EQ(f.hour, 0) << i;
    EXPECT_EQ(f.minute, 0) << i;
  }
  EXPECT_EQ(cal.fields(days[23].date).month, 3);
  EXPECT_EQ(cal.fields(days[23].date).day, 30);
  const auto monthEnd = AgendaRules::days({}, at(cal, 2026, 4, 30, 23, 59), 2, cal);
  EXPECT_EQ(cal.fields(monthEnd[1].date).month, 5);
  EXPECT_EQ(cal.fields(monthEnd[1].date).day, 1);
}

TEST_P(AgendaRulesZones, CountdownStates) {
  const TimePoint now = at(cal, 2026, 6, 10, 9);
  using C = AgendaCountdown;
  struct Case {
    AgendaEvent e;
    C expected;
  };
  const TimePoint tomorrowStart = at(cal, 2026, 6, 11);
  const std::vector<Case> cases = {
      {event("in30s", now + 30, now + 3600), C{C::StartsIn{1}}},
      {event("in61s", now + 61, now + 3600), C{C::StartsIn{2}}},
      {event("in60m", now + 3600, now + 7200), C{C::StartsIn{60}}},
      {event("startsNow", now, now + 60), C{C::Happening{now + 60}}},
      {event("endsNow", now - 60, now), C{C::Over{}}},
      {event("allDayEndsNow", now - 86400, now, true), C{C::Over{}}},
      {event("allDayRunning", at(cal, 2026, 6, 10), at(cal, 2026, 6, 11), true), C{C::AllDay{}}},
      {event("allDayLaterToday", now + 60, now + 120, true), C{C::AllDay{}}},
      {event("allDayTomorrow", tomorrowStart, at(cal, 2026, 6, 12), true), C{C::Tomorrow{tomorrowStart}}},
      {event("tomorrow0030", tomorrowStart + 1800, tomorrowStart + 3600), C{C::Tomorrow{tomorrowStart + 1800}}},
      {event("twoDays", at(cal, 2026, 6, 12, 8), at(cal, 2026, 6, 12, 9)), C{C::Later{at(cal, 2026, 6, 12, 8)}}},
  };
  for (const auto& c : cases) EXPECT_EQ(AgendaRules::countdown(c.e, now, cal), c.expected) << c.e.id;
}

TEST_P(AgendaRulesZones, TomorrowIsACalendarDayOnA23HourDay) {
  // The evening before the spring change: the next day is only 23 hours long.
  const bool berlin = std::string(GetParam()) == "Europe/Berlin";
  const int day = berlin ? 28 : 7;
  const TimePoint now = at(cal, 2026, 3, day, 23, 30);
  const TimePoint dayAfterNextStart = at(cal, 2026, 3, day + 2);
  EXPECT_EQ(cal.fields(at(cal, 2026, 3, day + 1, 23, 30)).hour, 23);
  // Tomorrow is the calendar day after today, however long today is.
  const auto e = event("e", dayAfterNextStart + 1800, dayAfterNextStart + 3600);
  EXPECT_EQ(AgendaRules::countdown(e, now, cal), (AgendaCountdown{AgendaCountdown::Later{e.start}}));
  const auto t = event("t", at(cal, 2026, 3, day + 1, 23, 30), at(cal, 2026, 3, day + 1, 23, 45));
  EXPECT_EQ(AgendaRules::countdown(t, now, cal), (AgendaCountdown{AgendaCountdown::Tomorrow{t.start}}));
}

TEST_P(AgendaRulesZones, NextChangeAndRefreshDates) {
  const TimePoint now = at(cal, 2026, 6, 10, 9);
  EXPECT_EQ(AgendaRules::nextChange({}, now, cal), at(cal, 2026, 6, 11));
  EXPECT_EQ(AgendaRules::nextChange({event("a", now + 1200, now + 1800)}, now, cal), now + 600);
  EXPECT_EQ(AgendaRules::nextChange({event("a", now + 300, now + 1800)}, now, cal), now + 300);
  EXPECT_EQ(AgendaRules::nextChange({event("gone", now - 600, now)}, now, cal), at(cal, 2026, 6, 11));

  const std::vector<AgendaEvent> events = {event("a", now + 1200, now + 1800),
                                           event("d", at(cal, 2026, 6, 10), at(cal, 2026, 6, 11), true)};
  EXPECT_TRUE(AgendaRules::refreshDates(events, now, now + 86400 * 3, 0, {60}, cal).empty());
  const auto dates = AgendaRules::refreshDates(events, now, now + 86400 * 3, 10, {300, 7200}, cal);
  const std::vector<TimePoint> expected = {
      now + 600, now + 900, now + 1200, now + 1800, at(cal, 2026, 6, 11), at(cal, 2026, 6, 12), at(cal, 2026, 6, 13)};
  EXPECT_EQ(dates, expected);
  const auto clipped = AgendaRules::refreshDates(events, now, now + 1500, 10, {300}, cal);
  EXPECT_EQ(clipped, (std::vector<TimePoint>{now + 600, now + 900, now + 1200}));
  EXPECT_EQ(AgendaRules::refreshDates(events, now, now + 86400 * 3, 2, {300}, cal),
            (std::vector<TimePoint>{now + 600, now + 900}));
}

INSTANTIATE_TEST_SUITE_P(Zones, AgendaRulesZones, ::testing::Values("Europe/Berlin", "America/New_York"));

class AgendaRulesTest : public ::testing::Test {
 protected:
  CivilCalendar cal = test::calendarIn("Europe/Berlin");
  TimePoint h(int hour, int minute = 0) { return at(cal, 2026, 6, 10, hour, minute); }
};

TEST_F(AgendaRulesTest, FocusPrefersANextEventThatStartsBeforeTheCurrentOneEnds) {
  const auto longOne = event("long", h(9), h(17));
  const auto shortOne = event("short", h(9), h(10));
  const auto next = event("next", h(10), h(11));
  EXPECT_EQ(AgendaRules::focusEvent({longOne, next}, h(9, 30))->id, "next");
  EXPECT_EQ(AgendaRules::focusEvent({shortOne, next}, h(9, 30))->id, "short");
  EXPECT_EQ(AgendaRules::focusEvent({event("a", h(9), h(12)), event("b", h(9, 30), h(10, 30))}, h(10))->id, "b");
  EXPECT_EQ(AgendaRules::focusEvent({next}, h(8))->id, "next");
  EXPECT_FALSE(AgendaRules::focusEvent({event("d", h(0), h(24), true)}, h(8)));
  EXPECT_FALSE(AgendaRules::focusEvent({event("over", h(7), h(8))}, h(8)));
}

TEST_F(AgendaRulesTest, UpNextStartsWithTheFocusAndSkipsOthersInProgress) {
  const std::vector<AgendaEvent> events = {event("a", h(9), h(12)), event("b", h(9, 30), h(10, 30)),
                                           event("c", h(11), h(12)), event("d", h(13), h(14)),
                                           event("all", h(0), h(24), true)};
  EXPECT_EQ(ids(AgendaRules::upNext(events, h(10), 5)), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(ids(AgendaRules::upNext(events, h(10), 1)), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(AgendaRules::upNext(events, h(10), 0).empty());
  EXPECT_TRUE(AgendaRules::upNext({event("all", h(0), h(24), true)}, h(10), 3).empty());
}

TEST_F(AgendaRulesTest, TimedListOrdersByStartEndAndIdOnly) {
  const auto list =
      AgendaRules::timedEvents({event("b", h(9), h(10), false, "A"), event("a", h(9), h(10), false, "Z"),
                                event("c", h(9), h(9, 30)), event("gone", h(7), h(8)), event("all", h(0), h(24), true)},
                               h(8));
  EXPECT_EQ(ids(list), (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(AgendaRulesTest, VisibleEventsDropEndedTimedEventsFirst) {
  const std::vector<AgendaEvent> five = {event("1", h(7), h(8)), event("2", h(8), h(9)), event("3", h(10), h(11)),
                                         event("4", h(11), h(12)), event("5", h(12), h(13))};
  auto [shown, left] = AgendaRules::visibleEvents(five, 3, h(9, 30));
  EXPECT_EQ(ids(shown), (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(left, 3);
  auto [none, two] = AgendaRules::visibleEvents({five[2], five[3]}, 1, h(9));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(two, 2);
  auto [all, zero] = AgendaRules::visibleEvents(five, 5, h(9));
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(zero, 0);
  // Ended all-day events are never dropped in favour of later ones.
  const std::vector<AgendaEvent> withAllDay = {event("d", h(0) - 86400, h(0), true), event("1", h(7), h(8)),
                                               event("3", h(10), h(11)), event("4", h(11), h(12))};
  auto [kept, out] = AgendaRules::visibleEvents(withAllDay, 3, h(9));
  EXPECT_EQ(ids(kept), (std::vector<std::string>{"d", "3"}));
  EXPECT_EQ(out, 2);
}

}  // namespace
}  // namespace quorvale
