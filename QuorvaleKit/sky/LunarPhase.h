#pragma once
// The Moon's phase at an instant, its name and symbol, and the true new and full moons around it.
// The series are geocentric, so the phase does not depend on the observer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/sky/CivilCalendar.h"

namespace quorvale {

struct LunarPhase {
  enum class Event { newMoon, fullMoon };
  static double rawValue(Event e) { return e == Event::newMoon ? 0.0 : 0.5; }
  static std::optional<Event> eventFromRawValue(double raw);

  static constexpr double synodicMonth = 29.530588853;
  static const std::array<std::string_view, 8>& names();

  double angle = 0;  // 0 new, 90 first quarter, 180 full, 270 last quarter; in [0, 360)

  static LunarPhase at(TimePoint date);
  static LunarPhase withAngle(double degrees);

  double illumination() const;
  // Whole percent; 0 for an angle that is not a finite number.
  std::int64_t illuminationPercent() const;
  bool isWaxing() const { return angle < 180.0; }
  std::int64_t phaseIndex() const;
  std::string_view name() const;
  std::string_view symbolName() const;

  // The first such event strictly after `date`, and the last at or before it.
  static TimePoint nextEvent(Event event, TimePoint date);
  static TimePoint previousEvent(Event event, TimePoint date);
  // Calendar days from the day of `date` to the day of the next such event; 0 when it falls later today.
  static std::int64_t daysUntil(Event event, TimePoint date, const CivilCalendar& calendar);
  // True when the zone's row of the zone table lies south of the equator; false when unknown, and for
  // a table that is no regular file or is larger than kLargestZoneTable.
  static constexpr std::size_t kLargestZoneTable = 1u << 20;
  static bool isSouthernHemisphere(std::string_view timeZoneId,
                                   std::string_view zoneTablePath = "/usr/share/zoneinfo/zone.tab");
  // Julian day of the true new (whole k) or full (k + 0.5) moon of lunation k.
  static double truePhase(double k);

  friend bool operator==(const LunarPhase&, const LunarPhase&) = default;
};

}  // namespace quorvale
