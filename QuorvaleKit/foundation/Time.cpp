#include "QuorvaleKit/foundation/Time.h"

#include <ctime>

namespace quorvale {

TimePoint systemNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return fromUnixSeconds(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9);
}

Duration monotonicUptime() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace quorvale
