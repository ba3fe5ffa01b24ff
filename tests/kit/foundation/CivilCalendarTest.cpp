#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/CivilCalendar.h"

namespace quorvale {
namespace {

TimePoint utc(int y, int mo, int d, int h = 0, int mi = 0) {
  return *CivilCalendar::gregorian("UTC")->date(y, mo, d) + h * 3600.0 + mi * 60.0;
}

TEST(CivilCalendar, UnknownZoneIsRefused) {
  EXPECT_FALSE(CivilCalendar::gregorian("Mars/Olympus_Mons"));
  EXPECT_TRUE(CivilCalendar::gregorian("Europe/Berlin"));
}

TEST(CivilCalendar, DatesAreMidnightOfTheZone) {
  // 1 January 2001 UTC is the kit's reference instant.
  EXPECT_EQ(utc(2001, 1, 1), 0.0);
  const auto berlin = *CivilCalendar::gregorian("Europe/Berlin");
  EXPECT_EQ(*berlin.date(2024, 7, 1), utc(2024, 6, 30, 22));
  // Out-of-range days roll into the next month.
  EXPECT_EQ(*berlin.date(2024, 4, 31), *berlin.date(2024, 5, 1));
  const auto f = berlin.fields(utc(2024, 6, 30, 22, 5));
  EXPECT_EQ(f.year, 2024);
  EXPECT_EQ(f.month, 7);
  EXPECT_EQ(f.day, 1);
  EXPECT_EQ(f.hour, 0);
  EXPECT_EQ(f.minute, 5);
  EXPECT_EQ(f.weekday, 2);  // a Monday
}

TEST(CivilCalendar, DaysStepByTheCalendarAcrossClockChanges) {
  const auto berlin = *CivilCalendar::gregorian("Europe/Berlin");
  struct Case {
    int month, day;
    double length;
  } cases[] = {{3, 31, 23 * 3600.0}, {10, 27, 25 * 3600.0}, {7, 1, 24 * 3600.0}};
  for (const auto& c : cases) {
    const TimePoint start = *berlin.date(2024, c.month, c.day);
    EXPECT_EQ(berlin.startOfDay(start + 20 * 3600.0), start);
    EXPECT_EQ(*berlin.addingDays(1, start) - start, c.length) << c.month;
    EXPECT_EQ(berlin.daysBetween(start, *berlin.addingDays(1, start)), 1);
  }
  // Noon to noon across the spring change is one day although only 23 hours pass.
  const TimePoint noon = *berlin.date(2024, 3, 30) + 12 * 3600.0;
  EXPECT_EQ(berlin.fields(*berlin.addingDays(1, noon)).hour, 12);
  EXPECT_EQ(berlin.daysBetween(noon, noon + 23 * 3600.0), 1);
}

TEST(CivilCalendar, SkippedMidnightStartsTheDayAtTheFirstRealInstant) {
  // Santiago moved its clocks from 00:00 to 01:00 on 8 September 2024.
  const auto santiago = *CivilCalendar::gregorian("America/Santiago");
  const TimePoint start = santiago.startOfDay(utc(2024, 9, 8, 15));
  const auto f = santiago.fields(start);
  EXPECT_EQ(f.day, 8);
  EXPECT_EQ(f.hour, 1);
  EXPECT_EQ(santiago.fields(start - 1).day, 7);
}

TEST(CivilCalendar, RepeatedMidnightStartsTheDayTheFirstTime) {
  // Havana set its clocks back from 01:00 to 00:00 on 3 November 2024: midnight happened at 04:00 and again
  // at 05:00 UTC. The day begins at the first; a skipped midnight (10 March 2024) at the first real instant.
  const auto havana = *CivilCalendar::gregorian("America/Havana", "es_CU");
  struct Case {
    TimePoint at;
    TimePoint start;
  } cases[] = {
      {utc(2024, 11, 3, 17), utc(2024, 11, 3, 4)},     // the afternoon
      {utc(2024, 11, 3, 5, 30), utc(2024, 11, 3, 4)},  // the second time through the repeated hour
      {utc(2024, 11, 3, 4, 30), utc(2024, 11, 3, 4)},  // the first time through it
      {utc(2024, 3, 10, 17), utc(2024, 3, 10, 5)},     // 00:00 skipped: the day starts at 01:00 (UTC-4)
      {utc(2024, 11, 4, 12), utc(2024, 11, 4, 5)},     // the day after, an ordinary one
  };
  for (const auto& c : cases) EXPECT_EQ(havana.startOfDay(c.at), c.start) << toUnixSeconds(c.at);
  EXPECT_EQ(*havana.date(2024, 11, 3), utc(2024, 11, 3, 4));
  EXPECT_EQ(havana.startOfMonth(utc(2024, 11, 20)), utc(2024, 11, 1, 4));
  // The day that holds the repeated hour is 25 hours long.
  EXPECT_EQ(*havana.addingDays(1, *havana.date(2024, 11, 3)) - *havana.date(2024, 11, 3), 25 * 3600.0);
}

TEST(CivilCalendar, WithoutALocaleTheUsersIsTaken) {
  const std::vector<const char*> names{"LC_ALL", "LC_TIME", "LANG"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  struct Case {
    const char *all, *time, *lang;
    std::string locale;
    int firstWeekday;
  };
  const std::vector<Case> cases{
      {nullptr, "de_DE.UTF-8", "en_US.UTF-8", "de_DE", 2},
      {nullptr, nullptr, "en_GB.UTF-8", "en_GB", 2},
      {"fr_FR@euro", "en_US.UTF-8", "en_US.UTF-8", "fr_FR", 2},
      {"", "", "en_US.UTF-8", "en_US", 1},
      {nullptr, nullptr, "C.UTF-8", "en_US_POSIX", 1},
      {nullptr, "POSIX", "de_DE.UTF-8", "en_US_POSIX", 1},
      {nullptr, nullptr, nullptr, "en_US_POSIX", 1},
  };
  for (const auto& c : cases) {
    const char* values[] = {c.all, c.time, c.lang};
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (values[i])
        ::setenv(names[i], values[i], 1);
      else
        ::unsetenv(names[i]);
    }
    EXPECT_EQ(CivilCalendar::userLocale(), c.locale) << c.locale;
    const auto calendar = *CivilCalendar::gregorian("UTC");
    EXPECT_EQ(calendar.locale(), c.locale);
    EXPECT_EQ(calendar.firstWeekday(), c.firstWeekday) << c.locale;
    // An explicit locale is kept whatever the environment says.
    EXPECT_EQ(CivilCalendar::gregorian("UTC", "en_US")->locale(), "en_US");
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (saved[i])
      ::setenv(names[i], saved[i]->c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
}

TEST(CivilCalendar, DifferencesAndOrdinals) {
  const auto utcCal = *CivilCalendar::gregorian("UTC");
  const auto r = utcCal.dayHourMinuteBetween(utc(2024, 1, 5, 18, 30), utc(2024, 1, 7, 0, 0) + 59);
  EXPECT_EQ(r.days, 1);
  EXPECT_EQ(r.hours, 5);
  EXPECT_EQ(r.minutes, 30);
  EXPECT_EQ(utcCal.daysBetween(utc(2024, 1, 10), utc(2024, 1, 3)), -7);
  EXPECT_EQ(utcCal.dayOrdinalInEra(utc(2001, 1, 1, 13)), 730486);
  EXPECT_EQ(utcCal.dayOrdinalInEra(utc(2001, 1, 2)), 730487);
  EXPECT_EQ(utcCal.startOfMinute(utc(2024, 1, 1, 10, 15) + 59.75), utc(2024, 1, 1, 10, 15));
}

TEST(CivilCalendar, WeeksFollowTheLocale) {
  const auto gb = *CivilCalendar::gregorian("Europe/London", "en_GB");
  const auto us = *CivilCalendar::gregorian("America/New_York", "en_US");
  // Sunday 8 March 2026: New York changes its clocks that day.
  const TimePoint sundayNoonGb = *gb.date(2026, 3, 8) + 12 * 3600.0;
  EXPECT_EQ(gb.startOfWeek(sundayNoonGb), *gb.date(2026, 3, 2));
  const TimePoint mondayUs = *us.addingDays(1, *us.date(2026, 3, 8));
  EXPECT_EQ(us.startOfWeek(mondayUs + 3600), *us.date(2026, 3, 8));
  EXPECT_EQ(us.startOfWeek(*us.date(2026, 3, 8)), *us.date(2026, 3, 8));
  // ISO weeks in Britain: 1 January 2026 (a Thursday) is in week 1; 29 December 2025 too.
  EXPECT_EQ(gb.weekOfYear(*gb.date(2026, 1, 1)), 1);
  EXPECT_EQ(gb.weekOfYear(*gb.date(2025, 12, 29)), 1);
  EXPECT_TRUE(gb.isWeekend(sundayNoonGb));
  EXPECT_TRUE(gb.isWeekend(*gb.date(2026, 3, 7)));
  EXPECT_FALSE(gb.isWeekend(*gb.date(2026, 3, 9)));
}

TEST(CivilCalendar, LocaleNames) {
  const auto us = *CivilCalendar::gregorian("UTC", "en_US");
  const auto de = *CivilCalendar::gregorian("UTC", "de_DE");
  EXPECT_EQ(us.firstWeekday(), 1);
  EXPECT_EQ(de.firstWeekday(), 2);
  EXPECT_EQ(us.monthName(3), "March");
  EXPECT_EQ(de.monthName(3), "März");
  EXPECT_EQ(us.veryShortWeekdaySymbol(1), "S");
  EXPECT_EQ(us.veryShortWeekdaySymbol(2), "M");
  EXPECT_EQ(us.amSymbol(), "AM");
  EXPECT_EQ(us.pmSymbol(), "PM");
  EXPECT_EQ(us.monthName(13), "");
}

}  // namespace
}  // namespace quorvale
