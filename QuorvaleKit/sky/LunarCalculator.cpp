#include "QuorvaleKit/sky/LunarCalculator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "QuorvaleKit/sky/Angles.h"

namespace quorvale::LunarCalculator {

namespace {

using angles::kPi;
using angles::kRad;
constexpr double kCosObliquity = 0.9174792233260962;
constexpr double kSinObliquity = 0.39778370349342274;
constexpr double kEarthRadiusKm = 6378.14;

// Height above the Moon's standard altitude (0.7275 × parallax − 34′), radians; 0 or more counts as up.
double heightAboveHorizon(double u, double latitude, double longitude) {
  const auto c = moonCoordinates(fromUnixSeconds(u), latitude, longitude);
  return c.altitudeRadians - (0.7275 * std::asin(kEarthRadiusKm / c.distanceKm) - 0.009890780871051866);
}

}  // namespace

MoonCoordinates moonCoordinates(TimePoint at, double latitude, double longitude) {
  const double d = toUnixSeconds(at) / 86400.0 + 2440587.5 - 2451545.0;
  const double L = 218.316 + 13.176396 * d;
  const double M = (134.963 + 13.064993 * d) * kRad;
  const double F = (93.272 + 13.22935 * d) * kRad;
  const double D = (297.85 + 12.190749 * d) * kRad;
  const double Ms = (357.529 + 0.98560028 * d) * kRad;
  const double lambda = (L + 6.289 * std::sin(M) + 1.274 * std::sin(2 * D - M) + 0.658 * std::sin(2 * D) +
                         0.214 * std::sin(2 * M) - 0.186 * std::sin(Ms) - 0.114 * std::sin(2 * F)) *
                        kRad;
  const double beta =
      (5.128 * std::sin(F) + 0.28 * std::sin(M + F) + 0.277 * std::sin(M - F) + 0.173 * std::sin(2 * D - F)) * kRad;
  const double dist = 385001.0 - 20905.0 * std::cos(M) - 3699.0 * std::cos(2 * D - M) - 2956.0 * std::cos(2 * D);
  const double alpha = std::atan2(std::sin(lambda) * kCosObliquity - std::tan(beta) * kSinObliquity, std::cos(lambda));
  const double delta = std::asin(std::sin(beta) * kCosObliquity + std::cos(beta) * kSinObliquity * std::sin(lambda));
  const double theta = (280.46061837 + 360.98564736629 * d) * kRad;
  const double H = theta + longitude * kRad - alpha;
  const double phi = latitude * kRad;
  const double h = std::asin(std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(H));
  double az = std::atan2(std::sin(H), std::cos(H) * std::sin(phi) - std::tan(delta) * std::cos(phi)) + kPi;
  if (az < 0) az += 2 * kPi;
  if (az >= 2 * kPi) az -= 2 * kPi;
  return MoonCoordinates{h, az, dist};
}

SkyPosition position(TimePoint at, double latitude, double longitude) {
  const auto c = moonCoordinates(at, latitude, longitude);
  const double p = std::asin(kEarthRadiusKm / c.distanceKm);
  const double h1 = c.altitudeRadians - p * std::cos(c.altitudeRadians);
  const double hc = h1 > 0 ? h1 : 0.0;
  const double r = 0.0002967 / std::tan(hc + 0.00312536 / (hc + 0.08901179));
  return SkyPosition{(h1 + r) / kRad, c.azimuthRadians / kRad};
}

LunarDay day(TimePoint at, double latitude, double longitude, const CivilCalendar& calendar) {
  LunarDay result;
  result.start = calendar.startOfDay(at);
  result.end = calendar.addingDays(1, result.start).value_or(result.start + 86400.0);
  const double start = toUnixSeconds(result.start), end = toUnixSeconds(result.end);
  std::optional<double> rise, set;
  const double w = heightAboveHorizon(start, latitude, longitude);
  double t = start, previous = w;
  if (start < end) {
    while (!(rise && set)) {
      const double next = std::min(t + 600.0, end);
      // So far from 1970 that ten minutes vanish in rounding: give up rather than step in place.
      if (!(next > t)) break;
      const double v = heightAboveHorizon(next, latitude, longitude);
      if ((previous < 0) != (v < 0)) {
        double lo = t, hi = next;
        for (int i = 0; i < 12; ++i) {
          const double mid = lo + (hi - lo) / 2;
          if ((heightAboveHorizon(mid, latitude, longitude) < 0) == (v < 0))
            hi = mid;
          else
            lo = mid;
        }
        const double event = lo + (hi - lo) / 2;
        auto& slot = v >= 0 ? rise : set;
        if (!slot) slot = event;
      }
      t = next;
      previous = v;
      if (!(t < end)) break;
    }
  }
  if (rise) result.moonrise = fromUnixSeconds(*rise);
  if (set) result.moonset = fromUnixSeconds(*set);
  result.isUpAllDay = !rise && !set && w >= 0;
  return result;
}

}  // namespace quorvale::LunarCalculator
