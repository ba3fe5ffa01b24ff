#pragma once
// The machine's power sources in one typed shape for every reader: what the kernel's power-supply
// class and UPower say of the computer's batteries and adapter, and of accessories' batteries.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvale {

// Which supply the machine runs on.
enum class PowerSupply : std::uint8_t { adapter, battery };

struct PowerSource {
  enum class Kind : std::uint8_t { internalBattery, accessory };
  // Which piece of a set of earbuds the source is.
  enum class Piece : std::uint8_t { single, left, right, chargingCase };

  Kind kind = Kind::internalBattery;
  // None when nothing says; an absent battery is listed with false.
  std::optional<bool> isPresent;
  // The accessory's model name.
  std::string name;
  // The charge as `currentCapacity` out of `maxCapacity` (a percentage when the maximum is 100).
  std::optional<std::int64_t> currentCapacity;
  std::optional<std::int64_t> maxCapacity;
  std::optional<bool> isCharging;
  std::optional<bool> isCharged;
  // The supply as the battery sees it.
  std::optional<PowerSupply> state;
  // Minutes until full or empty; negative while the system is still estimating.
  std::optional<std::int64_t> minutesToFull;
  std::optional<std::int64_t> minutesToEmpty;
  std::optional<Piece> piece;
  // The kind of device ("Mouse", "Keyboard", "Headset", ...).
  std::optional<std::string> category;
  bool isBluetooth = false;

  friend bool operator==(const PowerSource&, const PowerSource&) = default;
};

struct PowerSourcesSnapshot {
  // None when nothing says.
  std::optional<PowerSupply> providing;
  // In the system's order; a source that could not be read is none.
  std::vector<std::optional<PowerSource>> sources;
  // The connected adapter's power, when known.
  std::optional<std::int64_t> adapterWatts;
  friend bool operator==(const PowerSourcesSnapshot&, const PowerSourcesSnapshot&) = default;
};

// A Bluetooth device's own battery report.
struct BluetoothBattery {
  std::optional<std::int64_t> percent;
  // The computer's own keyboard or touchpad, which is not an accessory.
  bool isBuiltIn = false;
  std::optional<std::string> name;
  std::optional<std::string> address;
  friend bool operator==(const BluetoothBattery&, const BluetoothBattery&) = default;
};

}  // namespace quorvale
