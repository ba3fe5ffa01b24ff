#include <gtest/gtest.h>

#include "QuorvaleKit/clocks/UpcomingBirthdays.h"

namespace quorvale {
namespace {

const CivilCalendar& cal() {
  static const CivilCalendar c = *CivilCalendar::gregorian("Europe/London", "en_GB");
  return c;
}

TimePoint day(int y, int m, int d, int h = 15) { return *cal().date(y, m, d) + h * 3600.0; }

std::vector<std::string> ids(const std::vector<UpcomingBirthday>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.contact.id);
  return out;
}

TEST(UpcomingBirthdays, ImpossibleDaysAreLeftOut) {
  const std::vector<BirthdayContact> contacts = {
      {"m0", "A", 0, 5, {}},     {"m13", "B", 13, 5, {}},   {"d0", "C", 4, 0, {}}, {"d32", "D", 4, 32, {}},
      {"apr31", "E", 4, 31, {}}, {"feb30", "F", 2, 30, {}}, {"ok", "G", 4, 30, {}}};
  EXPECT_EQ(ids(UpcomingBirthdays::upcoming(contacts, day(2025, 1, 1), cal(), 10)), std::vector<std::string>{"ok"});
  EXPECT_TRUE(UpcomingBirthdays::upcoming(contacts, day(2025, 1, 1), cal(), 0).empty());
  EXPECT_TRUE(UpcomingBirthdays::upcoming(contacts, day(2025, 1, 1), cal(), -3).empty());
  EXPECT_TRUE(UpcomingBirthdays::upcoming({}, day(2025, 1, 1), cal(), 5).empty());
}

TEST(UpcomingBirthdays, LeapDayBirthdays) {
  const std::vector<BirthdayContact> leap = {{"leap", "Leap", 2, 29, 2000}};
  struct Case {
    TimePoint now;
    int y, m, d;
    std::int64_t days;
  } cases[] = {
      {day(2025, 2, 28), 2025, 2, 28, 0},  // common year: the 28th
      {day(2025, 2, 1), 2025, 2, 28, 27},
      {day(2027, 3, 1), 2028, 2, 29, 365},  // a common year followed by a leap year
      {day(2024, 2, 29), 2024, 2, 29, 0},
  };
  for (const auto& c : cases) {
    const auto list = UpcomingBirthdays::upcoming(leap, c.now, cal(), 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].date, *cal().date(c.y, c.m, c.d)) << c.y;
    EXPECT_EQ(list[0].days, c.days) << c.y;
  }
}

TEST(UpcomingBirthdays, DaysTextsAndAges) {
  const TimePoint now = day(2025, 6, 10);
  const std::vector<BirthdayContact> contacts = {{"today", "Tia", 6, 10, 1990},    {"yesterday", "Yan", 6, 9, 1990},
                                                 {"tomorrow", "Tom", 6, 11, 1799}, {"five", "Fay", 6, 15, 1800},
                                                 {"future", "Fu", 7, 1, 2025},     {"later", "Lu", 7, 2, 2030}};
  const auto list = UpcomingBirthdays::upcoming(contacts, now, cal(), 10);
  ASSERT_EQ(ids(list), (std::vector<std::string>{"today", "tomorrow", "five", "future", "later", "yesterday"}));
  EXPECT_EQ(list[0].dayText(), "Today");
  EXPECT_EQ(list[0].turning, 35);
  EXPECT_EQ(list[0].turningText(), "Turns 35");
  EXPECT_EQ(list[0].date, *cal().date(2025, 6, 10));
  EXPECT_EQ(list[1].dayText(), "Tomorrow");
  EXPECT_FALSE(list[1].turning);  // 1799 is stored as unknown
  EXPECT_FALSE(list[1].turningText());
  EXPECT_FALSE(list[1].contact.year);
  EXPECT_EQ(list[2].dayText(), "In 5 days");
  EXPECT_EQ(list[2].turning, 225);
  EXPECT_FALSE(list[3].turning);  // born this year: no positive age
  EXPECT_FALSE(list[4].turning);
  EXPECT_EQ(list[5].days, 364);
  EXPECT_EQ(list[5].turning, 36);
  EXPECT_EQ(list[5].date, *cal().date(2026, 6, 9));
}

TEST(UpcomingBirthdays, DaysCountCalendarDaysAcrossTheClockChange) {
  // 29 March to 2 April 2025 in London crosses the spring change: still 4 days, not 3.96.
  const auto list = UpcomingBirthdays::upcoming({{"x", "X", 4, 2, {}}}, day(2025, 3, 29, 23), cal(), 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].days, 4);
}

TEST(UpcomingBirthdays, TiesOrderByNameThenId) {
  const std::vector<BirthdayContact> contacts = {
      {"b", "Sam 10", 8, 1, {}}, {"c", "sam 2", 8, 1, {}}, {"z", "Ann", 8, 1, {}}, {"a", "Ann", 8, 1, {}}};
  EXPECT_EQ(ids(UpcomingBirthdays::upcoming(contacts, day(2025, 7, 1), cal(), 10)),
            (std::vector<std::string>{"a", "z", "c", "b"}));
  EXPECT_EQ(UpcomingBirthdays::upcoming(contacts, day(2025, 7, 1), cal(), 2).size(), 2u);
}

TEST(UpcomingBirthdays, Initials) {
  struct Case {
    const char* name;
    const char* initials;
  } cases[] = {
      {"   river  stone ", "RS"},    {"Mononym", "M"}, {"Ada 2nd Lovelace", "AL"},
      {"Ada (the) Byron", "AB"},     {"(nobody)", ""}, {"", ""},
      {"Jean-Luc Picard", "JP"},     {"straße", "S"},  {"ßigma ßeta", "SSSS"},
      {"élise\u2003ödegaard", "ÉÖ"},
  };
  for (const auto& c : cases) EXPECT_EQ(UpcomingBirthdays::initials(c.name), c.initials) << c.name;
}

}  // namespace
}  // namespace quorvale
