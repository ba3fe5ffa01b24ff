#include "QuorvaleUnlockCore/session/LockScreenActivityMonitor.h"

#include <cmath>

namespace quorvale {

std::optional<InputActivity> IdleResetDetector::observe(Duration idle, Duration uptime, TimePoint now) {
  if (!std::isfinite(idle) || idle < 0) return std::nullopt;
  const Duration moment = uptime - idle;
  if (!lastEventUptime) {
    lastEventUptime = moment;
    return std::nullopt;
  }
  const Duration gap = moment - *lastEventUptime;
  if (gap > tolerance) {
    lastEventUptime = moment;
    return InputActivity{now - idle, gap};
  }
  return std::nullopt;
}

LockScreenActivityMonitor::LockScreenActivityMonitor(MainLoop& loop, std::shared_ptr<IdleTimeReading> idle,
                                                     std::function<Duration()> uptime)
    : loop_(loop), idle_(std::move(idle)), uptime_(std::move(uptime)) {}

LockScreenActivityMonitor::LockScreenActivityMonitor(MainLoop& loop, std::shared_ptr<IdleAlarms> alarms,
                                                     std::shared_ptr<IdleTimeReading> idle,
                                                     std::function<Duration()> uptime)
    : loop_(loop), alarms_(std::move(alarms)), idle_(std::move(idle)), uptime_(std::move(uptime)) {}

LockScreenActivityMonitor::~LockScreenActivityMonitor() {
  if (timer_) timer_->cancel();
  if (armed_) alarms_->disarm();
}

std::optional<Duration> LockScreenActivityMonitor::idleSeconds() {
  if (!idle_) return std::nullopt;
  const auto seconds = idle_->idleSeconds();
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds >= 1e8) return std::nullopt;
  return seconds;
}

void LockScreenActivityMonitor::poll() {
  const auto idle = idleSeconds();
  if (!idle) return;
  const auto activity = detector_.observe(*idle, uptime_(), loop_.now());
  if (activity && onActivity) onActivity(*activity);
}

void LockScreenActivityMonitor::scheduleNext(Duration period) {
  const std::uint64_t generation = generation_;
  timer_ = loop_.schedule(loop_.now() + period, period / 3, guard_.guarded([this, period, generation] {
    if (generation_ != generation) return;
    poll();
    // The callback may have stopped or restarted the monitor; that run keeps its own timer.
    if (generation_ == generation) scheduleNext(period);
  }));
}

bool LockScreenActivityMonitor::armAlarms() {
  if (!alarms_) return false;
  const std::uint64_t generation = generation_;
  auto valid = [](Duration idle) { return std::isfinite(idle) && idle >= 0 && idle < 1e8; };
  IdleAlarms::Handlers handlers;
  // Where the last input was: the next quiet is measured from it, and input from before the start
  // is never reported.
  handlers.idle = guard_.guarded([this, generation, valid](Duration idle) {
    if (generation_ != generation || !valid(idle)) return;
    detector_.lastEventUptime = uptime_() - idle;
  });
  handlers.input = guard_.guarded([this, generation](Duration idle) {
    if (generation_ != generation) return;
    const auto activity = detector_.observe(idle, uptime_(), loop_.now());
    if (activity && onActivity) onActivity(*activity);
  });
  // Lost alarms leave the idle time to the poll.
  handlers.failed = guard_.guarded([this, generation] {
    if (generation_ != generation || !armed_) return;
    armed_ = false;
    poll();
    scheduleNext(interval);
  });
  armed_ = alarms_->arm(alarmQuiet, std::move(handlers));
  return armed_;
}

void LockScreenActivityMonitor::start() {
  if (isRunning()) return;
  ++generation_;
  detector_.reset();
  if (armAlarms()) return;
  // The first reading only sets the base: input from before the start is never reported.
  poll();
  scheduleNext(interval);
}

void LockScreenActivityMonitor::stop() {
  if (timer_) timer_->cancel();
  timer_.reset();
  if (armed_) alarms_->disarm();
  armed_ = false;
  ++generation_;
  detector_.reset();
}

}  // namespace quorvale
