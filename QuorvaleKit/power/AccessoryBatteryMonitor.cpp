#include "QuorvaleKit/power/AccessoryBatteryMonitor.h"

#include "QuorvaleKit/power/linux/LinuxAccessoryBatterySystem.h"
#include "QuorvaleKit/system/Activity.h"

namespace quorvale {

AccessoryBatteryMonitor::AccessoryBatteryMonitor(MainLoop& loop, QuorvaleActivity& activity,
                                                 std::shared_ptr<AccessoryBatterySystem> system)
    : system_(std::move(system)),
      service_(loop, activity, "quorvale.acc-bat",
               {
                   .plan = [this](const Wanted&) -> DemandService<State>::ReadStep {
                     return [system = system_] { return AccessoryBatteryReader::read(*system); };
                   },
                   .next = [](const State&, const Wanted&) { return interval; },
                   .running = [this](bool on) { running(on); },
               }) {}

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
  service_.tellAgain();
}

}  // namespace quorvale
