#include <gtest/gtest.h>

#include "QuorvaleKit/calendar/CalendarProgress.h"
#include "QuorvaleKit/calendar/DayTimeline.h"
#include "tests/kit/calendar/CalendarTestSupport.h"

namespace quorvale {
namespace {

using P = CalendarProgress::Period;
using test::at;

TEST(CalendarProgressTest, PeriodsAndAllInOrder) {
  const auto cal = test::calendarIn("Europe/Berlin", "en_GB");
  const auto all = CalendarProgress::all(at(cal, 2026, 6, 10, 12), cal);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].period, P::year);
  EXPECT_EQ(all[3].period, P::day);
  EXPECT_EQ(all[0].name, "2026");
  EXPECT_EQ(all[1].name, "June");
  EXPECT_EQ(all[3].name, "Today");
  for (P p : CalendarProgress::allPeriods())
    EXPECT_EQ(CalendarProgress::periodFromRawValue(CalendarProgress::rawValue(p)), p);
  EXPECT_FALSE(CalendarProgress::periodFromRawValue("Year"));
  EXPECT_EQ(CalendarProgress::title(P::week), "Week");
}

TEST(CalendarProgressTest, WeekOrdinalFollowsTheFirstWeekday) {
  const auto monday = test::calendarIn("Europe/Berlin", "en_GB");
  const auto sunday = test::calendarIn("Europe/Berlin", "en_US");
  // 14 June 2026 is a Sunday, 8 June a Monday.
  EXPECT_EQ(CalendarProgress::make(P::week, at(monday, 2026, 6, 8, 10), monday).ordinal, 1);
  EXPECT_EQ(CalendarProgress::make(P::week, at(monday, 2026, 6, 14, 10), monday).ordinal, 7);
  const auto sun = CalendarProgress::make(P::week, at(sunday, 2026, 6, 14, 12), sunday);
  EXPECT_EQ(sun.ordinal, 1);
  // Sunday noon is a fourteenth of the way through a Sunday week and thirteen fourteenths of a Monday one.
  EXPECT_NEAR(sun.fraction, 0.5 / 7, 1e-9);
  EXPECT_NEAR(CalendarProgress::make(P::week, at(monday, 2026, 6, 14, 12), monday).fraction, 6.5 / 7, 1e-9);
  EXPECT_EQ(CalendarProgress::make(P::week, at(monday, 2026, 1, 1, 12), monday).name, "Week 1");
}

TEST(CalendarProgressTest, LastDayOfTheYearCountsHoursToMidnight) {
  const auto cal = test::calendarIn("America/New_York");
  const auto p = CalendarProgress::make(P::year, at(cal, 2026, 12, 31, 20, 30), cal);
  EXPECT_EQ(p.count, 365);
  EXPECT_EQ(p.ordinal, 365);
  EXPECT_EQ(p.remaining, 3.5 * 3600);
  EXPECT_EQ(p.remainingText(), "3 hours left");
  EXPECT_EQ(p.positionText(), "Day 365 of 365");
  const auto month = CalendarProgress::make(P::month, at(cal, 2026, 7, 10, 12), cal);
  EXPECT_EQ(month.positionText(), "Day 10 of 31");
  EXPECT_EQ(month.remainingText(), "21 days left");
  EXPECT_EQ(CalendarProgress::make(P::month, at(cal, 2026, 2, 27, 12), cal).remainingText(), "1 day left");
}

TEST(CalendarProgressTest, DaysOfClockChangesHaveTheirOwnHourCounts) {
  const auto cal = test::calendarIn("Europe/Berlin");
  const auto longDay = CalendarProgress::make(P::day, at(cal, 2026, 10, 25, 23, 30), cal);
  EXPECT_EQ(longDay.count, 25);
  EXPECT_EQ(longDay.ordinal, 25);
  const auto shortDay = CalendarProgress::make(P::day, at(cal, 2026, 3, 29, 12), cal);
  EXPECT_EQ(shortDay.count, 23);
  EXPECT_EQ(shortDay.ordinal, 12);
}

TEST(CalendarProgressTest, DayTexts) {
  const auto cal = test::calendarIn("America/New_York");
  struct Case {
    int hour, minute, second;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{23, 59, 30, "1 minute left"},
                                         {23, 58, 30, "2 minutes left"},
                                         {22, 30, 0, "1 hour left"},
                                         {21, 1, 0, "2 hours left"}})
    EXPECT_EQ(CalendarProgress::make(P::day, at(cal, 2026, 6, 10, c.hour, c.minute, c.second), cal).remainingText(),
              c.text);
  CalendarProgress zero;
  zero.remaining = 0;
  EXPECT_EQ(zero.remainingText(), "1 minute left");
  const auto evening = CalendarProgress::make(P::day, at(cal, 2026, 6, 10, 18), cal);
  EXPECT_EQ(evening.summary(), "Today is 75% complete");
  EXPECT_EQ(CalendarProgress::make(P::day, at(cal, 2026, 6, 10, 0, 30), cal).positionText(), "Hour 1 of 24");
  CalendarProgress p;
  p.fraction = 0.999;
  EXPECT_EQ(p.percent(), 99);
  p.fraction = 0.004;
  EXPECT_EQ(p.percent(), 0);
  p.fraction = 1.0;
  EXPECT_EQ(p.percent(), 100);
}

TEST(DayTimelineTest, MomentsOnAReferenceAnchoredGrid) {
  std::vector<TimePoint> asked;
  const std::function<int(TimePoint)> constant = [&](TimePoint t) {
    asked.push_back(t);
    return 1;
  };
  const TimePoint start = 36000 + 30;  // 10:00:30 UTC on the reference day
  for (double step : {0.0, -60.0, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_EQ(DayTimeline::moments<int>(start, start + 600, step, 10, constant).size(), 1u) << step;
  asked.clear();
  const auto one = DayTimeline::moments<int>(start, 36000 + 180, 60, 10, constant);
  EXPECT_EQ(one.size(), 1u);
  EXPECT_EQ(asked, (std::vector<TimePoint>{start, 36060, 36120}));
  EXPECT_EQ(DayTimeline::moments<int>(start, 36060, 60, 10, constant).size(), 1u);

  const std::function<int(TimePoint)> minute = [](TimePoint t) { return static_cast<int>(t / 60); };
  const auto changing = DayTimeline::moments<int>(start, start + 3600, 60, 4, minute);
  ASSERT_EQ(changing.size(), 4u);
  EXPECT_EQ(changing[1].date, 36060);
  EXPECT_EQ(changing[3].date, 36180);
  EXPECT_EQ(DayTimeline::moments<int>(start, start + 3600, 60, 1, minute).size(), 1u);

  const std::function<char(TimePoint)> backAndForth = [](TimePoint t) { return t >= 36120 && t < 36240 ? 'B' : 'A'; };
  const auto three = DayTimeline::moments<char>(start, start + 600, 60, 10, backAndForth);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[1], (DayTimeline::Moment<char>{36120, 'B'}));
  EXPECT_EQ(three[2], (DayTimeline::Moment<char>{36240, 'A'}));
}

TEST(DayTimelineTest, DayStartsAreCalendarDays) {
  const auto cal = test::calendarIn("America/New_York");
  const auto starts = DayTimeline::dayStarts(at(cal, 2026, 3, 7, 17), 3, cal);
  EXPECT_EQ(starts, (std::vector<TimePoint>{at(cal, 2026, 3, 8), at(cal, 2026, 3, 9), at(cal, 2026, 3, 10)}));
  EXPECT_EQ(starts[1] - starts[0], 23 * 3600);
  EXPECT_TRUE(DayTimeline::dayStarts(at(cal, 2026, 3, 7), 0, cal).empty());
}

}  // namespace
}  // namespace quorvale
