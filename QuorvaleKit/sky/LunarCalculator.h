#pragma once
// The Moon as seen from a place: its position at an instant and the moonrise and moonset of a calendar day.

#include <optional>

#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/sky/SolarCalculator.h"

namespace quorvale {

struct LunarDay {
  TimePoint start = 0;
  TimePoint end = 0;
  std::optional<TimePoint> moonrise;  // the first upward crossing within [start, end]
  std::optional<TimePoint> moonset;   // the first downward crossing within [start, end]
  bool isUpAllDay = false;

  bool isDownAllDay() const { return !moonrise && !moonset && !isUpAllDay; }
  friend bool operator==(const LunarDay&, const LunarDay&) = default;
};

namespace LunarCalculator {

struct MoonCoordinates {
  double altitudeRadians = 0;  // geometric, from the Earth's centre
  double azimuthRadians = 0;   // from north, in [0, 2π)
  double distanceKm = 0;
};

MoonCoordinates moonCoordinates(TimePoint at, double latitude, double longitude);
// Altitude corrected for parallax and refraction, azimuth clockwise from north.
SkyPosition position(TimePoint at, double latitude, double longitude);
LunarDay day(TimePoint at, double latitude, double longitude, const CivilCalendar& calendar);

}  // namespace LunarCalculator

}  // namespace quorvale
