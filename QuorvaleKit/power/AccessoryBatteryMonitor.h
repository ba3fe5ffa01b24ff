#pragma once
// Keeps the list of accessory batteries current while at least one view holds a demand token: reads at
// once, on each announced change and every minute while the computer is in use. The blocking read runs on
// the service's worker; results are published on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/power/AccessoryBattery.h"
#include "QuorvaleKit/system/DemandService.h"
#include "QuorvaleKit/system/PublishedState.h"

namespace quorvale {

class QuorvaleActivity;

class AccessoryBatteryMonitor : public PublishedState<AccessoryBatteryMonitor> {
 public:
  static constexpr double interval = 60;
  using State = std::vector<AccessoryBattery>;

  // The loop and the activity monitor (on the same loop) must outlive the monitor.
  AccessoryBatteryMonitor(MainLoop& loop, QuorvaleActivity& activity, std::shared_ptr<AccessoryBatterySystem> system);
  ~AccessoryBatteryMonitor();
  AccessoryBatteryMonitor(const AccessoryBatteryMonitor&) = delete;
  AccessoryBatteryMonitor& operator=(const AccessoryBatteryMonitor&) = delete;

  // The kit context's monitor (its loop and activity monitor) on the system bus; made on first ask.
  static AccessoryBatteryMonitor& shared();

  // Observers run after the state changed, the first read landed or `isRunning` changed. A demo stands in
  // at once; its end reads again while running.

  const std::vector<AccessoryBattery>& devices() const { return state(); }
  bool hasRead() const { return hasPublished(); }
  bool isRunning() const { return service_.isRunning(); }

 private:
  void running(bool on);

  std::shared_ptr<AccessoryBatterySystem> system_;
  std::optional<Subscription> changes_;
  LifetimeGuard guard_;
  friend PublishedState<AccessoryBatteryMonitor>;
  // Last, so its worker is joined before the system goes.
  DemandService<State> service_;
};

}  // namespace quorvale
