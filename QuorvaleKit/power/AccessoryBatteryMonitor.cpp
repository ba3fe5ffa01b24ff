#include "QuorvaleKit/power/AccessoryBatteryMonitor.h"

#include "QuorvaleKit/power/linux/LinuxAccessoryBatterySystem.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

AccessoryBatteryMonitor::AccessoryBatteryMonitor(MainLoop& loop, QuorvaleActivity& activity,
                                                 std::shared_ptr<AccessoryBatterySystem> system)
    : system_(std::move(system)),
      service_(loop, activity, "kit.acc-battery",
               {
                   .plan = [this](const Wanted&) -> DemandService<State>::ReadStep {
                     return [system = system_] { return AccessoryBatteryReader::read(*system); };
                   },
                   .next = [](const State&, const Wanted&) { return interval; },
                   .running = [this](bool on) { running(on); },
               }) {}

AccessoryBatteryMonitor::~AccessoryBatteryMonitor() { changes_.reset(); }

AccessoryBatteryMonitor& AccessoryBatteryMonitor::shared() {
  return KitContext::required().service<AccessoryBatteryMonitor>([](KitContext& kit) {
    return std::make_unique<AccessoryBatteryMonitor>(kit.loop(), kit.activity(),
                                                     std::make_shared<LinuxAccessoryBatterySystem>());
  });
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
