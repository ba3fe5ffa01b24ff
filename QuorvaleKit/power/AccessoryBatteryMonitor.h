#pragma once
// Keeps the list of accessory batteries current while at least one consumer asks for it: reads
// at once, on each announced change and every minute unless the computer is not in use. The
// blocking read runs on its own queue; results are published on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/power/AccessoryBattery.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/RepeatingTimer.h"

namespace quorvale {

class AccessoryBatteryMonitor {
 public:
  static constexpr double interval = 60;

  // The loop and the activity monitor (on the same loop) must outlive the monitor.
  AccessoryBatteryMonitor(MainLoop& loop, QuorvaleActivity& activity, std::shared_ptr<AccessoryBatterySystem> system);
  ~AccessoryBatteryMonitor();
  AccessoryBatteryMonitor(const AccessoryBatteryMonitor&) = delete;
  AccessoryBatteryMonitor& operator=(const AccessoryBatteryMonitor&) = delete;

  // The process-wide monitor on the Qt main loop, the shared activity monitor and the system bus.
  static AccessoryBatteryMonitor& shared();

  const std::vector<AccessoryBattery>& devices() const { return devices_; }
  bool hasRead() const { return hasRead_; }
  bool isRunning() const { return isRunning_; }
  const std::optional<std::vector<AccessoryBattery>>& demo() const { return demo_; }
  void setDemo(std::optional<std::vector<AccessoryBattery>> demo);
  void demand(const std::string& key, bool on);
  // Runs after `devices`, `hasRead` or `isRunning` changed.
  Subscription observe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

 private:
  void start();
  void stop();
  void refresh();
  void applyResult(std::vector<AccessoryBattery> result);

  MainLoop& loop_;
  QuorvaleActivity& activity_;
  std::shared_ptr<AccessoryBatterySystem> system_;
  std::vector<AccessoryBattery> devices_;
  bool hasRead_ = false;
  bool isRunning_ = false;
  std::optional<std::vector<AccessoryBattery>> demo_;
  std::set<std::string> demands_;
  std::unique_ptr<RepeatingTimer> timer_;
  std::optional<Subscription> changes_;
  bool reading_ = false;
  bool readAgain_ = false;
  std::int64_t generation_ = 0;
  ObserverList<> observers_;
  LifetimeGuard guard_;
  // Last, so it is joined before the guard and the system go.
  Worker queue_;
};

}  // namespace quorvale
