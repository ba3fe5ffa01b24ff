#pragma once
// The calendar readers' side of the monitors: a thread of their own that checks access, reads a window
// from the store, drops cancelled and declined events and hands back AgendaEvent values in the agenda
// order on the main loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaleKit/calendar/AgendaEvent.h"
#include "QuorvaleKit/calendar/AgendaStore.h"
#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/DevPoller.h"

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
  using Window = std::function<std::optional<std::pair<TimePoint, TimePoint>>()>;

  CalendarReader(MainLoop& loop, std::string threadName, std::shared_ptr<AgendaStore> store,
                 std::shared_ptr<AgendaAuthorization> authorization);

  // Works out the window and reads it on the reader's thread; the completion runs on the main loop.
  // A window that cannot be worked out reads as granted and empty.
  void read(Window window, std::function<void(Result)> completion);
  // Blocking; on the reader's thread.
  Result readEvents(const std::optional<std::pair<TimePoint, TimePoint>>& window);
  // Asks for access on the reader's thread, drops the store's connections, then completes on the main loop.
  void requestAccess(std::function<void()> completion);
  // Drops the store's connections, after any read under way.
  void reset();

 private:
  void dropStore();

  MainLoop& loop_;
  std::shared_ptr<AgendaStore> store_;
  std::shared_ptr<AgendaAuthorization> authorization_;
  // Only touched on the worker.
  bool storeOpen_ = false;
  Worker worker_;
};

}  // namespace quorvale
