#include "QuorvaleKit/calendar/CalendarAgenda.h"

#include <algorithm>

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

CalendarAgenda::CalendarAgenda(MainLoop& loop, QuorvaleActivity& activity, CalendarServices services)
    : CalendarEventsMonitor(loop, activity, std::move(services), "kit.agenda",
                            [](TimePoint now, const CivilCalendar& cal) -> std::optional<Window> {
                              const TimePoint today = cal.startOfDay(now);
                              const auto end = cal.addingDays(dayCount, today);
                              if (!end) return std::nullopt;
                              return Window{today, *end};
                            }) {}

CalendarAgenda& CalendarAgenda::shared() {
  return KitContext::required().service<CalendarAgenda>([](KitContext& kit) {
    return std::make_unique<CalendarAgenda>(kit.loop(), kit.activity(), CalendarServices::system());
  });
}

void CalendarAgenda::setDemo(std::optional<std::vector<AgendaEvent>> demo) {
  demo_ = std::move(demo);
  if (demo_) {
    std::vector<AgendaEvent> sorted = *demo_;
    std::stable_sort(sorted.begin(), sorted.end(), AgendaEvent::agendaOrder);
    standIn(CalendarEvents{AgendaAccess::granted, std::move(sorted), true}, {});
    return;
  }
  demoClockOffset_ = 0;
  notify(Field::demoClockOffset);
  standIn(std::nullopt, CalendarEvents{currentAccess(), {}, false});
}

void CalendarAgenda::setDemoClockOffset(Duration offset) {
  demoClockOffset_ = offset;
  notify(Field::demoClockOffset);
}

void CalendarAgenda::requestAccess() {
  if (demo_) return;
  askForAccess();
}

void CalendarAgenda::openPrivacySettings() {
  if (services().openPrivacySettings) services().openPrivacySettings();
}

void CalendarAgenda::openEvent(const AgendaEvent& event) {
  if (demo_) return;
  if (event.eventIdentifier && services().openEvent && services().openEvent(event)) return;
  openCalendarApp();
}

void CalendarAgenda::joinCall(const AgendaEvent& event) {
  if (demo_ || !event.call) return;
  if (services().openURL) services().openURL(event.call->url);
}

void CalendarAgenda::openCalendarApp() {
  if (services().openCalendarApp) services().openCalendarApp();
}

void CalendarAgendaDemand::appear() {
  onScreen_ = true;
  sync();
}

void CalendarAgendaDemand::disappear() {
  onScreen_ = false;
  sync();
}

void CalendarAgendaDemand::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  sync();
}

void CalendarAgendaDemand::sync() {
  const bool wants = onScreen_ && active_;
  if (wants == token_.holds()) return;
  if (wants) {
    token_ = agenda_.demand();
  } else {
    token_.reset();
  }
}

}  // namespace quorvale
