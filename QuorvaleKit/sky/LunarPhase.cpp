#include "QuorvaleKit/sky/LunarPhase.h"

#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/Utf8.h"
#include "QuorvaleKit/sky/Angles.h"

namespace quorvale {

namespace {

using angles::kRad;

constexpr std::array<double, 8> kBandLimits = {12.190749117535045, 77.80925088246495,  102.19074911753505,
                                               167.80925088246497, 192.19074911753503, 257.80925088246494,
                                               282.19074911753506, 347.80925088246494};

constexpr std::array<std::string_view, 8> kSymbols = {
    "moonphase.new.moon",  "moonphase.waxing.crescent", "moonphase.first.quarter", "moonphase.waxing.gibbous",
    "moonphase.full.moon", "moonphase.waning.gibbous",  "moonphase.last.quarter",  "moonphase.waning.crescent"};

double julianDay(TimePoint t) { return toUnixSeconds(t) / 86400.0 + 2440587.5; }
TimePoint fromJulianDay(double jd) { return fromUnixSeconds((jd - 2440587.5) * 86400.0); }

double reduced(double a) {
  a = std::fmod(a, 360.0);
  if (a < 0) a += 360.0;
  return a;
}

// The first estimate lies within a lunation or two of the answer; instants far outside the series' range
// (hundreds of thousands of years away) would otherwise step for ever.
constexpr int kMostSteps = 64;

double firstLunation(LunarPhase::Event e, double jd, double offset) {
  return std::floor((jd - 2451550.259722) / LunarPhase::synodicMonth) + LunarPhase::rawValue(e) + offset;
}

}  // namespace

std::optional<LunarPhase::Event> LunarPhase::eventFromRawValue(double raw) {
  if (raw == 0.0) return Event::newMoon;
  if (raw == 0.5) return Event::fullMoon;
  return std::nullopt;
}

const std::array<std::string_view, 8>& LunarPhase::names() {
  static const std::array<std::string_view, 8> table = {"New Moon",       "Waxing Crescent", "First Quarter",
                                                        "Waxing Gibbous", "Full Moon",       "Waning Gibbous",
                                                        "Last Quarter",   "Waning Crescent"};
  return table;
}

LunarPhase LunarPhase::at(TimePoint date) {
  const double T = (julianDay(date) - 2451545.0) / 36525.0;
  const double T2 = T * T, T3 = T2 * T, T4 = T3 * T;
  const double D = 297.8501921 + 445267.1114034 * T - 0.0018819 * T2 + T3 / 545868.0 - T4 / 113065000.0;
  const double M = 357.5291092 + 35999.0502909 * T - 0.0001536 * T2 + T3 / 24490000.0;
  const double Mp = 134.9633964 + 477198.8675055 * T + 0.0087414 * T2 + T3 / 69699.0 - T4 / 14712000.0;
  const double a = D + 6.289 * std::sin(Mp * kRad) - 2.1 * std::sin(M * kRad) + 1.274 * std::sin((2 * D - Mp) * kRad) +
                   0.658 * std::sin(2 * D * kRad) + 0.214 * std::sin(2 * Mp * kRad) + 0.11 * std::sin(D * kRad);
  return LunarPhase{reduced(a)};
}

LunarPhase LunarPhase::withAngle(double degrees) { return LunarPhase{reduced(degrees)}; }

double LunarPhase::illumination() const { return (1.0 - std::cos(angle * kRad)) / 2.0; }

std::int64_t LunarPhase::illuminationPercent() const {
  const double p = std::round(illumination() * 100.0);
  return std::isfinite(p) ? static_cast<std::int64_t>(p) : 0;
}

std::int64_t LunarPhase::phaseIndex() const {
  if (angle < kBandLimits[0] || angle >= kBandLimits[7]) return 0;
  for (std::size_t i = 1; i < kBandLimits.size(); ++i)
    if (angle < kBandLimits[i]) return static_cast<std::int64_t>(i);
  return 0;  // not a number
}

std::string_view LunarPhase::name() const { return names()[static_cast<std::size_t>(phaseIndex())]; }
std::string_view LunarPhase::symbolName() const { return kSymbols[static_cast<std::size_t>(phaseIndex())]; }

double LunarPhase::truePhase(double k) {
  const double T = k / 1236.85;
  const double T2 = T * T, T3 = T2 * T, T4 = T3 * T;
  const double jde = 2451550.09766 + 29.530588861 * k + 0.00015437 * T2 - 0.000000150 * T3 + 0.00000000073 * T4;
  const double E = 1.0 - 0.002516 * T - 0.0000074 * T2;
  const double M = (2.5534 + 29.1053567 * k - 0.0000014 * T2 - 0.00000011 * T3) * kRad;
  const double Mp = (201.5643 + 385.81693528 * k + 0.0107582 * T2 + 0.00001238 * T3 - 0.000000058 * T4) * kRad;
  const double F = (160.7108 + 390.67050284 * k - 0.0016118 * T2 - 0.00000227 * T3 + 0.000000011 * T4) * kRad;
  const double Om = (124.7746 - 1.56375588 * k + 0.0020672 * T2 + 0.00000215 * T3) * kRad;
  const bool full = k - std::floor(k) > 0.25;
  const double c1 = full ? 0.40614 : 0.40720, c2 = full ? 0.17302 : 0.17241, c3 = full ? 0.01614 : 0.01608,
               c4 = full ? 0.01043 : 0.01039, c5 = full ? 0.00734 : 0.00739, c6 = full ? 0.00515 : 0.00514,
               c7 = full ? 0.00209 : 0.00208;
  const double correction = -c1 * std::sin(Mp) + c2 * E * std::sin(M) + c3 * std::sin(2 * Mp) + c4 * std::sin(2 * F) +
                            c5 * E * std::sin(Mp - M) - c6 * E * std::sin(Mp + M) + c7 * E * E * std::sin(2 * M) -
                            0.00111 * std::sin(Mp - 2 * F) - 0.00057 * std::sin(Mp + 2 * F) +
                            0.00056 * E * std::sin(2 * Mp + M) - 0.00042 * std::sin(3 * Mp) +
                            0.00042 * E * std::sin(M + 2 * F) + 0.00038 * E * std::sin(M - 2 * F) -
                            0.00024 * E * std::sin(2 * Mp - M) - 0.00017 * std::sin(Om);
  return jde + correction;
}

TimePoint LunarPhase::nextEvent(Event event, TimePoint date) {
  const double jd = julianDay(date);
  double k = firstLunation(event, jd, -1);
  double j = truePhase(k);
  for (int i = 0; i < kMostSteps && jd >= j; ++i) j = truePhase(++k);
  return fromJulianDay(j);
}

TimePoint LunarPhase::previousEvent(Event event, TimePoint date) {
  const double jd = julianDay(date);
  double k = firstLunation(event, jd, +1);
  double j = truePhase(k);
  for (int i = 0; i < kMostSteps && j > jd; ++i) j = truePhase(--k);
  return fromJulianDay(j);
}

std::int64_t LunarPhase::daysUntil(Event event, TimePoint date, const CivilCalendar& calendar) {
  const TimePoint next = nextEvent(event, date);
  return calendar.daysBetween(calendar.startOfDay(date), calendar.startOfDay(next));
}

bool LunarPhase::isSouthernHemisphere(std::string_view timeZoneId, std::string_view zoneTablePath) {
  // The system's zone folder may be a link to a shared tree.
  const auto bytes = readWholeFile(std::string(zoneTablePath), kLargestZoneTable, LinkPolicy::follow);
  if (!bytes || !isValidUtf8(*bytes)) return false;
  const std::string text(bytes->begin(), bytes->end());
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string f; std::getline(split, f, '\t');)
      if (!f.empty()) fields.push_back(f);
    if (fields.size() > 2 && fields[2] == timeZoneId) return fields[1].starts_with('-');
  }
  return false;
}

}  // namespace quorvale
