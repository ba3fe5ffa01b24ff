#pragma once
// The batteries of wireless accessories (earbuds and their case, headphones, mice, keyboards,
// trackpads, controllers, speakers): the values views show, how a device's kind is recognised,
// and the reader that merges the system's accessory power sources, the battery levels of input
// devices and the names of connected audio devices into one sorted list.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/power/PowerSources.h"

namespace quorvale {

enum class AccessoryBatteryKind : std::uint8_t {
  airpods,
  airpodsPro,
  airpodsMax,
  earbuds,
  headphones,
  magicMouse,
  mouse,
  magicKeyboard,
  keyboard,
  magicTrackpad,
  gameController,
  speaker,
  other,
};

struct AccessoryBattery {
  struct Part {
    enum class Role : std::uint8_t { left = 0, right = 1, chargingCase = 2, main = 3 };
    // The percentage is kept within 0 to 100.
    Part(Role role, int percent, bool isCharging);
    Role role;
    int percent;
    bool isCharging;
    friend bool operator==(const Part&, const Part&) = default;
  };

  // Sorts the parts by role.
  AccessoryBattery(std::string id, std::string name, AccessoryBatteryKind kind, std::vector<Part> parts);

  std::string id;
  std::string name;
  AccessoryBatteryKind kind;
  std::vector<Part> parts;

  std::string symbol() const;
  std::vector<Part> buds() const;
  std::optional<Part> chargingCase() const;
  // The part that stands for the whole device: the lower bud, else the main part, else the first.
  std::optional<Part> primaryPart() const;
  friend bool operator==(const AccessoryBattery&, const AccessoryBattery&) = default;
};

std::optional<AccessoryBattery::Part::Role> accessoryPartRole(int raw);
std::optional<std::string> label(AccessoryBattery::Part::Role role);

std::string_view rawValue(AccessoryBatteryKind kind);
std::optional<AccessoryBatteryKind> accessoryBatteryKind(std::string_view raw);
// From the device's name, else its category.
AccessoryBatteryKind accessoryBatteryKind(std::string_view name, const std::optional<std::string>& category,
                                          bool hasBuds);
std::string symbol(AccessoryBatteryKind kind);
std::string label(AccessoryBatteryKind kind);
std::string symbol(AccessoryBatteryKind kind, AccessoryBattery::Part::Role role);

// The system's facts behind the readings.
class AccessoryBatterySystem {
 public:
  virtual ~AccessoryBatterySystem() = default;
  // Accessory power sources; a source that could not be read is none.
  virtual std::vector<std::optional<PowerSource>> accessoryPowerSources() = 0;
  // Bluetooth devices that report a battery.
  virtual std::vector<BluetoothBattery> batteryServices() = 0;
  // Names of the audio devices reached over Bluetooth now.
  virtual std::set<std::string> bluetoothAudioNames() = 0;
  // Each change of accessory power sources, on the main thread; none without announcements.
  virtual std::optional<Subscription> observeChanges(std::function<void()> changed) = 0;
};

namespace AccessoryBatteryReader {

struct ListReading {
  using Part = PowerSource::Piece;
  std::string name;
  Part part = Part::single;
  int percent = 0;
  bool isCharging = false;
  std::optional<std::string> category;
  bool isBluetooth = false;
  friend bool operator==(const ListReading&, const ListReading&) = default;
};

struct RegistryReading {
  std::string name;
  std::optional<std::string> address;
  int percent = 0;
  friend bool operator==(const RegistryReading&, const RegistryReading&) = default;
};

std::vector<AccessoryBattery> read(AccessoryBatterySystem& system);
std::vector<ListReading> powerSources(AccessoryBatterySystem& system);
std::optional<ListReading> listReading(const PowerSource& source);
std::vector<RegistryReading> registry(AccessoryBatterySystem& system);
std::vector<AccessoryBattery> merge(const std::vector<ListReading>& list, const std::vector<RegistryReading>& registry,
                                    const std::set<std::string>& audioNames);

}  // namespace AccessoryBatteryReader

}  // namespace quorvale
