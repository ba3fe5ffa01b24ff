#include <gtest/gtest.h>

#include <cmath>

#include "QuorvaleKit/sky/DaylightText.h"
#include "QuorvaleKit/sky/SolarCalculator.h"
#include "QuorvaleKit/sky/SubsolarPoint.h"

namespace quorvale {
namespace {

CivilCalendar zone(const char* id) { return *CivilCalendar::gregorian(id); }

// An instant given as wall-clock time in `id`.
TimePoint at(const char* id, int y, int mo, int d, int h = 0, int mi = 0) {
  return *zone(id).date(y, mo, d) + h * 3600.0 + mi * 60.0;
}

// Minutes past local midnight of an instant in the zone.
double localMinutes(const char* id, TimePoint t) {
  const auto f = zone(id).fields(t);
  return f.hour * 60.0 + f.minute + f.second / 60.0;
}

// Sunrise and sunset from the U.S. Naval Observatory's rise/set tables (rounded to the minute, Sun's upper limb with
// standard refraction, which is what the 0.833° altitude models). The low-precision series keeps within 2 minutes.
struct AlmanacDay {
  const char* zone;
  double latitude, longitude;
  int year, month, day;
  int riseH, riseM, setH, setM;
};

TEST(SolarCalculator, SunriseAndSunsetMatchAlmanacTables) {
  const AlmanacDay table[] = {
      {"Europe/London", 51.5074, -0.1278, 2024, 6, 21, 4, 43, 21, 21},       // London, June solstice (BST)
      {"Europe/London", 51.5074, -0.1278, 2024, 12, 21, 8, 4, 15, 54},       // London, December solstice (GMT)
      {"Australia/Sydney", -33.8688, 151.2093, 2024, 12, 21, 5, 41, 20, 5},  // Sydney, December solstice (AEDT)
      {"America/New_York", 40.7128, -74.0060, 2024, 6, 20, 5, 25, 20, 31},   // New York, June solstice (EDT)
  };
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << row.zone << " " << row.year << "-" << row.month << "-" << row.day);
    const auto day = SolarCalculator::day(at(row.zone, row.year, row.month, row.day, 12), row.latitude, row.longitude,
                                          zone(row.zone));
    ASSERT_EQ(day.kind, SolarDay::Kind::normal);
    ASSERT_TRUE(day.sunrise && day.sunset);
    EXPECT_NEAR(localMinutes(row.zone, *day.sunrise), row.riseH * 60 + row.riseM, 2.0);
    EXPECT_NEAR(localMinutes(row.zone, *day.sunset), row.setH * 60 + row.setM, 2.0);
    EXPECT_GE(*day.sunrise, day.start);
    EXPECT_LT(*day.sunset, day.end);
    EXPECT_GT(day.solarNoon, *day.sunrise);
    EXPECT_LT(day.solarNoon, *day.sunset);
  }
}

TEST(SolarCalculator, PolarDaysFollowTheSignOfLatitudeTimesDeclination) {
  struct Case {
    double latitude;
    int month;
    SolarDay::Kind kind;
  } cases[] = {
      {78, 6, SolarDay::Kind::polarDay},    {78, 12, SolarDay::Kind::polarNight}, {-78, 6, SolarDay::Kind::polarNight},
      {-78, 12, SolarDay::Kind::polarDay},  {90, 6, SolarDay::Kind::polarDay},    {90, 12, SolarDay::Kind::polarNight},
      {-90, 6, SolarDay::Kind::polarNight}, {-90, 12, SolarDay::Kind::polarDay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latitude << " month " << c.month);
    const auto day = SolarCalculator::day(at("UTC", 2024, c.month, 21, 12), c.latitude, 15, zone("UTC"));
    EXPECT_EQ(day.kind, c.kind);
    EXPECT_FALSE(day.sunrise);
    EXPECT_FALSE(day.sunset);
    EXPECT_GE(day.solarNoon, day.start);
    EXPECT_LT(day.solarNoon, day.end);
    EXPECT_EQ(day.daylightDuration(), c.kind == SolarDay::Kind::polarDay ? 86400.0 : 0.0);
  }
}

TEST(SolarCalculator, EquatorOnAnEquinoxHasSlightlyMoreThanTwelveHours) {
  const auto day = SolarCalculator::day(at("UTC", 2024, 3, 20, 12), 0, 0, zone("UTC"));
  ASSERT_EQ(day.kind, SolarDay::Kind::normal);
  // The 0.833° standard altitude adds about 6–7 minutes to the geometric 12 hours.
  EXPECT_GT(day.daylightDuration(), 12 * 3600.0 + 5 * 60);
  EXPECT_LT(day.daylightDuration(), 12 * 3600.0 + 8 * 60);
}

TEST(SolarCalculator, DaylightSavingDaysKeepTheirCalendarLengthAndTrueTransit) {
  struct Case {
    int month, day;
    double length;
  } cases[] = {{3, 31, 82800}, {10, 27, 90000}, {6, 1, 86400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.month);
    const auto day =
        SolarCalculator::day(at("Europe/Berlin", 2024, c.month, c.day, 15), 52.52, 13.405, zone("Europe/Berlin"));
    EXPECT_EQ(day.end - day.start, c.length);
    EXPECT_EQ(localMinutes("Europe/Berlin", day.start), 0.0);
    // At the transit the hour angle, and so the azimuth, points due south.
    EXPECT_NEAR(SolarCalculator::position(day.solarNoon, 52.52, 13.405).azimuth, 180.0, 0.05);
  }
}

TEST(SolarCalculator, NearTheDateLineTheTransitFallsJustAfterMidnight) {
  const auto day = SolarCalculator::day(at("UTC", 2024, 6, 1, 12), 10, 179, zone("UTC"));
  EXPECT_GT(day.solarNoon, day.start);
  EXPECT_LT(day.solarNoon, day.start + 30 * 60);
  ASSERT_TRUE(day.sunrise);
  EXPECT_LT(*day.sunrise, day.start);
  const auto west = SolarCalculator::day(at("UTC", 2024, 6, 1, 12), 10, -179, zone("UTC"));
  EXPECT_GT(west.solarNoon, west.end - 30 * 60);
}

TEST(SolarCalculator, AtTheEdgeOfPolarPeriodsOneEventCanBeMissing) {
  // Just inside the midnight sun's edge the noon declination still allows a rise while the declination at
  // the estimated rise (or set) does not: a normal day with one event, counted as no daylight.
  struct Case {
    double latitude;
    int day;
    bool hasSunrise;
  } cases[] = {{65.76, 17, true}, {65.81, 15, true}, {65.75, 23, false}, {65.80, 25, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latitude);
    const auto d = SolarCalculator::day(at("UTC", 2024, 6, c.day, 12), c.latitude, 0, zone("UTC"));
    EXPECT_EQ(d.kind, SolarDay::Kind::normal);
    EXPECT_EQ(d.sunrise.has_value(), c.hasSunrise);
    EXPECT_EQ(d.sunset.has_value(), !c.hasSunrise);
    EXPECT_EQ(d.daylightDuration(), 0);
  }
}

TEST(SolarCalculator, RefractionBranches) {
  EXPECT_EQ(SolarCalculator::refraction(85.5), 0.0);
  // At 5° exactly the polynomial applies.
  EXPECT_DOUBLE_EQ(SolarCalculator::refraction(5),
                   (1735 + 5 * (-518.2 + 5 * (103.4 + 5 * (-12.79 + 5 * 0.711)))) / 3600);
  const double t = std::tan(-0.575 * M_PI / 180);
  EXPECT_DOUBLE_EQ(SolarCalculator::refraction(-0.575), (-20.772 / t) / 3600);
  // About 34′ at the horizon, the textbook value.
  EXPECT_NEAR(SolarCalculator::refraction(0), 0.482, 0.001);
}

TEST(SolarCalculator, PositionAtNoonAndAtThePole) {
  // Greenwich, equinox noon: altitude 90 − 51.48 with refraction, the Sun due south.
  const auto p = SolarCalculator::position(at("UTC", 2024, 3, 20, 12, 7), 51.4769, 0);
  EXPECT_NEAR(p.altitude, 90 - 51.4769, 0.5);
  EXPECT_NEAR(p.azimuth, 180, 1.0);
  EXPECT_EQ(SolarCalculator::position(at("UTC", 2024, 6, 1, 9), 90, 0).azimuth, 180.0);
  EXPECT_EQ(SolarCalculator::position(at("UTC", 2024, 6, 1, 9), -90, 0).azimuth, 0.0);
  // Before 1970 the minute of the day still lands in range: morning Sun in the east.
  const auto old = SolarCalculator::position(at("UTC", 1960, 6, 21, 6), 0, 0);
  EXPECT_GT(old.azimuth, 0);
  EXPECT_LT(old.azimuth, 90);
}

TEST(SkyPosition, RelativeAzimuth) {
  struct Case {
    double azimuth;
    bool south;
    double expected;
  } cases[] = {{0, true, 180},    {90, true, -90}, {270, false, -90},
               {180, false, 180}, {200, true, 20}, {359, false, -1}};
  for (const auto& c : cases)
    EXPECT_EQ((SkyPosition{10, c.azimuth}.relativeAzimuth(c.south)), c.expected) << c.azimuth << " " << c.south;
}

TEST(SolarDayKind, RawValues) {
  EXPECT_EQ(SolarDay::kindFromRawValue("polarDay"), SolarDay::Kind::polarDay);
  EXPECT_EQ(SolarDay::kindFromRawValue("polarNight"), SolarDay::Kind::polarNight);
  EXPECT_EQ(SolarDay::kindFromRawValue("normal"), SolarDay::Kind::normal);
  EXPECT_FALSE(SolarDay::kindFromRawValue("PolarDay"));
  EXPECT_EQ(SolarDay::rawValue(SolarDay::Kind::polarNight), "polarNight");
}

TEST(SolarDay, DaylightDurationWithAMissingEventIsZero) {
  SolarDay d{0, 86400, 1000.0, std::nullopt, 40000, SolarDay::Kind::normal};
  EXPECT_EQ(d.daylightDuration(), 0);
  d.sunset = 500.0;
  EXPECT_EQ(d.daylightDuration(), 0);
  d.sunset = 2000.0;
  EXPECT_EQ(d.daylightDuration(), 1000);
}

TEST(DaylightText, Duration) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{3599, "1h"},  {3570, "1h"},       {3569, "59m"}, {0, "0m"},  {-3900, "-1h -5m"},
               {2700, "45m"}, {52320, "14h 32m"}, {7200, "2h"},  {NAN, "0m"}};
  for (const auto& c : cases) EXPECT_EQ(DaylightText::duration(c.seconds), c.text) << c.seconds;
}

TEST(DaylightText, Change) {
  struct Case {
    double diff;
    const char* text;
  } cases[] = {{0.4, "Same as yesterday"},           {0.5, "1s longer than yesterday"},
               {-59.6, "1m shorter than yesterday"}, {161, "2m 41s longer than yesterday"},
               {180, "3m longer than yesterday"},    {-41, "41s shorter than yesterday"},
               {3599.6, "1h longer than yesterday"}, {3725, "1h 2m longer than yesterday"}};
  for (const auto& c : cases) EXPECT_EQ(DaylightText::change(40000 + c.diff, 40000), c.text) << c.diff;
  EXPECT_EQ(DaylightText::change(80000, 86400), "1h 47m shorter than yesterday");
}

TEST(SubsolarPoint, LongitudeFollowsTheUtcHourAndTheEquationOfTime) {
  EXPECT_EQ(SubsolarPoint::normalizedLongitude(180), -180);
  EXPECT_EQ(SubsolarPoint::normalizedLongitude(-180), -180);
  EXPECT_EQ(SubsolarPoint::normalizedLongitude(540), -180);
  EXPECT_EQ(SubsolarPoint::normalizedLongitude(190), -170);
  EXPECT_EQ(SubsolarPoint::make(10, 200, 3).longitude, -160);
  // Early November the equation of time is near its +16.4 minute maximum (Astronomical Almanac value, tolerance ±0.3
  // min), which puts apparent noon at 12:00 UTC about 4° west of Greenwich.
  const auto nov = SubsolarPoint::at(at("UTC", 2024, 11, 3, 12));
  EXPECT_NEAR(nov.equationOfTime, 16.4, 0.3);
  EXPECT_NEAR(nov.longitude, -15 * nov.equationOfTime / 60, 1e-9);
  const auto midnight = SubsolarPoint::at(at("UTC", 2024, 4, 15, 0));
  EXPECT_NEAR(midnight.longitude, SubsolarPoint::normalizedLongitude(-15 * (-12 + midnight.equationOfTime / 60)), 1e-9);
}

TEST(SubsolarPoint, LatitudeAtEquinoxesAndSolsticesMatchesTheAlmanac) {
  // Instants of the 2024 equinoxes and solstices (U.S. Naval Observatory, "Earth's Seasons", UTC to the minute); the
  // Sun's declination is then 0 or ±23.44°. The series holds to 0.01°.
  struct Case {
    int month, day, hour, minute;
    double latitude;
  } cases[] = {{3, 20, 3, 6, 0}, {6, 20, 20, 51, 23.44}, {9, 22, 12, 44, 0}, {12, 21, 9, 21, -23.44}};
  for (const auto& c : cases)
    EXPECT_NEAR(SubsolarPoint::at(at("UTC", 2024, c.month, c.day, c.hour, c.minute)).latitude, c.latitude, 0.01)
        << c.month;
}

TEST(SubsolarPoint, DayAndNightMeasures) {
  const auto p = SubsolarPoint::at(at("UTC", 2024, 8, 10, 15, 30));
  EXPECT_NEAR(p.sunAltitude(p.latitude, p.longitude), 90, 1e-6);
  EXPECT_NEAR(p.sunAltitude(-p.latitude, p.longitude + 180), -90, 1e-6);
  EXPECT_FALSE(p.isDaylight(-p.latitude, p.longitude + 180));
  EXPECT_EQ(p.nightFactor(-p.latitude, p.longitude + 180), 1);

  // With the Sun over (0, 0), a point on the equator at longitude 90 − a sees it at altitude a.
  const auto origin = SubsolarPoint::make(0, 0, 0);
  struct Case {
    double altitude;
    bool day;
    double night, twilight;
  } cases[] = {
      {-18, false, 1, 0},       {-25, false, 1, 0},          {-9.4165, false, 0.5, NAN},
      {-3, false, NAN, 1},      {-7.5, false, NAN, 0},       {1.5, true, 0, 0},
      {-0.75, true, 0, 0.5625}, {-5.25, false, NAN, 0.5625}, {10, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.altitude);
    const double lon = 90 - c.altitude;
    EXPECT_NEAR(origin.sunAltitude(0, lon), c.altitude, 1e-9);
    EXPECT_EQ(origin.isDaylight(0, lon), c.day);
    if (!std::isnan(c.night)) {
      EXPECT_NEAR(origin.nightFactor(0, lon), c.night, 1e-6);
    }
    if (!std::isnan(c.twilight)) {
      EXPECT_NEAR(origin.twilightFactor(0, lon), c.twilight, 1e-9);
    }
  }
  // Either side of the -0.833° line.
  EXPECT_TRUE(origin.isDaylight(0, 90.83));
  EXPECT_FALSE(origin.isDaylight(0, 90.84));
  EXPECT_EQ(origin.nightFactor(0, 90.83), 0);
  EXPECT_GT(origin.nightFactor(0, 90.84), 0);
  EXPECT_LT(origin.nightFactor(0, 90.84), 1e-3);
}

}  // namespace
}  // namespace quorvale
