#include <memory>

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/TimeChangeEvents.h"
#include "QuorvaleKit/system/linux/ClockChangeWatch.h"

namespace quorvale {

namespace {

class SystemTimeChangeEvents final : public TimeChangeEvents {
 public:
  explicit SystemTimeChangeEvents(QuorvaleActivity& monitor)
      : watch_(linuxClockChangeKernel(), [clock = clock_] { clock->notify(); }) {
    woken_ = monitor.onEnd(ActivityPause::asleep, [wake = wake_] { wake->notify(); });
  }
  Subscription observeWake(std::function<void()> handler) override { return wake_->add(std::move(handler)); }
  Subscription observeClockChange(std::function<void()> handler) override { return clock_->add(std::move(handler)); }

 private:
  std::shared_ptr<ObserverList<>> wake_ = std::make_shared<ObserverList<>>();
  std::shared_ptr<ObserverList<>> clock_ = std::make_shared<ObserverList<>>();
  ClockChangeWatch watch_;
  Subscription woken_;
};

}  // namespace

std::shared_ptr<TimeChangeEvents> systemTimeChangeEvents(QuorvaleActivity* monitor) {
  return std::make_shared<SystemTimeChangeEvents>(monitor ? *monitor : QuorvaleActivity::shared());
}

}  // namespace quorvale
