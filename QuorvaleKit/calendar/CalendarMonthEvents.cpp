#include "QuorvaleKit/calendar/CalendarMonthEvents.h"

#include "QuorvaleKit/calendar/CalendarMonthGrid.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

CalendarMonthEvents::CalendarMonthEvents(MainLoop& loop, QuorvaleActivity& activity, CalendarServices services)
    : CalendarEventsMonitor(loop, activity, std::move(services), "kit.month",
                            [](TimePoint now, const CivilCalendar& cal) -> std::optional<Window> {
                              return CalendarMonthGrid::readWindow(now, monthCount, cal);
                            }) {}

CalendarMonthEvents& CalendarMonthEvents::shared() {
  return KitContext::required().service<CalendarMonthEvents>([](KitContext& kit) {
    return std::make_unique<CalendarMonthEvents>(kit.loop(), kit.activity(), CalendarServices::system());
  });
}

}  // namespace quorvale
