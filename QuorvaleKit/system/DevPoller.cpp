#include "QuorvaleKit/system/DevPoller.h"

#include <algorithm>

#include "QuorvaleKit/system/Activity.h"

namespace quorvale {

namespace {
// A look up to a fifth of a period early is taken, so a timer deferred by its tolerance never skips one.
constexpr double kDueFraction = 0.8;
constexpr double kToleranceFraction = 0.2;
// A zero or negative interval must not turn the timer into a busy loop.
constexpr Duration kShortestPeriod = 0.1;
}  // namespace

void ManualDevActivity::pause(const std::string& reason) { reasons_.insert(reason); }

void ManualDevActivity::resume(const std::string& reason) {
  if (reasons_.erase(reason) == 0 || !reasons_.empty()) return;
  const auto handlers = wakeHandlers_;
  for (const auto& handler : handlers) handler();
}

bool SystemDevActivity::isPaused() const { return !activity_.isActive(); }

void SystemDevActivity::onWake(std::function<void()> handler) { activity_.onWake(std::move(handler)); }

DevActivity& sharedDevActivity() {
  static SystemDevActivity activity(QuorvaleActivity::shared());
  return activity;
}

DevPoller::DevPoller(MainLoop& loop, DevActivity& activity, std::function<void()> work, Duration interval)
    : loop_(loop), activity_(activity), interval_(interval), work_(std::move(work)) {
  activity_.onWake(guard_.guarded([this] { lookIfDue(); }));
}

DevPoller::~DevPoller() {
  if (timer_) timer_->cancel();
}

bool DevPoller::isDue() const { return !lastLook_ || loop_.now() - *lastLook_ >= kDueFraction * interval_; }

void DevPoller::lookNow() {
  lastLook_ = loop_.now();
  work_();
}

void DevPoller::lookIfDue() {
  if (keys_.empty() || activity_.isPaused()) return;
  // A last look in the future (the clock was set back) gives a negative age and no look.
  if (lastLook_ && loop_.now() - *lastLook_ < kDueFraction * interval_) return;
  lookNow();
}

void DevPoller::demand(const std::string& key, bool on) {
  const bool wasEmpty = keys_.empty();
  if (on) {
    keys_.insert(key);
  } else {
    keys_.erase(key);
  }
  if (wasEmpty == keys_.empty()) return;
  if (!keys_.empty()) lookIfDue();
  restartTimer();
}

void DevPoller::restartTimer() {
  if (timer_) timer_->cancel();
  timer_.reset();
  if (keys_.empty()) return;
  scheduleTick(loop_.now() + interval_);
}

void DevPoller::scheduleTick(TimePoint at) {
  timer_ = loop_.schedule(at, kToleranceFraction * interval_, guard_.guarded([this, at] {
    // Firings missed while the loop was held up are skipped, not made up.
    const Duration period = std::max(interval_, kShortestPeriod);
    TimePoint next = at + period;
    while (next <= loop_.now()) next += period;
    scheduleTick(next);
    if (!activity_.isPaused()) lookNow();
  }));
}

void DevPoller::setInterval(Duration interval) {
  if (interval == interval_) return;
  interval_ = interval;
  restartTimer();
}

}  // namespace quorvale
