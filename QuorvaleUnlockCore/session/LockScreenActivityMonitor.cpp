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

LockScreenActivityMonitor::~LockScreenActivityMonitor() {
  if (timer_) timer_->cancel();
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

void LockScreenActivityMonitor::start() {
  if (timer_) return;
  ++generation_;
  detector_.reset();
  // The first reading only sets the base: input from before the start is never reported.
  poll();
  scheduleNext(interval);
}

void LockScreenActivityMonitor::stop() {
  if (timer_) timer_->cancel();
  timer_.reset();
  ++generation_;
  detector_.reset();
}

}  // namespace quorvale
