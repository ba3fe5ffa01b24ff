#pragma once
// The live agenda for the kit's widgets: today and the next seven days of the user's calendars, with the
// access state, read while some consumer holds a demand key. Reads run on the reader's thread and never
// overlap; a generation drops results that come back after a stop or a change of demo mode. Demo mode
// shows exactly the events the caller assigns.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/calendar/AgendaDemands.h"
#include "QuorvaleKit/calendar/AgendaEvent.h"
#include "QuorvaleKit/calendar/CalendarReader.h"
#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/system/DevPoller.h"

namespace quorvale {

class CalendarAgenda {
 public:
  enum class Field { access, events, hasRead, isRunning, demoClockOffset };

  static constexpr std::int64_t dayCount = 8;
  static constexpr Duration stopDelay = 2.0;

  CalendarAgenda(MainLoop& loop, DevActivity& activity, CalendarServices services);
  ~CalendarAgenda();
  CalendarAgenda(const CalendarAgenda&) = delete;
  CalendarAgenda& operator=(const CalendarAgenda&) = delete;

  // On the Qt main loop with the system's calendars; made on first use.
  static CalendarAgenda& shared();
  // "view." and a fresh UUID: a key for one consumer.
  static std::string makeDemandKey();

  AgendaAccess access() const { return access_; }
  const std::vector<AgendaEvent>& events() const { return events_; }
  bool hasRead() const { return hasRead_; }
  bool isRunning() const { return isRunning_; }
  const std::optional<std::vector<AgendaEvent>>& demo() const { return demo_; }
  bool isDemo() const { return demo_.has_value(); }
  Duration demoClockOffset() const { return demoClockOffset_; }

  // A list enters or changes demo mode; none leaves it.
  void setDemo(std::optional<std::vector<AgendaEvent>> demo);
  void setDemoClockOffset(Duration offset);
  // The shown clock: shifted by the offset in demo mode only.
  TimePoint clock(TimePoint at) const { return isDemo() ? at + demoClockOffset_ : at; }

  void setDemand(const std::string& key, bool active);
  void refresh();
  void requestAccess();
  void openPrivacySettings();
  void openEvent(const AgendaEvent& event);
  void joinCall(const AgendaEvent& event);
  void openCalendarApp();

  // Told after each published field is set, with that field.
  Subscription observe(std::function<void(Field)> observer) { return observers_.add(std::move(observer)); }

  // For tests and diagnostics.
  std::int64_t generation() const { return generation_; }
  bool hasPendingStop() const { return demands_.hasPendingStop(); }
  std::optional<TimePoint> midnightFireTime() const { return midnightAt_; }

 private:
  void start();
  void stop();
  void finishRead(std::int64_t generation, AgendaAccess access, std::vector<AgendaEvent> events);
  void apply(AgendaAccess access, std::vector<AgendaEvent> events);
  void applyDemo();
  void armMidnight();
  AgendaAccess currentAccess() const;

  MainLoop& loop_;
  DevActivity& activity_;
  CalendarServices services_;
  AgendaDemands demands_{loop_, stopDelay};

  AgendaAccess access_ = AgendaAccess::unknown;
  std::vector<AgendaEvent> events_;
  bool hasRead_ = false;
  bool isRunning_ = false;
  std::optional<std::vector<AgendaEvent>> demo_;
  Duration demoClockOffset_ = 0;

  Subscription storeWatch_;
  Subscription clockWatch_;
  std::shared_ptr<TimerToken> midnightTimer_;
  std::optional<TimePoint> midnightAt_;
  bool reading_ = false;
  bool readAgain_ = false;
  // A refresh asked for while the machine rests; served when it wakes.
  bool missedWhilePaused_ = false;
  std::int64_t generation_ = 0;
  ObserverList<Field> observers_;
  LifetimeGuard guard_;
  // Declared last: its thread is joined before anything it reaches goes.
  std::unique_ptr<CalendarReader> reader_;
};

// What one view holds to ask for the agenda: its own key, held exactly while the view is on screen and
// wants the agenda. Main thread only.
class CalendarAgendaDemand {
 public:
  CalendarAgendaDemand(CalendarAgenda& agenda, bool active);
  // A view that goes away withdraws its key.
  ~CalendarAgendaDemand();
  CalendarAgendaDemand(const CalendarAgendaDemand&) = delete;
  CalendarAgendaDemand& operator=(const CalendarAgendaDemand&) = delete;

  void appear();
  void disappear();
  void setActive(bool active);
  const std::string& key() const { return key_; }

 private:
  CalendarAgenda& agenda_;
  std::string key_;
  bool active_;
  bool onScreen_ = false;
};

}  // namespace quorvale
