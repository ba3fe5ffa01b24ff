#include "QuorvaleKit/calendar/CalendarMonthEvents.h"

#include "QuorvaleKit/calendar/CalendarMonthGrid.h"
#include "QuorvaleKit/system/Activity.h"

namespace quorvale {

CalendarMonthEvents::CalendarMonthEvents(MainLoop& loop, QuorvaleActivity& activity, CalendarServices services)
    : CalendarEventsMonitor(loop, activity, std::move(services), "kit.month",
                            [](TimePoint now, const CivilCalendar& cal) -> std::optional<Window> {
                              return CalendarMonthGrid::readWindow(now, monthCount, cal);
                            }) {}

CalendarMonthEvents& CalendarMonthEvents::shared() {
  static QtMainLoop loop;
  static CalendarMonthEvents monitor(loop, QuorvaleActivity::shared(), CalendarServices::system());
  return monitor;
}

}  // namespace quorvale
