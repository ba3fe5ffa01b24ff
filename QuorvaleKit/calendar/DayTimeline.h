#pragma once
// Ahead-of-time change points of a value that depends on the time of day, sampled on a grid anchored
// at the reference date, and the starts of the coming days. Pure: no clock, no state.

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/foundation/Time.h"

namespace quorvale::DayTimeline {

template <class V>
struct Moment {
  TimePoint date = 0;
  V value{};
  friend bool operator==(const Moment&, const Moment&) = default;
};

// The start with its value, then each grid instant before `to` where the value changes; at most `limit`.
template <class V>
std::vector<Moment<V>> moments(TimePoint from, TimePoint to, Duration step, std::int64_t limit,
                               const std::function<V(TimePoint)>& value) {
  std::vector<Moment<V>> out{Moment<V>{from, value(from)}};
  if (!(step > 0) || std::isinf(step)) return out;
  for (TimePoint t = std::floor(from / step) * step + step; to > t; t += step) {
    if (static_cast<std::int64_t>(out.size()) >= limit) return out;
    V v = value(t);
    if (!(v == out.back().value)) out.push_back(Moment<V>{t, std::move(v)});
  }
  return out;
}

// The starts of the `count` days after the day of `after`, by calendar day arithmetic.
std::vector<TimePoint> dayStarts(TimePoint after, std::int64_t count, const CivilCalendar& calendar);

}  // namespace quorvale::DayTimeline
