#pragma once
// Where the Sun stands for an observer, and the sunrise, sunset and solar noon of a calendar day, from the
// NOAA low-precision solar series. Pure functions of their arguments: no clock, no settings, no state.

#include <optional>
#include <string_view>

#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

// Degrees above the horizon and degrees clockwise from true north in [0, 360).
struct SkyPosition {
  double altitude = 0;
  double azimuth = 0;
  // The azimuth measured from due south (or due north) in (-180, 180], positive clockwise.
  double relativeAzimuth(bool facingSouth) const;
  friend bool operator==(const SkyPosition&, const SkyPosition&) = default;
};

struct SolarDay {
  enum class Kind { normal, polarDay, polarNight };
  static std::string_view rawValue(Kind kind);
  static std::optional<Kind> kindFromRawValue(std::string_view raw);

  TimePoint start = 0;
  TimePoint end = 0;
  std::optional<TimePoint> sunrise;
  std::optional<TimePoint> sunset;
  TimePoint solarNoon = 0;
  Kind kind = Kind::normal;

  // Seconds of daylight, never negative; a polar day counts the calendar day's own length.
  double daylightDuration() const;
  friend bool operator==(const SolarDay&, const SolarDay&) = default;
};

namespace SolarCalculator {

inline constexpr double sunriseAltitude = -0.833;

struct SunCoordinates {
  double declinationRadians = 0;
  double equationOfTimeMinutes = 0;
};

SunCoordinates sunCoordinates(TimePoint at);
double refraction(double elevationDegrees);
// Hour angle of sunrise in degrees; none when the Sun's centre never reaches -0.833° that day.
std::optional<double> sunriseHourAngle(double latitude, double declinationRadians);
SkyPosition position(TimePoint at, double latitude, double longitude);
// The calendar day (in the calendar's zone) that holds `at`.
SolarDay day(TimePoint at, double latitude, double longitude, const CivilCalendar& calendar);

}  // namespace SolarCalculator

}  // namespace quorvale
