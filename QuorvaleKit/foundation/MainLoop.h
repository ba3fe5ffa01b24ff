#pragma once
// The main thread's loop as services see it: the time, posting work, one-shot timers and descriptors
// watched for reading. Services take a MainLoop in their constructor; tests drive a manual one by hand.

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

// Ends its watch when it goes, which may be from within the watch's own `ready`.
class DescriptorWatch {
 public:
  virtual ~DescriptorWatch() = default;
};

class MainLoop {
 public:
  virtual ~MainLoop() = default;
  virtual TimePoint now() const = 0;  // safe from any thread
  // Runs the action later on the main thread; safe to call from any thread.
  virtual void post(std::function<void()> action) = 0;
  // Runs the action once at (or right after) `at` on the main thread. Main thread only.
  virtual std::shared_ptr<TimerToken> schedule(TimePoint at, Duration tolerance, std::function<void()> action) = 0;
  // Runs `ready` on the main thread whenever `fd` reads without blocking (bytes, the far end closed, a pidfd's
  // process ended) until the watch goes, so a stream read for as long as it lasts holds no thread. The
  // descriptor stays the caller's and open while watched. Main thread only; the loop outlives the watch. By
  // default the Qt event loop's socket notifier.
  virtual std::unique_ptr<DescriptorWatch> watchReadable(int fd, std::function<void()> ready);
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
