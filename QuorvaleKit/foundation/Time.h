#pragma once
// Time as the stored formats keep it: seconds since 2001-01-01 00:00:00 UTC.

namespace quorvale {

using TimePoint = double;  // seconds since the reference date
using Duration = double;   // seconds

// Seconds between 1970-01-01 and the reference date 2001-01-01 (UTC).
inline constexpr double kReferenceDateUnixSeconds = 978307200.0;

// Wall-clock time now, as seconds since the reference date.
TimePoint systemNow();

// Seconds since boot from CLOCK_MONOTONIC; does not jump with the wall clock.
Duration monotonicUptime();

inline constexpr TimePoint fromUnixSeconds(double unixSeconds) { return unixSeconds - kReferenceDateUnixSeconds; }
inline constexpr double toUnixSeconds(TimePoint t) { return t + kReferenceDateUnixSeconds; }

}  // namespace quorvale
