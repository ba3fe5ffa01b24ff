#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "QuorvaleKit/sky/LunarCalculator.h"
#include "QuorvaleKit/sky/LunarPhase.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

CivilCalendar zone(const char* id) { return *CivilCalendar::gregorian(id); }

TimePoint at(const char* id, int y, int mo, int d, int h = 0, int mi = 0) {
  return *zone(id).date(y, mo, d) + h * 3600.0 + mi * 60.0;
}

double localMinutes(const char* id, TimePoint t) {
  const auto f = zone(id).fields(t);
  return f.hour * 60.0 + f.minute + f.second / 60.0;
}

TEST(LunarPhase, BandsNamesAndSymbols) {
  struct Case {
    double angle;
    std::int64_t index;
    const char* name;
  } cases[] = {
      {0, 0, "New Moon"},
      {12.190749117535044, 0, "New Moon"},
      {12.190749117535045, 1, "Waxing Crescent"},
      {77.80925088246495, 2, "First Quarter"},
      {102.19074911753505, 3, "Waxing Gibbous"},
      {180, 4, "Full Moon"},
      {192.19074911753503, 5, "Waning Gibbous"},
      {270, 6, "Last Quarter"},
      {282.19074911753506, 7, "Waning Crescent"},
      {347.80925088246494, 0, "New Moon"},
      {-10, 0, "New Moon"},
  };
  for (const auto& c : cases) {
    const auto phase = LunarPhase::withAngle(c.angle);
    EXPECT_EQ(phase.phaseIndex(), c.index) << c.angle;
    EXPECT_EQ(phase.name(), c.name) << c.angle;
  }
  EXPECT_EQ(LunarPhase::withAngle(-10).angle, 350);
  EXPECT_EQ(LunarPhase::withAngle(720).angle, 0);
  EXPECT_EQ(LunarPhase::withAngle(180).symbolName(), "moonphase.full.moon");
  EXPECT_EQ(LunarPhase::withAngle(300).symbolName(), "moonphase.waning.crescent");
}

TEST(LunarPhase, IlluminationAndWaxing) {
  EXPECT_EQ(LunarPhase::withAngle(0).illuminationPercent(), 0);
  EXPECT_EQ(LunarPhase::withAngle(90).illuminationPercent(), 50);
  EXPECT_EQ(LunarPhase::withAngle(180).illuminationPercent(), 100);
  EXPECT_NEAR(LunarPhase::withAngle(60).illumination(), 0.25, 1e-12);
  EXPECT_TRUE(LunarPhase::withAngle(179.9).isWaxing());
  EXPECT_FALSE(LunarPhase::withAngle(180).isWaxing());
  EXPECT_EQ(LunarPhase{NAN}.illuminationPercent(), 0);
}

TEST(LunarPhase, EventRawValues) {
  EXPECT_EQ(LunarPhase::eventFromRawValue(0.0), LunarPhase::Event::newMoon);
  EXPECT_EQ(LunarPhase::eventFromRawValue(0.5), LunarPhase::Event::fullMoon);
  EXPECT_FALSE(LunarPhase::eventFromRawValue(0.25));
}

// New and full moons of 2024 from the U.S. Naval Observatory's "Phases of the Moon" table (UTC, to the minute). The
// shortened series ignores ΔT (about 69 s) and the planetary terms, so the results come out a minute or two late: 5
// minutes allowed.
TEST(LunarPhase, NewAndFullMoonsMatchPublishedInstants) {
  struct Case {
    LunarPhase::Event event;
    int month, day, hour, minute;
  } cases[] = {
      {LunarPhase::Event::newMoon, 1, 11, 11, 57},   {LunarPhase::Event::fullMoon, 1, 25, 17, 54},
      {LunarPhase::Event::newMoon, 4, 8, 18, 21},    {LunarPhase::Event::fullMoon, 8, 19, 18, 26},
      {LunarPhase::Event::fullMoon, 10, 17, 11, 26}, {LunarPhase::Event::newMoon, 12, 30, 22, 27},
  };
  for (const auto& c : cases) {
    const TimePoint published = at("UTC", 2024, c.month, c.day, c.hour, c.minute);
    const TimePoint found = LunarPhase::nextEvent(c.event, published - 5 * 86400.0);
    EXPECT_NEAR(found, published, 300) << c.month << "-" << c.day;
    // The phase angle at the event agrees with the event, to within the low-precision series' error.
    const double angle = LunarPhase::at(found).angle;
    const double target = c.event == LunarPhase::Event::newMoon ? 0 : 180;
    EXPECT_NEAR(std::remainder(angle - target, 360.0), 0, 1.0) << c.month;
  }
}

TEST(LunarPhase, NextSkipsAndPreviousKeepsAnEventAtTheGivenInstant) {
  const TimePoint first = LunarPhase::nextEvent(LunarPhase::Event::newMoon, at("UTC", 2024, 1, 1));
  const TimePoint second = LunarPhase::nextEvent(LunarPhase::Event::newMoon, first);
  EXPECT_NEAR((second - first) / 86400.0, LunarPhase::synodicMonth, 0.6);
  EXPECT_EQ(LunarPhase::previousEvent(LunarPhase::Event::newMoon, first), first);
  EXPECT_EQ(LunarPhase::previousEvent(LunarPhase::Event::newMoon, second - 1), first);
  const TimePoint full = LunarPhase::previousEvent(LunarPhase::Event::fullMoon, first);
  EXPECT_LT(full, first);
  EXPECT_GT(full, first - 30 * 86400.0);
}

TEST(LunarPhase, DaysUntilCountsCalendarDays) {
  const auto utc = zone("UTC");
  // New moon 2024-01-11 about 11:58 UTC.
  EXPECT_EQ(LunarPhase::daysUntil(LunarPhase::Event::newMoon, at("UTC", 2024, 1, 11, 1), utc), 0);
  EXPECT_EQ(LunarPhase::daysUntil(LunarPhase::Event::newMoon, at("UTC", 2024, 1, 10, 23, 59), utc), 1);
  EXPECT_EQ(LunarPhase::daysUntil(LunarPhase::Event::newMoon, at("UTC", 2024, 1, 1, 0), utc), 10);
  // Across the spring-forward night in Berlin: full moon 2024-04-23 23:49 UTC is 24 April local, and from
  // 23:30 on 29 March it is 26 calendar days even though fewer than 26 × 24 hours pass.
  const auto berlin = zone("Europe/Berlin");
  const TimePoint from = at("Europe/Berlin", 2024, 3, 29, 23, 30);
  EXPECT_EQ(LunarPhase::daysUntil(LunarPhase::Event::fullMoon, from, berlin), 26);
  const TimePoint next = LunarPhase::nextEvent(LunarPhase::Event::fullMoon, from);
  EXPECT_LT(berlin.startOfDay(next) - berlin.startOfDay(from), 26 * 86400.0);
}

TEST(LunarPhase, SouthernHemisphereFromTheZoneTable) {
  test::TempDir dir;
  const auto table = dir.path() / "zone.tab";
  {
    std::ofstream out(table);
    out << "# comment\tline\n\nAU\t-3352+15113\tAustralia/Sydney\tNew South Wales\n"
           "DE\t+5230+01322\tEurope/Berlin\tmost of Germany\nAR\t-3436-05827\tAmerica/Argentina/Buenos_Aires\n";
  }
  EXPECT_TRUE(LunarPhase::isSouthernHemisphere("Australia/Sydney", table.string()));
  EXPECT_TRUE(LunarPhase::isSouthernHemisphere("America/Argentina/Buenos_Aires", table.string()));
  EXPECT_FALSE(LunarPhase::isSouthernHemisphere("Europe/Berlin", table.string()));
  EXPECT_FALSE(LunarPhase::isSouthernHemisphere("australia/sydney", table.string()));
  EXPECT_FALSE(LunarPhase::isSouthernHemisphere("UTC", table.string()));
  EXPECT_FALSE(LunarPhase::isSouthernHemisphere("Australia/Sydney", (dir.path() / "missing").string()));
  const auto broken = dir.path() / "broken.tab";
  std::ofstream(broken) << "AU\t-3352+15113\tAustralia/Sydney\t\xff\xfe\n";
  EXPECT_FALSE(LunarPhase::isSouthernHemisphere("Australia/Sydney", broken.string()));
  // The system's own table, where Debian ships it.
  if (std::filesystem::exists("/usr/share/zoneinfo/zone.tab")) {
    EXPECT_TRUE(LunarPhase::isSouthernHemisphere("Australia/Sydney"));
    EXPECT_FALSE(LunarPhase::isSouthernHemisphere("Europe/Berlin"));
  }
}

TEST(LunarPhase, TheZoneTableIsNeverWaitedOnNorReadBeyondItsCap) {
  test::TempDir dir;
  const auto table = dir.path() / "zone.tab";
  test::expectOutsideFilesRefused(
      {{"the zone table", table, [&] { return LunarPhase::isSouthernHemisphere("Australia/Sydney", table.string()); },
        "AU\t-3352+15113\tAustralia/Sydney\n", LunarPhase::kLargestZoneTable}});
}

TEST(LunarCalculator, BerlinMoonriseAndMoonsetMatchAlmanacTables) {
  // Berlin local times to the minute from rise/set almanac tables for 52.52° N 13.405° E; the short lunar series
  // with a 0.7275-parallax horizon holds to about 3 minutes, which is the tolerance.
  struct Case {
    int day, riseH, riseM, setH, setM;
  } cases[] = {{15, 10, 28, 21, 50}, {25, 15, 56, 8, 31}};
  for (const auto& c : cases) {
    const auto d = LunarCalculator::day(at("Europe/Berlin", 2024, 1, c.day, 12), 52.52, 13.405, zone("Europe/Berlin"));
    ASSERT_TRUE(d.moonrise && d.moonset) << c.day;
    EXPECT_NEAR(localMinutes("Europe/Berlin", *d.moonrise), c.riseH * 60 + c.riseM, 3) << c.day;
    EXPECT_NEAR(localMinutes("Europe/Berlin", *d.moonset), c.setH * 60 + c.setM, 3) << c.day;
    EXPECT_FALSE(d.isUpAllDay);
    EXPECT_FALSE(d.isDownAllDay());
  }
}

TEST(LunarCalculator, DaysWithOneEventAndWithNone) {
  // Some day of January 2024 in Berlin has no moonrise (the Moon rises only after midnight): a set alone.
  bool foundSetOnly = false;
  for (int day = 1; day <= 31 && !foundSetOnly; ++day) {
    const auto d = LunarCalculator::day(at("Europe/Berlin", 2024, 1, day), 52.52, 13.405, zone("Europe/Berlin"));
    EXPECT_GE(d.moonrise.value_or(d.start), d.start);
    EXPECT_LE(d.moonrise.value_or(d.end), d.end);
    EXPECT_GE(d.moonset.value_or(d.start), d.start);
    EXPECT_LE(d.moonset.value_or(d.end), d.end);
    if (!d.moonrise && d.moonset) {
      foundSetOnly = true;
      EXPECT_FALSE(d.isUpAllDay);
      EXPECT_FALSE(d.isDownAllDay());
    }
  }
  EXPECT_TRUE(foundSetOnly);

  // Longyearbyen around the January 2024 full moon: up all day; two weeks later, down all day.
  const auto up = LunarCalculator::day(at("UTC", 2024, 1, 25, 12), 78.2, 15.6, zone("UTC"));
  EXPECT_TRUE(up.isUpAllDay);
  EXPECT_FALSE(up.isDownAllDay());
  const auto down = LunarCalculator::day(at("UTC", 2024, 1, 11, 12), 78.2, 15.6, zone("UTC"));
  EXPECT_FALSE(down.isUpAllDay);
  EXPECT_TRUE(down.isDownAllDay());
}

TEST(LunarPhase, InstantsFarOutsideTheSeriesStillReturn) {
  // Tens of millions of years ahead, and an instant where ten minutes are lost to rounding: the calls end.
  const TimePoint far = 1e15;
  EXPECT_FALSE(std::isnan(LunarPhase::previousEvent(LunarPhase::Event::newMoon, far)));
  EXPECT_FALSE(std::isnan(LunarPhase::nextEvent(LunarPhase::Event::fullMoon, far)));
  const auto d = LunarCalculator::day(5e18, 0, 0, zone("UTC"));
  EXPECT_GE(d.end, d.start);
}

TEST(LunarCalculator, DaylightSavingDayIsStillOneCalendarDay) {
  const auto d = LunarCalculator::day(at("Europe/Berlin", 2024, 10, 27, 12), 52.52, 13.405, zone("Europe/Berlin"));
  EXPECT_EQ(d.end - d.start, 90000);
}

TEST(LunarCalculator, PositionAddsParallaxAndRefraction) {
  const TimePoint t = at("UTC", 2024, 1, 25, 18);
  const auto c = LunarCalculator::moonCoordinates(t, 52.52, 13.405);
  const auto p = LunarCalculator::position(t, 52.52, 13.405);
  EXPECT_NEAR(p.azimuth, c.azimuthRadians * 180 / M_PI, 1e-9);
  EXPECT_GT(c.distanceKm, 356000);
  EXPECT_LT(c.distanceKm, 407000);
  // Parallax lowers the Moon by up to about a degree; refraction lifts it a little.
  const double geometric = c.altitudeRadians * 180 / M_PI;
  EXPECT_LT(p.altitude, geometric);
  EXPECT_GT(p.altitude, geometric - 1.1);
  // Below the horizon the refraction of altitude 0 (about 0.48°) is still added.
  for (int h = 0; h < 24; ++h) {
    const TimePoint s = at("UTC", 2024, 1, 11, h);
    const auto cc = LunarCalculator::moonCoordinates(s, 52.52, 13.405);
    const double p1 = cc.altitudeRadians - std::asin(6378.14 / cc.distanceKm) * std::cos(cc.altitudeRadians);
    if (p1 < 0) {
      EXPECT_NEAR(LunarCalculator::position(s, 52.52, 13.405).altitude - p1 * 180 / M_PI, 0.48, 0.01);
      break;
    }
  }
}

}  // namespace
}  // namespace quorvale
