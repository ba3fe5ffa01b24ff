#pragma once
// The main thread's loop as services see it: the time, posting work, and one-shot timers.
// Services take a MainLoop in their constructor; tests drive a manual one by hand.

#include <functional>
#include <limits>
#include <memory>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

class TimerToken {
 public:
  virtual ~TimerToken() = default;
  // The action will not run; no effect once it ran.
  virtual void cancel() = 0;
};

class MainLoop {
 public:
  virtual ~MainLoop() = default;
  virtual TimePoint now() const = 0;  // safe from any thread
  // Runs the action later on the main thread; safe to call from any thread.
  virtual void post(std::function<void()> action) = 0;
  // Runs the action once at (or right after) `at` on the main thread. Main thread only.
  virtual std::shared_ptr<TimerToken> schedule(TimePoint at, Duration tolerance, std::function<void()> action) = 0;
};

// The real loop: the Qt event loop of the running QCoreApplication.
class QtMainLoop final : public MainLoop {
 public:
  // A timer holds at most longestWaitMs; a longer wait is taken in steps of it.
  explicit QtMainLoop(int longestWaitMs = std::numeric_limits<int>::max());
  TimePoint now() const override;
  void post(std::function<void()> action) override;
  std::shared_ptr<TimerToken> schedule(TimePoint at, Duration tolerance, std::function<void()> action) override;

 private:
  int longestWaitMs_;
};

}  // namespace quorvale
