#pragma once
// Notices the owner coming back at the lock screen: reports each new input moment after a quiet
// with how long it was quiet before it, by the session's idle alarms, else by polling the idle time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleUnlockCore/session/LockEvent.h"

namespace quorvale {

// Recognises a new input moment from successive idle readings. Pure.
struct IdleResetDetector {
  Duration tolerance = 0.05;  // smaller forward moves are read jitter
  std::optional<Duration> lastEventUptime;

  void reset() { lastEventUptime.reset(); }
  // idle: seconds since the last input; uptime: seconds since boot; now: the current time.
  std::optional<InputActivity> observe(Duration idle, Duration uptime, TimePoint now);
};

// Where the seconds since the last input come from; none when no source answers.
class IdleTimeReading {
 public:
  virtual ~IdleTimeReading() = default;
  virtual std::optional<Duration> idleSeconds() = 0;
};

// Idle time by events: told the seconds since the last input once armed, then each time the session has
// been idle for the threshold, and at the first input after that. Main thread.
class IdleAlarms {
 public:
  virtual ~IdleAlarms() = default;
  struct Handlers {
    // The seconds since the last input: once when armed (as soon as known), then at each quiet of the threshold.
    std::function<void(Duration idle)> idle;
    // Input again after such a quiet, with the seconds since it (about none).
    std::function<void(Duration idle)> input;
    // The alarms were lost (their peer went or refused them): nothing more is told.
    std::function<void()> failed;
  };
  // False where the session has no such alarms (nothing is told then).
  virtual bool arm(Duration threshold, Handlers handlers) = 0;
  virtual void disarm() = 0;
};

class LockScreenActivityMonitor final : public ActivityWatching {
 public:
  LockScreenActivityMonitor(MainLoop& loop, std::shared_ptr<IdleTimeReading> idle,
                            std::function<Duration()> uptime = monotonicUptime);
  // Waits for the alarms, and polls `idle` only where they cannot be armed.
  LockScreenActivityMonitor(MainLoop& loop, std::shared_ptr<IdleAlarms> alarms, std::shared_ptr<IdleTimeReading> idle,
                            std::function<Duration()> uptime = monotonicUptime);
  ~LockScreenActivityMonitor() override;
  LockScreenActivityMonitor(const LockScreenActivityMonitor&) = delete;
  LockScreenActivityMonitor& operator=(const LockScreenActivityMonitor&) = delete;

  // The polling period; a change applies at the next start.
  Duration interval = 0.3;
  // The quiet the alarms wait for: input after a shorter one is never reported by them (the unlock
  // policy wants a second of quiet before it looks).
  Duration alarmQuiet = 0.5;

  void start() override;
  void stop() override;
  bool isRunning() const { return timer_ != nullptr || armed_; }
  bool isPolling() const { return timer_ != nullptr; }
  // A usable reading of the idle source: finite, not negative, below 1e8 s.
  std::optional<Duration> idleSeconds();
  const IdleResetDetector& detector() const { return detector_; }

 private:
  void poll();
  void scheduleNext(Duration period);
  bool armAlarms();

  MainLoop& loop_;
  std::shared_ptr<IdleAlarms> alarms_;
  std::shared_ptr<IdleTimeReading> idle_;
  std::function<Duration()> uptime_;
  IdleResetDetector detector_;
  std::shared_ptr<TimerToken> timer_;
  bool armed_ = false;
  std::uint64_t generation_ = 0;  // one per start and stop
  // Once the monitor is gone its timer actions do nothing.
  LifetimeGuard guard_;
};

}  // namespace quorvale
