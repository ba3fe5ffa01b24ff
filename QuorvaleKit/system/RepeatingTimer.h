#pragma once
// A repeating timer on the main loop that keeps its own schedule: a late fire never bunches
// up missed ticks, it moves on to the next point of the schedule. Main thread only.

#include <functional>
#include <memory>

#include "QuorvaleKit/foundation/MainLoop.h"

namespace quorvale {

class RepeatingTimer {
 public:
  // First fire one interval from now. The loop must outlive the timer.
  RepeatingTimer(MainLoop& loop, Duration interval, Duration tolerance, std::function<void()> tick);
  ~RepeatingTimer();
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  // No tick runs afterwards, even one already due; idempotent.
  void invalidate();
  bool isValid() const;
  Duration interval() const { return interval_; }
  Duration tolerance() const { return tolerance_; }
  TimePoint nextFire() const;

 private:
  struct State;
  Duration interval_;
  Duration tolerance_;
  std::shared_ptr<State> state_;
};

}  // namespace quorvale
