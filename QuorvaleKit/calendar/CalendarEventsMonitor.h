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
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/system/DemandService.h"

namespace quorvale {

class QuorvaleActivity;

// What a calendar monitor publishes.
struct CalendarEvents {
  AgendaAccess access = AgendaAccess::unknown;
  std::vector<AgendaEvent> events;
  bool hasRead = false;
  friend bool operator==(const CalendarEvents&, const CalendarEvents&) = default;
};

class CalendarEventsMonitor {
 public:
  // demoClockOffset: the agenda's demo clock only.
  enum class Field { access, events, hasRead, isRunning, demoClockOffset };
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

  AgendaAccess access() const { return service_.value().access; }
  const std::vector<AgendaEvent>& events() const { return service_.value().events; }
  bool hasRead() const { return service_.value().hasRead; }
  bool isRunning() const { return service_.isRunning(); }

  // Reads now while running.
  void refresh();
  // Told after each published field changed, with that field.
  Subscription observe(std::function<void(Field)> observer) { return observers_.add(std::move(observer)); }

  // For tests and diagnostics.
  bool hasPendingStop() const { return service_.hasPendingStop(); }
  std::optional<TimePoint> midnightFireTime() const { return service_.nextRead(); }
  const std::optional<Window>& lastWindow() const { return lastWindow_; }

 protected:
  // Shows `value` instead of reads, dropping the read under way; none goes back to reading, from `value`'s
  // cleared state.
  void standIn(std::optional<CalendarEvents> value, const CalendarEvents& cleared);
  bool hasStandIn() const { return standingIn_; }
  // Asks for access on the reader's side, then reads again while running.
  void askForAccess();
  AgendaAccess currentAccess() const;
  CivilCalendar calendar() const;
  void notify(Field field) { observers_.notify(field); }
  const CalendarServices& services() const { return services_; }
  MainLoop& loop() const { return loop_; }

 private:
  DemandService<CalendarEvents>::ReadStep plan();
  Duration untilAfterMidnight() const;
  void running(bool on);
  void tell(const CalendarEvents& value);

  MainLoop& loop_;
  CalendarServices services_;
  WindowRule window_;
  std::shared_ptr<CalendarReader> reader_;
  std::optional<Window> lastWindow_;
  bool standingIn_ = false;
  CalendarEvents told_;
  Subscription storeWatch_;
  Subscription clockWatch_;
  ObserverList<Field> observers_;
  LifetimeGuard guard_;
  // Last, so its worker is joined before anything a read uses goes.
  DemandService<CalendarEvents> service_;
  Subscription valueWatch_;
  Subscription woken_;
};

}  // namespace quorvale
