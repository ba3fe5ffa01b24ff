#include <gtest/gtest.h>

#include "QuorvaleKit/clocks/OnThisDay.h"

namespace quorvale {
namespace {

const CivilCalendar& cal() {
  static const CivilCalendar c = *CivilCalendar::gregorian("America/New_York");
  return c;
}

TimePoint day(int y, int m, int d, int h = 12) { return *cal().date(y, m, d) + h * 3600.0; }

using OnThisDay::Candidate;

TEST(OnThisDay, DayNumbersAreTheSameInEveryYear) {
  struct Case {
    int y, m, d;
    std::int64_t n;
  } cases[] = {{2023, 1, 1, 1},  {2024, 2, 29, 60},   {2023, 3, 1, 61},
               {2024, 3, 1, 61}, {2023, 12, 31, 366}, {2023, 2, 28, 59}};
  for (const auto& c : cases) EXPECT_EQ(OnThisDay::dayOfYear(day(c.y, c.m, c.d), cal()), c.n) << c.m << "/" << c.d;
}

TEST(OnThisDay, DistanceWrapsAtTheYearsEnd) {
  struct Case {
    TimePoint a, b;
    std::int64_t d;
  } cases[] = {
      {day(2023, 12, 31), day(2024, 1, 1), 1}, {day(2023, 1, 2), day(2024, 1, 1), 1},
      {day(2020, 1, 1), day(2024, 7, 2), 183}, {day(2023, 2, 28), day(2023, 3, 1), 2},
      {day(2020, 2, 29), day(2023, 2, 28), 1}, {day(2020, 2, 29), day(2023, 3, 1), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OnThisDay::distance(c.a, c.b, cal()), c.d);
    EXPECT_EQ(OnThisDay::distance(c.b, c.a, cal()), c.d);
  }
}

TEST(OnThisDay, PicksTheNearestEarlierItem) {
  const TimePoint now = day(2024, 5, 10);
  EXPECT_FALSE(OnThisDay::pick({}, now, cal()));
  EXPECT_FALSE(OnThisDay::pick({{"a", day(2024, 5, 10), true}, {"b", day(2025, 5, 10), false}}, now, cal()));
  const std::vector<Candidate> items = {
      {"far", day(2020, 1, 1), true},
      {"exact", day(2023, 5, 10), false},
      {"near", day(2022, 5, 11), true},
      {"thisYear", day(2024, 5, 10, 1), true},
  };
  EXPECT_EQ(OnThisDay::pick(items, now, cal())->id, "exact");
}

TEST(OnThisDay, FavouritesWinAmongEquallyNearItems) {
  const std::vector<Candidate> items = {
      {"a", day(2020, 5, 9), false}, {"fav", day(2021, 5, 11), true}, {"b", day(2022, 5, 9), false}};
  EXPECT_EQ(OnThisDay::pick(items, day(2024, 5, 10), cal())->id, "fav");
  // Two favourites equally near: they take turns, the non-favourites never come up.
  auto two = items;
  two[2].isFavorite = true;
  const auto picked = OnThisDay::pick(two, day(2024, 5, 10), cal())->id;
  EXPECT_TRUE(picked == "fav" || picked == "b") << picked;
}

TEST(OnThisDay, EquallyNearItemsTakeTurnsByDayInDateThenIdOrder) {
  // The rotation follows the day's ordinal: consecutive days with the same best distance step through the
  // entries sorted by date, then identifier.
  const std::vector<Candidate> items = {
      {"z", day(2021, 3, 10), false}, {"a", day(2021, 3, 10), false}, {"early", day(2019, 3, 10), false}};
  const std::vector<std::string> order = {"early", "a", "z"};
  const TimePoint now = day(2024, 3, 10);
  const std::int64_t ordinal = cal().dayOrdinalInEra(now);
  EXPECT_EQ(OnThisDay::pick(items, now, cal())->id, order[static_cast<std::size_t>(ordinal % 3)]);
  // Find a day in the sequence whose ordinal is a multiple of 3: the earliest is chosen there.
  const std::vector<Candidate> spread = {
      {"x", day(2021, 3, 10), false}, {"y", day(2022, 3, 10), false}, {"w", day(2020, 3, 10), false}};
  for (int shift = 0; shift < 3; ++shift) {
    const TimePoint when = *cal().addingDays(shift, now);
    // The same items, moved along with the day so that they stay at distance 0 (across the clock change).
    std::vector<Candidate> moved = spread;
    for (auto& c : moved) c.date = *cal().addingDays(shift, c.date);
    const auto pickId = OnThisDay::pick(moved, when, cal())->id;
    const std::int64_t n = cal().dayOrdinalInEra(when) % 3;
    EXPECT_EQ(pickId, (std::vector<std::string>{"w", "x", "y"})[static_cast<std::size_t>(n)]);
  }
}

TEST(OnThisDay, YearsAgo) {
  EXPECT_EQ(OnThisDay::yearsAgo(day(2023, 12, 31), day(2024, 1, 1), cal()), 1);
  EXPECT_EQ(OnThisDay::yearsAgo(day(2024, 3, 1), day(2024, 5, 1), cal()), 1);
  EXPECT_EQ(OnThisDay::yearsAgo(day(2026, 3, 1), day(2024, 5, 1), cal()), 1);
  EXPECT_EQ(OnThisDay::yearsAgo(day(2022, 8, 1), day(2024, 5, 1), cal()), 2);
  EXPECT_EQ(OnThisDay::yearsAgoText(1), "1 year ago");
  EXPECT_EQ(OnThisDay::yearsAgoText(2), "2 years ago");
  EXPECT_EQ(OnThisDay::yearsAgoText(1000), "1000 years ago");
}

}  // namespace
}  // namespace quorvale
