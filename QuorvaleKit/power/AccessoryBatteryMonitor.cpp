#include "QuorvaleKit/power/AccessoryBatteryMonitor.h"

#include "QuorvaleKit/power/linux/LinuxAccessoryBatterySystem.h"
#include "QuorvaleKit/system/Activity.h"

namespace quorvale {

AccessoryBatteryMonitor::AccessoryBatteryMonitor(MainLoop& loop, QuorvaleActivity& activity,
                                                 std::shared_ptr<AccessoryBatterySystem> system)
    : system_(std::move(system)),
      service_(loop, activity, "kit.acc-battery",
               DemandService<Reading>::Steps{
                   .plan = [this](const Wanted&) -> DemandService<Reading>::ReadStep {
                     if (demo_) return {};
                     return [system = system_] { return Reading{AccessoryBatteryReader::read(*system), true}; };
                   },
                   .next = [](const Reading&, const Wanted&) { return interval; },
                   .running = [this](bool on) { running(on); },
               }) {
  valueWatch_ = service_.observe([this](const Reading&) { observers_.notify(); });
}

AccessoryBatteryMonitor::~AccessoryBatteryMonitor() { changes_.reset(); }

AccessoryBatteryMonitor& AccessoryBatteryMonitor::shared() {
  static QtMainLoop loop;
  static AccessoryBatteryMonitor monitor(loop, QuorvaleActivity::shared(),
                                         std::make_shared<LinuxAccessoryBatterySystem>());
  return monitor;
}

void AccessoryBatteryMonitor::running(bool on) {
  if (on) {
    changes_ = system_->observeChanges(guard_.guarded([this] { service_.sourceChanged(); }));
  } else {
    changes_.reset();
  }
  observers_.notify();
}

void AccessoryBatteryMonitor::setDemo(std::optional<std::vector<AccessoryBattery>> demo) {
  demo_ = std::move(demo);
  service_.dropRead();
  if (demo_) {
    service_.publish(Reading{*demo_, true});
    return;
  }
  service_.publish(Reading{});
  if (isRunning()) service_.readNow();
}

}  // namespace quorvale
