#pragma once
// The live agenda for the kit's widgets: today and the next seven days of the user's calendars, with the
// access state, read while some view holds a demand token. Demo mode shows exactly the events the caller
// assigns.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaleKit/calendar/CalendarEventsMonitor.h"

namespace quorvale {

class CalendarAgenda final : public CalendarEventsMonitor {
 public:
  static constexpr std::int64_t dayCount = 8;

  CalendarAgenda(MainLoop& loop, QuorvaleActivity& activity, CalendarServices services);

  // The kit context's, on its loop and activity monitor, with the system's calendars; made on first ask.
  static CalendarAgenda& shared();

  // A demo of exactly these events, in agenda order, with access granted.
  static State demoState(std::vector<AgendaEvent> events);
  bool isDemo() const { return demo().has_value(); }
  Duration demoClockOffset() const { return demoClockOffset_; }

  // A state enters or changes demo mode; none leaves it and sets the demo clock back.
  void setDemo(std::optional<State> demo);
  // Observers are told.
  void setDemoClockOffset(Duration offset);
  // The shown clock: shifted by the offset in demo mode only.
  TimePoint clock(TimePoint at) const { return isDemo() ? at + demoClockOffset_ : at; }

  void requestAccess();
  void openPrivacySettings();
  void openEvent(const AgendaEvent& event);
  void joinCall(const AgendaEvent& event);
  void openCalendarApp();

 private:
  Duration demoClockOffset_ = 0;
};

// What one view holds to ask for the agenda: a demand held exactly while the view is on screen and wants
// the agenda. Main thread only.
class CalendarAgendaDemand {
 public:
  CalendarAgendaDemand(CalendarAgenda& agenda, bool active) : agenda_(agenda), active_(active) {}

  void appear();
  void disappear();
  void setActive(bool active);
  bool holds() const { return token_.holds(); }

 private:
  void sync();

  CalendarAgenda& agenda_;
  bool active_;
  bool onScreen_ = false;
  // A view that goes away withdraws its demand with it.
  DemandToken token_;
};

}  // namespace quorvale
