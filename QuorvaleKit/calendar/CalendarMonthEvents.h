#pragma once
// The live list of the user's events for a month view: from the first row of the current month to the
// start of the month three months on, read while some consumer holds a demand key. Same lifecycle as the
// agenda; it never asks for access itself and has no demo mode.

#include <cstdint>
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

class CalendarMonthEvents {
 public:
  enum class Field { access, events, hasRead, isRunning };

  static constexpr std::int64_t monthCount = 3;
  static constexpr Duration stopDelay = 2.0;

  CalendarMonthEvents(MainLoop& loop, DevActivity& activity, CalendarServices services);
  ~CalendarMonthEvents();
  CalendarMonthEvents(const CalendarMonthEvents&) = delete;
  CalendarMonthEvents& operator=(const CalendarMonthEvents&) = delete;

  static CalendarMonthEvents& shared();

  AgendaAccess access() const { return access_; }
  const std::vector<AgendaEvent>& events() const { return events_; }
  bool hasRead() const { return hasRead_; }
  bool isRunning() const { return isRunning_; }

  void setDemand(const std::string& key, bool active);
  void refresh();
  Subscription observe(std::function<void(Field)> observer) { return observers_.add(std::move(observer)); }

  // For tests and diagnostics.
  std::int64_t generation() const { return generation_; }
  std::optional<std::pair<TimePoint, TimePoint>> lastWindow() const { return lastWindow_; }

 private:
  void start();
  void stop();
  void finishRead(std::int64_t generation, AgendaAccess access, std::vector<AgendaEvent> events);
  void apply(AgendaAccess access, std::vector<AgendaEvent> events);
  CivilCalendar calendar() const;

  MainLoop& loop_;
  DevActivity& activity_;
  CalendarServices services_;
  AgendaDemands demands_{loop_, stopDelay};

  AgendaAccess access_ = AgendaAccess::unknown;
  std::vector<AgendaEvent> events_;
  bool hasRead_ = false;
  bool isRunning_ = false;

  Subscription storeWatch_;
  Subscription clockWatch_;
  std::shared_ptr<TimerToken> midnightTimer_;
  bool reading_ = false;
  bool readAgain_ = false;
  std::int64_t generation_ = 0;
  std::optional<std::pair<TimePoint, TimePoint>> lastWindow_;
  ObserverList<Field> observers_;
  LifetimeGuard guard_;
  std::unique_ptr<CalendarReader> reader_;
};

}  // namespace quorvale
