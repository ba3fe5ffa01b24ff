#pragma once
// The user's events in a window that follows the clock, read while some view holds a demand token: what
// the agenda and the month monitors share. Reads run on the service's worker, again on store changes, clock
// changes, waking and just after midnight; the service keeps running a little after the last view went.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaleKit/calendar/AgendaEvent.h"
#include "QuorvaleKit/calendar/CalendarReader.h"
#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/system/DemandService.h"
#include "QuorvaleKit/system/PublishedState.h"

namespace quorvale {

class QuorvaleActivity;

// What a calendar monitor publishes.
struct CalendarEvents {
  AgendaAccess access = AgendaAccess::unknown;
  std::vector<AgendaEvent> events;
  bool hasRead = false;
  friend bool operator==(const CalendarEvents&, const CalendarEvents&) = default;
};

class CalendarEventsMonitor : public PublishedState<CalendarEventsMonitor> {
 public:
  using State = CalendarEvents;
  using Window = std::pair<TimePoint, TimePoint>;
  // The window to read at `now`; none reads as granted and empty.
  using WindowRule = std::function<std::optional<Window>(TimePoint now, const CivilCalendar& calendar)>;

  static constexpr Duration stopDelay = 2.0;
  // Just after midnight, so the new day's read does not land on the old one.
  static constexpr Duration midnightLag = 1.0;

  CalendarEventsMonitor(MainLoop& loop, QuorvaleActivity& activity, CalendarServices services, std::string workerName,
                        WindowRule window);
  virtual ~CalendarEventsMonitor();
  CalendarEventsMonitor(const CalendarEventsMonitor&) = delete;
  CalendarEventsMonitor& operator=(const CalendarEventsMonitor&) = delete;

  // A view's demand: the monitor runs while one is held. A view back within the stop delay reads again
  // only when access is not granted (it may have been granted in the settings meanwhile).
  [[nodiscard]] DemandToken demand();
  // Observers run after the state changed or the first read landed, and when `isRunning` changed. A demo
  // stands in at once and nothing is read while it does; its end shows the current access with no events
  // and reads again while running.

  AgendaAccess access() const { return state().access; }
  const std::vector<AgendaEvent>& events() const { return state().events; }
  bool hasRead() const { return state().hasRead; }
  bool isRunning() const { return service_.isRunning(); }

  // Reads now while running.
  void refresh();

  // For tests and diagnostics.
  bool hasPendingStop() const { return service_.hasPendingStop(); }
  std::optional<TimePoint> midnightFireTime() const { return service_.nextRead(); }
  const std::optional<Window>& lastWindow() const { return lastWindow_; }

 protected:
  // Tells the observers again: something they read beside the state changed.
  void tellAgain() const { service_.tellAgain(); }
  // Asks for access on the reader's side, then reads again while running.
  void askForAccess();
  AgendaAccess currentAccess() const;
  CivilCalendar calendar() const;
  const CalendarServices& services() const { return services_; }
  MainLoop& loop() const { return loop_; }

 private:
  DemandService<CalendarEvents>::ReadStep plan();
  Duration untilAfterMidnight() const;
  void running(bool on);

  MainLoop& loop_;
  CalendarServices services_;
  WindowRule window_;
  std::shared_ptr<CalendarReader> reader_;
  std::optional<Window> lastWindow_;
  Subscription storeWatch_;
  Subscription clockWatch_;
  LifetimeGuard guard_;
  friend PublishedState<CalendarEventsMonitor>;
  // Last, so its worker is joined before anything a read uses goes.
  DemandService<CalendarEvents> service_;
  Subscription woken_;
};

}  // namespace quorvale
