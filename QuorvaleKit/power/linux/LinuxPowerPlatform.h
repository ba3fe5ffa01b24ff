#pragma once
// The computer's power facts on Linux: batteries and adapters from /sys/class/power_supply,
// low power mode from the power-profiles service, and change announcements from UPower and
// that service on the system bus (none without a bus). The power-profiles service is never waited
// for on the main thread: there the last known mode is answered and the service asked in the
// background, and a change of the mode is announced to the power-state observers.

#include <QDBusConnection>
#include <filesystem>
#include <memory>

#include "QuorvaleKit/power/MacBattery.h"

namespace quorvale {

class LinuxPowerPlatform final : public MacPowerPlatform {
 public:
  LinuxPowerPlatform();
  LinuxPowerPlatform(std::filesystem::path powerSupplyClass, QDBusConnection bus);

  std::optional<PowerSourcesSnapshot> powerSources() override;
  // Asked and waited for off the main thread; on it, the last known mode (off until the first
  // answer), with a power-state announcement when the answer differs.
  bool isLowPowerModeEnabled() override;
  std::optional<Subscription> observePowerSources(std::function<void()> changed) override;
  std::optional<Subscription> observePowerState(std::function<void()> changed) override;

  // The power supplies under the folder in the shape of the battery readers; none when the folder
  // cannot be read.
  static std::optional<PowerSourcesSnapshot> snapshot(const std::filesystem::path& powerSupplyClass);

 private:
  struct LowPower;
  std::filesystem::path powerSupplyClass_;
  QDBusConnection bus_;
  std::shared_ptr<LowPower> lowPower_;
};

}  // namespace quorvale
