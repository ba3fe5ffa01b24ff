#include "QuorvaleKit/sky/SubsolarPoint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvale {

namespace {
constexpr double kRad = std::numbers::pi / 180.0;
constexpr double kDeg = 180.0 / std::numbers::pi;
}  // namespace

SubsolarPoint SubsolarPoint::at(TimePoint date) {
  const double u = toUnixSeconds(date);
  const double jd = u / 86400.0 + 2440587.5;
  const double T = (jd - 2451545.0) / 36525.0;
  const double L0 = std::fmod(280.46646 + T * (36000.76983 + 0.0003032 * T), 360.0);
  const double M = 357.52911 + T * (35999.05029 - 0.0001537 * T);
  const double e = 0.016708634 - T * (0.000042037 + 0.0000001267 * T);
  const double C = std::sin(M * kRad) * (1.914602 - T * (0.004817 + 0.000014 * T)) +
                   std::sin(2 * M * kRad) * (0.019993 - 0.000101 * T) + std::sin(3 * M * kRad) * 0.000289;
  const double omega = 125.04 - 1934.136 * T;
  const double lambda = L0 + C - 0.00569 - 0.00478 * std::sin(omega * kRad);
  const double eps = 23.0 + (26.0 + (21.448 - T * (46.815 + T * (0.00059 - T * 0.001813))) / 60.0) / 60.0 +
                     0.00256 * std::cos(omega * kRad);
  const double lat = std::asin(std::sin(eps * kRad) * std::sin(lambda * kRad)) * kDeg;
  const double y = std::pow(std::tan(eps * kRad / 2.0), 2);
  const double eot = 4.0 * kDeg *
                     (y * std::sin(2 * L0 * kRad) - 2 * e * std::sin(M * kRad) +
                      4 * e * y * std::sin(M * kRad) * std::cos(2 * L0 * kRad) - 0.5 * y * y * std::sin(4 * L0 * kRad) -
                      1.25 * e * e * std::sin(2 * M * kRad));
  double H = std::fmod(u / 3600.0, 24.0);
  if (H < 0) H += 24.0;
  return SubsolarPoint{lat, normalizedLongitude(-15.0 * (H - 12.0 + eot / 60.0)), eot};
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
