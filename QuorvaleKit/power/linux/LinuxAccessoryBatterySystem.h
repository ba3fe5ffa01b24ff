#pragma once
// Accessory batteries on Linux: UPower's peripheral devices stand for the accessory power
// sources, BlueZ devices with a battery for the input devices that report one, and connected
// BlueZ audio devices for the Bluetooth audio names; changes come from UPower and BlueZ signals.

#include <QDBusConnection>

#include "QuorvaleKit/power/AccessoryBattery.h"

namespace quorvale {

class LinuxAccessoryBatterySystem final : public AccessoryBatterySystem {
 public:
  LinuxAccessoryBatterySystem();
  explicit LinuxAccessoryBatterySystem(QDBusConnection bus);

  std::vector<std::optional<PowerSource>> accessoryPowerSources() override;
  std::vector<BluetoothBattery> batteryServices() override;
  std::set<std::string> bluetoothAudioNames() override;
  std::optional<Subscription> observeChanges(std::function<void()> changed) override;

  // One UPower device's properties as an accessory power source; none for the computer's own
  // supplies.
  static std::optional<PowerSource> describeUPowerDevice(const QVariantMap& properties);

 private:
  QDBusConnection bus_;
};

}  // namespace quorvale
