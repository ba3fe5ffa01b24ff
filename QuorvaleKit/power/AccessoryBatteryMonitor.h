#pragma once
// Keeps the list of accessory batteries current while at least one view holds a demand token: reads at
// once, on each announced change and every minute while the computer is in use. The blocking read runs on
// the service's worker; results are published on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/power/AccessoryBattery.h"
#include "QuorvaleKit/system/DemandService.h"

namespace quorvale {

class QuorvaleActivity;

class AccessoryBatteryMonitor {
 public:
  static constexpr double interval = 60;

  struct Reading {
    std::vector<AccessoryBattery> devices;
    bool hasRead = false;
    friend bool operator==(const Reading&, const Reading&) = default;
  };

  // The loop and the activity monitor (on the same loop) must outlive the monitor.
  AccessoryBatteryMonitor(MainLoop& loop, QuorvaleActivity& activity, std::shared_ptr<AccessoryBatterySystem> system);
  ~AccessoryBatteryMonitor();
  AccessoryBatteryMonitor(const AccessoryBatteryMonitor&) = delete;
  AccessoryBatteryMonitor& operator=(const AccessoryBatteryMonitor&) = delete;

  // The process-wide monitor on the Qt main loop, the shared activity monitor and the system bus.
  static AccessoryBatteryMonitor& shared();

  [[nodiscard]] DemandToken demand() { return service_.demand(); }
  const std::vector<AccessoryBattery>& devices() const { return service_.value().devices; }
  bool hasRead() const { return service_.value().hasRead; }
  bool isRunning() const { return service_.isRunning(); }
  const std::optional<std::vector<AccessoryBattery>>& demo() const { return demo_; }
  void setDemo(std::optional<std::vector<AccessoryBattery>> demo);
  // Runs after `devices`, `hasRead` or `isRunning` changed.
  Subscription observe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

 private:
  void running(bool on);

  std::shared_ptr<AccessoryBatterySystem> system_;
  std::optional<std::vector<AccessoryBattery>> demo_;
  std::optional<Subscription> changes_;
  ObserverList<> observers_;
  LifetimeGuard guard_;
  // Last, so its worker is joined before the system goes.
  DemandService<Reading> service_;
  Subscription valueWatch_;
};

}  // namespace quorvale
