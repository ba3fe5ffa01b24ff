#include "QuorvaleKit/sky/SolarCalculator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "QuorvaleKit/sky/Angles.h"

namespace quorvale {

namespace {

using angles::kDeg;
using angles::kPi;
using angles::kRad;
constexpr double kSinSunrise = -0.01453808050249674;

double hourAngleOf(double u, double equationOfTime, double longitude) {
  double m = std::fmod(u / 60.0, 1440.0);
  if (m < 0) m += 1440.0;
  double tst = std::fmod(m + equationOfTime + 4.0 * longitude, 1440.0);
  if (tst < 0) tst += 1440.0;
  return tst * 0.25 - 180.0;
}

// One rise or set refinement; `sign` is -1 for sunrise (target hour angle -H) and +1 for sunset.
std::optional<double> refineEvent(double t, double sign, double latitude, double longitude) {
  const double phi = latitude * kRad;
  for (int pass = 0; pass < 4; ++pass) {
    const auto c = SolarCalculator::sunCoordinates(fromUnixSeconds(t));
    const double delta = c.declinationRadians;
    const double ratio = kSinSunrise / (std::cos(delta) * std::cos(phi)) - std::tan(phi) * std::tan(delta);
    if (!std::isfinite(ratio) || std::fabs(ratio) > 1.0) return std::nullopt;
    const double target = std::acos(ratio) * kDeg;
    const double h = hourAngleOf(t, c.equationOfTimeMinutes, longitude);
    double step = sign < 0 ? h + target : h - target;
    if (step > 180) step -= 360;
    if (step < -180) step += 360;
    t -= 240.0 * step;
    if (std::fabs(step) < 0.002) break;
  }
  return t;
}

}  // namespace

double SkyPosition::relativeAzimuth(bool facingSouth) const {
  const double x = facingSouth ? azimuth - 180.0 : azimuth;
  double r = std::fmod(x, 360.0);
  if (r > 180) r -= 360;
  if (r <= -180) r += 360;
  return r;
}

std::string_view SolarDay::rawValue(Kind kind) {
  switch (kind) {
    case Kind::normal:
      return "normal";
    case Kind::polarDay:
      return "polarDay";
    case Kind::polarNight:
      return "polarNight";
  }
  return "normal";
}

std::optional<SolarDay::Kind> SolarDay::kindFromRawValue(std::string_view raw) {
  for (Kind k : {Kind::normal, Kind::polarDay, Kind::polarNight})
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

double SolarDay::daylightDuration() const {
  switch (kind) {
    case Kind::normal:
      if (!sunrise || !sunset) return 0;
      return std::max(0.0, *sunset - *sunrise);
    case Kind::polarDay:
      return end - start;
    case Kind::polarNight:
      return 0;
  }
  return 0;
}

namespace SolarCalculator {

SunCoordinates sunCoordinates(TimePoint at) {
  const double u = toUnixSeconds(at);
  const double jd = u / 86400.0 + 2440587.5;
  const double T = (jd - 2451545.0) / 36525.0;
  const double L0 = std::fmod(280.46646 + T * (36000.76983 + 0.0003032 * T), 360.0);
  const double M = 357.52911 + T * (35999.05029 - 0.0001537 * T);
  const double e = 0.016708634 - T * (0.000042037 + 0.0000001267 * T);
  const double C = std::sin(M * kRad) * (1.914602 - T * (0.004817 + 0.000014 * T)) +
                   std::sin(2 * M * kRad) * (0.019993 - 0.000101 * T) + std::sin(3 * M * kRad) * 0.000289;
  const double omega = 125.04 - 1934.136 * T;
  const double lambda = L0 + C - 0.00569 - 0.00478 * std::sin(omega * kRad);
  const double eps0 = 23.0 + (26.0 + (21.448 - T * (46.815 + T * (0.00059 - T * 0.001813))) / 60.0) / 60.0;
  const double eps = eps0 + 0.00256 * std::cos(omega * kRad);
  SunCoordinates c;
  c.declinationRadians = std::asin(std::sin(eps * kRad) * std::sin(lambda * kRad));
  const double y = std::pow(std::tan(eps * kRad / 2.0), 2);
  c.equationOfTimeMinutes = 4.0 * kDeg *
                            (y * std::sin(2 * L0 * kRad) - 2 * e * std::sin(M * kRad) +
                             4 * e * y * std::sin(M * kRad) * std::cos(2 * L0 * kRad) -
                             0.5 * y * y * std::sin(4 * L0 * kRad) - 1.25 * e * e * std::sin(2 * M * kRad));
  return c;
}

double refraction(double a) {
  if (a > 85.0) return 0;
  const double t = std::tan(a * kRad);
  if (a > 5.0) return (58.1 / t - 0.07 / std::pow(t, 3) + 0.000086 / std::pow(t, 5)) / 3600.0;
  if (a > -0.575) return (1735.0 + a * (-518.2 + a * (103.4 + a * (-12.79 + a * 0.711)))) / 3600.0;
  return (-20.772 / t) / 3600.0;
}

std::optional<double> sunriseHourAngle(double latitude, double declinationRadians) {
  const double phi = latitude * kRad;
  const double c =
      kSinSunrise / (std::cos(phi) * std::cos(declinationRadians)) - std::tan(phi) * std::tan(declinationRadians);
  if (!std::isfinite(c) || std::fabs(c) > 1.0) return std::nullopt;
  return std::acos(c) * kDeg;
}

SkyPosition position(TimePoint at, double latitude, double longitude) {
  const auto c = sunCoordinates(at);
  const double h = hourAngleOf(toUnixSeconds(at), c.equationOfTimeMinutes, longitude);
  const double phi = latitude * kRad;
  const double delta = c.declinationRadians;
  const double cosZ =
      std::clamp(std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(h * kRad), -1.0, 1.0);
  const double z = std::acos(cosZ);
  const double d = std::sin(z) * std::cos(phi);
  double azimuth = 0;
  if (std::fabs(d) > 1e-9) {
    const double q = std::clamp((cosZ * std::sin(phi) - std::sin(delta)) / d, -1.0, 1.0);
    const double A = std::acos(q) * kDeg;
    azimuth = h > 0 ? std::fmod(A + 180.0, 360.0) : std::fmod(540.0 - A, 360.0);
  } else {
    azimuth = latitude >= 0 ? 180.0 : 0.0;
  }
  const double elevation = 90.0 - z * kDeg;
  return SkyPosition{elevation + refraction(elevation), azimuth};
}

SolarDay day(TimePoint at, double latitude, double longitude, const CivilCalendar& calendar) {
  SolarDay result;
  result.start = calendar.startOfDay(at);
  result.end = calendar.addingDays(1, result.start).value_or(result.start + 86400.0);
  double noon = toUnixSeconds(result.start + (result.end - result.start) * 0.5);
  for (int i = 0; i < 3; ++i) {
    const auto c = sunCoordinates(fromUnixSeconds(noon));
    noon -= 240.0 * hourAngleOf(noon, c.equationOfTimeMinutes, longitude);
  }
  result.solarNoon = fromUnixSeconds(noon);
  const double delta = sunCoordinates(result.solarNoon).declinationRadians;
  const auto h0 = sunriseHourAngle(latitude, delta);
  if (!h0) {
    result.kind = latitude * (delta * kDeg) > 0 ? SolarDay::Kind::polarDay : SolarDay::Kind::polarNight;
    return result;
  }
  result.kind = SolarDay::Kind::normal;
  if (auto rise = refineEvent(noon - 240.0 * *h0, -1, latitude, longitude)) result.sunrise = fromUnixSeconds(*rise);
  if (auto set = refineEvent(noon + 240.0 * *h0, +1, latitude, longitude)) result.sunset = fromUnixSeconds(*set);
  return result;
}

}  // namespace SolarCalculator

}  // namespace quorvale
