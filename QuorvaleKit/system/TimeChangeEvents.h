#pragma once
// The two moments at which anything that waits for a wall-clock time must look again: the computer
// woke from sleep (its timers stood still meanwhile) and the wall clock was set.

#include <functional>
#include <memory>

#include "QuorvaleKit/foundation/Observable.h"

namespace quorvale {

class QuorvaleActivity;

class TimeChangeEvents {
 public:
  virtual ~TimeChangeEvents() = default;
  // Each handler runs on the main thread until its subscription ends.
  virtual Subscription observeWake(std::function<void()> handler) = 0;
  virtual Subscription observeClockChange(std::function<void()> handler) = 0;
};

// Told by code: tests and hosts that learn of these moments elsewhere.
class ReportedTimeChangeEvents final : public TimeChangeEvents {
 public:
  Subscription observeWake(std::function<void()> handler) override { return wake_.add(std::move(handler)); }
  Subscription observeClockChange(std::function<void()> handler) override { return clock_.add(std::move(handler)); }
  void reportWake() { wake_.notify(); }
  void reportClockChange() { clock_.notify(); }

 private:
  ObserverList<> wake_;
  ObserverList<> clock_;
};

// The session's own: the wake from the activity monitor (the end of its asleep reason, whatever else
// still holds) and clock changes from the kernel through a cancel-on-set timer descriptor. Needs the
// Qt main loop. `monitor` null: the process-wide monitor.
std::shared_ptr<TimeChangeEvents> systemTimeChangeEvents(QuorvaleActivity* monitor = nullptr);

}  // namespace quorvale
