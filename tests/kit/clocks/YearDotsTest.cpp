#include <gtest/gtest.h>

#include "QuorvaleKit/clocks/YearDots.h"

namespace quorvale {
namespace {

CivilCalendar cal(const char* locale) { return *CivilCalendar::gregorian("America/Chicago", locale); }

TEST(YearDots, MonthsOfCommonAndLeapYears) {
  const auto us = cal("en_US");
  const auto common = YearDots::make(*us.date(2025, 5, 10) + 3600, us);
  const auto leap = YearDots::make(*us.date(2024, 5, 10) + 3600, us);
  EXPECT_EQ(common.days, 365);
  EXPECT_EQ(leap.days, 366);
  ASSERT_EQ(common.months.size(), 12u);
  ASSERT_EQ(leap.months.size(), 12u);
  const std::int64_t firstDays[] = {1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(common.months[i].firstDay, firstDays[i]) << i;
    EXPECT_EQ(leap.months[i].firstDay, firstDays[i] + (i >= 2 ? 1 : 0)) << i;
  }
  EXPECT_EQ(leap.months[1].days, 29);
  EXPECT_EQ(common.months[1].days, 28);
  EXPECT_EQ(common.months[0], (YearDots::Month{"Jan", "J", 1, 31}));
  EXPECT_EQ(common.year, "2025");
  EXPECT_EQ(common.monthName, "May");
  EXPECT_EQ(common.monthDays, 31);
  EXPECT_EQ(common.monthToday, 10);
  EXPECT_EQ(common.today, 130);
}

TEST(YearDots, DayTexts) {
  const auto us = cal("en_US");
  struct Case {
    int y, m, d;
    std::int64_t passed, percent;
    const char *day, *remaining;
  } cases[] = {
      {2025, 1, 1, 0, 0, "Day 1 of 365", "364 days left"},
      {2025, 12, 30, 363, 99, "Day 364 of 365", "1 day left"},
      {2025, 12, 31, 364, 99, "Day 365 of 365", "Last day of the year"},
      {2024, 12, 31, 365, 99, "Day 366 of 366", "Last day of the year"},
      {2024, 7, 2, 183, 50, "Day 184 of 366", "182 days left"},
  };
  for (const auto& c : cases) {
    const auto m = YearDots::make(*us.date(c.y, c.m, c.d) + 23 * 3600, us);
    EXPECT_EQ(m.passedDays(), c.passed) << c.day;
    EXPECT_EQ(m.percent(), c.percent) << c.day;
    EXPECT_EQ(m.dayText(), c.day);
    EXPECT_EQ(m.remainingText(), c.remaining);
  }
  YearDots empty;
  empty.days = 0;
  EXPECT_EQ(empty.percent(), 0);
}

TEST(YearDots, WeekGridFollowsTheFirstWeekday) {
  // June 2025 begins on a Sunday, September 2025 on a Monday.
  const auto us = cal("en_US");  // weeks start on Sunday
  const auto gb = cal("en_GB");  // weeks start on Monday
  EXPECT_EQ(YearDots::make(*us.date(2025, 6, 15), us).leadingBlanks, 0);
  EXPECT_EQ(YearDots::make(*gb.date(2025, 6, 15), gb).leadingBlanks, 6);
  EXPECT_EQ(YearDots::make(*us.date(2025, 9, 15), us).leadingBlanks, 1);
  EXPECT_EQ(YearDots::make(*gb.date(2025, 9, 15), gb).leadingBlanks, 0);
  EXPECT_EQ(YearDots::make(*us.date(2025, 6, 15), us).weekdays,
            (std::vector<std::string>{"S", "M", "T", "W", "T", "F", "S"}));
  EXPECT_EQ(YearDots::make(*gb.date(2025, 6, 15), gb).weekdays,
            (std::vector<std::string>{"M", "T", "W", "T", "F", "S", "S"}));
  const auto de = cal("de_DE");
  EXPECT_EQ(YearDots::make(*de.date(2025, 3, 15), de).monthName, "März");
}

}  // namespace
}  // namespace quorvale
