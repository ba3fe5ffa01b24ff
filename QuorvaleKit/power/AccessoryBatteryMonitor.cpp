#include "QuorvaleKit/power/AccessoryBatteryMonitor.h"

#include "QuorvaleKit/power/linux/LinuxAccessoryBatterySystem.h"

namespace quorvale {

AccessoryBatteryMonitor::AccessoryBatteryMonitor(MainLoop& loop, QuorvaleActivity& activity,
                                                 std::shared_ptr<AccessoryBatterySystem> system)
    : loop_(loop), activity_(activity), system_(std::move(system)), queue_("quorvale.acc-bat") {}

AccessoryBatteryMonitor::~AccessoryBatteryMonitor() {
  if (timer_) timer_->invalidate();
}

AccessoryBatteryMonitor& AccessoryBatteryMonitor::shared() {
  static QtMainLoop loop;
  static AccessoryBatteryMonitor monitor(loop, QuorvaleActivity::shared(),
                                         std::make_shared<LinuxAccessoryBatterySystem>());
  return monitor;
}

void AccessoryBatteryMonitor::demand(const std::string& key, bool on) {
  if (on) {
    demands_.insert(key);
  } else {
    demands_.erase(key);
  }
  if (demands_.empty()) {
    stop();
  } else {
    start();
  }
}

void AccessoryBatteryMonitor::start() {
  if (isRunning_) return;
  isRunning_ = true;
  observers_.notify();
  changes_ = system_->observeChanges(guard_.guarded([this] { refresh(); }));
  timer_ = std::make_unique<RepeatingTimer>(loop_, interval, 12.0, guard_.guarded([this] {
    QuorvaleActivity::tickUnlessPaused(activity_, [this] { refresh(); });
  }));
  refresh();
}

void AccessoryBatteryMonitor::stop() {
  if (!isRunning_) return;
  isRunning_ = false;
  ++generation_;
  changes_.reset();
  if (timer_) timer_->invalidate();
  timer_.reset();
  reading_ = false;
  readAgain_ = false;
  observers_.notify();
}

void AccessoryBatteryMonitor::refresh() {
  if (!isRunning_ || demo_) return;
  if (reading_) {
    readAgain_ = true;
    return;
  }
  reading_ = true;
  auto deliver = guard_.guarded([this, generation = generation_](std::vector<AccessoryBattery> result) {
    if (generation != generation_) return;
    applyResult(std::move(result));
  });
  queue_.post([system = system_, deliver, &loop = loop_] {
    auto result = AccessoryBatteryReader::read(*system);
    loop.post([deliver, result = std::move(result)]() mutable { deliver(std::move(result)); });
  });
}

void AccessoryBatteryMonitor::applyResult(std::vector<AccessoryBattery> result) {
  reading_ = false;
  bool changed = false;
  if (result != devices_) {
    devices_ = std::move(result);
    changed = true;
  }
  if (!hasRead_) {
    hasRead_ = true;
    changed = true;
  }
  if (changed) observers_.notify();
  if (readAgain_) {
    readAgain_ = false;
    refresh();
  }
}

void AccessoryBatteryMonitor::setDemo(std::optional<std::vector<AccessoryBattery>> demo) {
  demo_ = std::move(demo);
  ++generation_;
  reading_ = false;
  if (demo_) {
    devices_ = *demo_;
    hasRead_ = true;
    observers_.notify();
  } else {
    devices_.clear();
    hasRead_ = false;
    observers_.notify();
    if (isRunning_) refresh();
  }
}

}  // namespace quorvale
