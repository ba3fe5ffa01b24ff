#pragma once
// The computer's power facts on Linux: batteries and adapters from /sys/class/power_supply,
// low power mode from the power-profiles service, and change announcements from UPower and
// that service on the system bus (none without a bus).

#include <QDBusConnection>
#include <filesystem>

#include "QuorvaleKit/power/MacBattery.h"

namespace quorvale {

class LinuxPowerPlatform final : public MacPowerPlatform {
 public:
  LinuxPowerPlatform();
  LinuxPowerPlatform(std::filesystem::path powerSupplyClass, QDBusConnection bus);

  std::optional<PowerSourcesSnapshot> powerSources() override;
  bool isLowPowerModeEnabled() override;
  std::optional<Subscription> observePowerSources(std::function<void()> changed) override;
  std::optional<Subscription> observePowerState(std::function<void()> changed) override;

  // The power supplies under the folder in the shape of the battery readers; none when the folder
  // cannot be read.
  static std::optional<PowerSourcesSnapshot> snapshot(const std::filesystem::path& powerSupplyClass);

 private:
  std::filesystem::path powerSupplyClass_;
  QDBusConnection bus_;
};

}  // namespace quorvale
