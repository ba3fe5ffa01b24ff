#include "QuorvaleKit/calendar/DayTimeline.h"

namespace quorvale::DayTimeline {

std::vector<TimePoint> dayStarts(TimePoint after, std::int64_t count, const CivilCalendar& calendar) {
  std::vector<TimePoint> out;
  if (count <= 0) return out;
  TimePoint day = calendar.startOfDay(after);
  for (std::int64_t i = 0; i < count; ++i) {
    const auto next = calendar.addingDays(1, day);
    if (!next) break;
    out.push_back(*next);
    day = *next;
  }
  return out;
}

}  // namespace quorvale::DayTimeline
