#include <gtest/gtest.h>

#include "QuorvaleKit/clocks/WeekendCountdown.h"

namespace quorvale {
namespace {

const CivilCalendar& berlin() {
  static const CivilCalendar cal = *CivilCalendar::gregorian("Europe/Berlin");
  return cal;
}

// Berlin wall time in June 2024: Monday 10th … Sunday 16th, no clock change nearby.
TimePoint june(int day, int h = 0, int mi = 0) { return *berlin().date(2024, 6, day) + h * 3600.0 + mi * 60.0; }

using W = WeekendCountdown;

TEST(WeekendCountdown, PhasesWithTheDefaultWeekend) {
  const W w;
  struct Case {
    int day, h, mi;
    W::Phase phase;
  } cases[] = {
      {14, 23, 59, W::Weekdays{june(10), {june(15), june(17)}}},
      {15, 0, 0, W::Weekend{{june(15), june(17)}}},
      {16, 23, 59, W::Weekend{{june(15), june(17)}}},
      {17, 0, 0, W::Weekdays{june(17), {june(22), june(24)}}},
      {12, 12, 0, W::Weekdays{june(10), {june(15), june(17)}}},
  };
  for (const auto& c : cases) EXPECT_EQ(w.phase(june(c.day, c.h, c.mi), berlin()), c.phase) << c.day;
}

TEST(WeekendCountdown, DaySetsOfEveryShape) {
  struct Case {
    std::set<int> days;
    int day;
    W::Phase phase;
  } cases[] = {
      {{}, 12, W::Never{}},
      {{0, 8, 9}, 12, W::Never{}},
      {{1, 2, 3, 4, 5, 6, 7}, 12, W::Always{}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 12, W::Always{}},
      // One-day weekend on Wednesday.
      {{4}, 12, W::Weekend{{june(12), june(13)}}},
      {{4}, 13, W::Weekdays{june(13), {june(19), june(20)}}},
      // Split weekend: Friday and Sunday are two weekends.
      {{6, 1}, 15, W::Weekdays{june(15), {june(16), june(17)}}},
      {{6, 1}, 14, W::Weekend{{june(14), june(15)}}},
      // Six weekend days: Saturday is the only working day.
      {{1, 2, 3, 4, 5, 6}, 15, W::Weekdays{june(15), {june(16), june(22)}}},
      {{1, 2, 3, 4, 5, 6}, 12, W::Weekend{{june(9), june(15)}}},
  };
  for (const auto& c : cases) EXPECT_EQ(W(c.days).phase(june(c.day, 10), berlin()), c.phase) << c.day;
  EXPECT_EQ(W({0, 8, 9}).days().size(), 0u);
  EXPECT_EQ(W({1, 2, 3, 4, 5, 6, 7, 8}).days().size(), 7u);
}

TEST(WeekendCountdown, WeekendAcrossAClockChangeRunsFromMidnightToMidnight) {
  const W w;
  const auto spring = std::get<W::Weekend>(w.phase(*berlin().date(2024, 3, 30) + 3600, berlin())).interval;
  EXPECT_EQ(spring.end - spring.start, 47 * 3600.0);
  EXPECT_EQ(spring.start, *berlin().date(2024, 3, 30));
  const auto autumn = std::get<W::Weekend>(w.phase(*berlin().date(2024, 10, 27) + 3600, berlin())).interval;
  EXPECT_EQ(autumn.end - autumn.start, 49 * 3600.0);
  EXPECT_EQ(autumn.end, *berlin().date(2024, 10, 28));
}

TEST(WeekendCountdown, ThePhaseDependsOnTheCalendarsZone) {
  // Friday 23:30 in Berlin is already Saturday in Tokyo.
  const auto tokyo = *CivilCalendar::gregorian("Asia/Tokyo");
  const TimePoint t = june(14, 23, 30);
  EXPECT_TRUE(std::holds_alternative<W::Weekdays>(W().phase(t, berlin())));
  EXPECT_TRUE(std::holds_alternative<W::Weekend>(W().phase(t, tokyo)));
}

TEST(WeekendCountdown, Transitions) {
  const W w;
  EXPECT_EQ(w.transitions(june(12, 12), 3, berlin()), (std::vector<TimePoint>{june(15), june(17), june(22)}));
  EXPECT_TRUE(w.transitions(june(12, 12), 0, berlin()).empty());
  EXPECT_TRUE(w.transitions(june(12, 12), -2, berlin()).empty());
  EXPECT_TRUE(W(std::set<int>{}).transitions(june(12, 12), 5, berlin()).empty());
  EXPECT_TRUE(W({1, 2, 3, 4, 5, 6, 7}).transitions(june(12, 12), 5, berlin()).empty());
}

TEST(WeekendCountdown, WorkweekProgress) {
  const W w;
  EXPECT_DOUBLE_EQ(*w.workweekProgress(june(12, 12), berlin()), 0.5);
  EXPECT_DOUBLE_EQ(*w.workweekProgress(june(10), berlin()), 0.0);
  EXPECT_FALSE(w.workweekProgress(june(15, 9), berlin()));
  EXPECT_FALSE(W(std::set<int>{}).workweekProgress(june(12), berlin()));
}

TEST(WeekendCountdown, Remaining) {
  EXPECT_EQ(W::remaining(june(14, 18, 30), june(15), berlin()), (W::Remaining{0, 5, 30}));
  EXPECT_EQ(W::remaining(june(12, 10, 0), june(15, 12, 5) + 59, berlin()), (W::Remaining{3, 2, 5}));
  EXPECT_EQ(W::remaining(june(15), june(15), berlin()), (W::Remaining{0, 0, 0}));
  EXPECT_EQ(W::remaining(june(15), june(14), berlin()), (W::Remaining{0, 0, 0}));
}

TEST(WeekendCountdown, DayStartStepsCalendarDays) {
  EXPECT_EQ(W::dayStart(3, june(12, 15), berlin()), june(15));
  EXPECT_EQ(W::dayStart(-2, june(12, 15), berlin()), june(10));
  // Across the spring change one calendar day is 23 hours.
  EXPECT_EQ(W::dayStart(1, *berlin().date(2024, 3, 31) + 60, berlin()) - *berlin().date(2024, 3, 31), 23 * 3600.0);
}

}  // namespace
}  // namespace quorvale
