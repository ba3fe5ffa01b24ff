#pragma once
// The point of the Earth with the Sun in the zenith at an instant, and day-night measures for any other point.

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

struct SubsolarPoint {
  static constexpr double daylightAltitude = -0.833;
  static constexpr double nightAltitude = -18.0;

  double latitude = 0;        // the Sun's declination
  double longitude = 0;       // where it is apparent noon, in [-180, 180)
  double equationOfTime = 0;  // minutes

  static SubsolarPoint at(TimePoint date);
  static SubsolarPoint make(double latitude, double longitude, double equationOfTime);
  static double normalizedLongitude(double longitude);

  // The Sun's geometric altitude in degrees at a point of the Earth; no refraction.
  double sunAltitude(double latitude, double longitude) const;
  bool isDaylight(double latitude, double longitude) const;
  // 0 in daylight, rising smoothly to 1 at the end of astronomical twilight.
  double nightFactor(double latitude, double longitude) const;
  // Peaks at 1 with the Sun 3° below the horizon; 0 from -7.5° down and from +1.5° up.
  double twilightFactor(double latitude, double longitude) const;

  friend bool operator==(const SubsolarPoint&, const SubsolarPoint&) = default;
};

}  // namespace quorvale
