#pragma once
// The calendar readers' side of the monitors, run on a monitor's worker: checks access, reads a window
// from the store, drops cancelled and declined events and gives AgendaEvent values in the agenda order.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaleKit/calendar/AgendaEvent.h"
#include "QuorvaleKit/calendar/AgendaStore.h"
#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"

namespace quorvale {

// What the calendar monitors reach outside themselves through.
struct CalendarServices {
  std::shared_ptr<AgendaStore> store;
  std::shared_ptr<AgendaAuthorization> authorization;
  // The user's calendar as it is now (time zone, first weekday); read anew for every window.
  std::function<CivilCalendar()> calendar;
  std::function<void(const std::string&)> openURL;
  // Shows one event in the desktop's calendar; false when it cannot.
  std::function<bool(const AgendaEvent&)> openEvent;
  std::function<void()> openCalendarApp;
  std::function<void()> openPrivacySettings;
  // Calls back on the main loop whenever the wall clock is set or the system's time zone changes; the watch
  // lasts as long as the subscription.
  std::function<Subscription(std::function<void()>)> watchClock;

  // The desktop's calendar server when one answers on the session bus, else the iCalendar folder;
  // access kept in the kit's settings.
  static CalendarServices system();
};

// The user's calendar now: the system time zone and the process's locale.
CivilCalendar currentUserCalendar();

class CalendarReader {
 public:
  using Result = std::pair<AgendaAccess, std::vector<AgendaEvent>>;

  CalendarReader(std::shared_ptr<AgendaStore> store, std::shared_ptr<AgendaAuthorization> authorization);

  // Blocking, like the rest: on the monitor's worker only. A window that cannot be worked out reads as
  // granted and empty.
  Result readEvents(const std::optional<std::pair<TimePoint, TimePoint>>& window);
  // Asks for access, then drops the store's connections.
  void requestAccess();
  // Drops the store's connections.
  void dropStore();

 private:
  std::shared_ptr<AgendaStore> store_;
  std::shared_ptr<AgendaAuthorization> authorization_;
  bool storeOpen_ = false;
};

}  // namespace quorvale
