#include "QuorvaleKit/sky/SubsolarPoint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "QuorvaleKit/sky/Angles.h"
#include "QuorvaleKit/sky/SolarCalculator.h"

namespace quorvale {

namespace {
using angles::kDeg;
using angles::kRad;
}  // namespace

SubsolarPoint SubsolarPoint::at(TimePoint date) {
  const auto sun = SolarCalculator::sunCoordinates(date);
  const double eot = sun.equationOfTimeMinutes;
  double H = std::fmod(toUnixSeconds(date) / 3600.0, 24.0);
  if (H < 0) H += 24.0;
  return SubsolarPoint{sun.declinationRadians * kDeg, normalizedLongitude(-15.0 * (H - 12.0 + eot / 60.0)), eot};
}

SubsolarPoint SubsolarPoint::make(double latitude, double longitude, double equationOfTime) {
  return SubsolarPoint{latitude, normalizedLongitude(longitude), equationOfTime};
}

double SubsolarPoint::normalizedLongitude(double x) {
  double r = std::fmod(x + 180.0, 360.0);
  if (r < 0) r += 360.0;
  return r - 180.0;
}

double SubsolarPoint::sunAltitude(double lat, double lon) const {
  const double s = std::clamp(std::sin(lat * kRad) * std::sin(latitude * kRad) +
                                  std::cos(lat * kRad) * std::cos(latitude * kRad) * std::cos((lon - longitude) * kRad),
                              -1.0, 1.0);
  return std::asin(s) * kDeg;
}

bool SubsolarPoint::isDaylight(double lat, double lon) const { return sunAltitude(lat, lon) > daylightAltitude; }

double SubsolarPoint::nightFactor(double lat, double lon) const {
  const double x = (daylightAltitude - sunAltitude(lat, lon)) / 17.167;
  const double c = x <= 0 ? 0.0 : std::min(x, 1.0);
  return c * c * (3.0 - 2.0 * c);
}

double SubsolarPoint::twilightFactor(double lat, double lon) const {
  const double x = std::fabs(sunAltitude(lat, lon) + 3.0) / 4.5;
  return x < 1.0 ? std::pow(1.0 - x * x, 2) : 0.0;
}

}  // namespace quorvale
