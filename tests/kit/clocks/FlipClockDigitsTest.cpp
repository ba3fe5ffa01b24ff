#include <gtest/gtest.h>

#include "QuorvaleKit/clocks/FlipClockDigits.h"

namespace quorvale {
namespace {

const CivilCalendar& cal() {
  static const CivilCalendar c = *CivilCalendar::gregorian("Europe/Paris", "en_US");
  return c;
}

TimePoint at(int h, int mi, double s = 0) { return *cal().date(2024, 6, 12) + h * 3600.0 + mi * 60.0 + s; }

using F = FlipClockDigits;

TEST(FlipClockDigits, BothForms) {
  struct Case {
    int h, mi;
    const char *h24, *h12, *minutes;
    bool pm;
  } cases[] = {
      {0, 0, "00", "12", "00", false}, {9, 7, "09", "9", "07", false},   {12, 0, "12", "12", "00", true},
      {13, 5, "13", "1", "05", true},  {23, 59, "23", "11", "59", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.h * 100 + c.mi);
    EXPECT_EQ(F::make(at(c.h, c.mi), cal(), true), (F{c.h24, c.minutes, std::nullopt}));
    EXPECT_EQ(F::make(at(c.h, c.mi), cal(), false), (F{c.h12, c.minutes, c.pm ? "PM" : "AM"}));
  }
  // The symbols come from the calendar's locale.
  const auto german = *CivilCalendar::gregorian("Europe/Paris", "de_DE");
  EXPECT_EQ(F::make(at(13, 5), german, false).period, german.pmSymbol());
}

TEST(FlipClockDigits, FormFromTheLocalesHourCycle) {
  EXPECT_FALSE(F::uses24HourClock("en_US"));
  EXPECT_TRUE(F::uses24HourClock("de_DE"));
  EXPECT_TRUE(F::uses24HourClock("en_GB"));
  EXPECT_TRUE(F::uses24HourClock("ja_JP"));
  // An explicit 1-to-24 cycle still shows 00 at midnight.
  EXPECT_TRUE(F::uses24HourClock("en_US@hours=h24"));
  EXPECT_EQ(F::makeForLocale(at(0, 0), cal(), "en_US@hours=h24").hours, "00");
  EXPECT_FALSE(F::uses24HourClock("de_DE@hours=h11"));
  EXPECT_EQ(F::makeForLocale(at(0, 0), cal(), "de_DE@hours=h11").hours, "12");
}

TEST(FlipClockDigits, ChangedCards) {
  using C = F::Card;
  struct Case {
    F from, to;
    std::vector<C> cards;
  } cases[] = {
      {F::make(at(12, 59), cal(), false), F::make(at(13, 0), cal(), false), {C::hours, C::minutes}},
      {F::make(at(11, 59), cal(), false), F::make(at(12, 0), cal(), false), {C::hours, C::minutes}},
      {F::make(at(10, 15), cal(), false), F::make(at(10, 16), cal(), false), {C::minutes}},
      {F::make(at(9, 0), cal(), false), F::make(at(21, 0), cal(), false), {C::hours}},
      {F::make(at(10, 15), cal(), true), F::make(at(10, 15), cal(), true), {}},
      {F{"10", "15", std::nullopt}, F{"10", "15", "AM"}, {C::hours}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.to.changedCards(c.from), c.cards) << c.from.hours << ":" << c.from.minutes;
}

TEST(FlipClockDigits, FlipDates) {
  EXPECT_EQ(F::flipDates(at(10, 15, 30), 3, cal()), (std::vector<TimePoint>{at(10, 16), at(10, 17), at(10, 18)}));
  for (int count : {0, 1, -5})
    EXPECT_EQ(F::flipDates(at(10, 15, 59.5), count, cal()), std::vector<TimePoint>{at(10, 16)});
  EXPECT_EQ(F::flipDates(at(10, 15), 1, cal()), std::vector<TimePoint>{at(10, 16)});
}

TEST(FlipClockDigits, CardRawValues) {
  EXPECT_EQ(F::cardFromRawValue("hours"), F::Card::hours);
  EXPECT_EQ(F::cardFromRawValue("minutes"), F::Card::minutes);
  EXPECT_FALSE(F::cardFromRawValue("Hours"));
  EXPECT_FALSE(F::cardFromRawValue(""));
  EXPECT_EQ(F::rawValue(F::allCards[0]), "hours");
}

}  // namespace
}  // namespace quorvale
