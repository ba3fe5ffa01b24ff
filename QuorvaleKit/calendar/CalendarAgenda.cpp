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

CalendarAgenda::State CalendarAgenda::demoState(std::vector<AgendaEvent> events) {
  std::stable_sort(events.begin(), events.end(), AgendaEvent::agendaOrder);
  return State{AgendaAccess::granted, std::move(events), true};
}

void CalendarAgenda::setDemo(std::optional<State> demo) {
  if (!demo && isDemo()) demoClockOffset_ = 0;
  CalendarEventsMonitor::setDemo(std::move(demo));
}

void CalendarAgenda::setDemoClockOffset(Duration offset) {
  demoClockOffset_ = offset;
  tellAgain();
}

void CalendarAgenda::requestAccess() {
  if (isDemo()) return;
  askForAccess();
}

void CalendarAgenda::openPrivacySettings() {
  if (services().openPrivacySettings) services().openPrivacySettings();
}

void CalendarAgenda::openEvent(const AgendaEvent& event) {
  if (isDemo()) return;
  if (event.eventIdentifier && services().openEvent && services().openEvent(event)) return;
  openCalendarApp();
}

void CalendarAgenda::joinCall(const AgendaEvent& event) {
  if (isDemo() || !event.call) return;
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
