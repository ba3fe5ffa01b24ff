#pragma once
// The live list of the user's events for a month view: from the first row of the current month to the
// start of the month three months on, read while some view holds a demand token. It never asks for access
// itself.

#include <cstdint>

#include "QuorvaleKit/calendar/CalendarEventsMonitor.h"

namespace quorvale {

class CalendarMonthEvents final : public CalendarEventsMonitor {
 public:
  static constexpr std::int64_t monthCount = 3;

  CalendarMonthEvents(MainLoop& loop, QuorvaleActivity& activity, CalendarServices services);

  // The kit context's, on its loop and activity monitor; made on first ask.
  static CalendarMonthEvents& shared();
};

}  // namespace quorvale
