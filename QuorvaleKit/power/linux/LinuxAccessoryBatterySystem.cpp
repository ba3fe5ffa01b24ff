#include "QuorvaleKit/power/linux/LinuxAccessoryBatterySystem.h"

#include <cmath>

#include "QuorvaleKit/system/linux/SystemBus.h"

namespace quorvale {

namespace {

constexpr auto kBlueZ = "org.bluez";
constexpr auto kBlueZDevice = "org.bluez.Device1";
constexpr auto kBlueZBattery = "org.bluez.Battery1";

// UPower's device types that are the computer's own supplies, never accessories.
constexpr unsigned kLinePower = 1;

std::optional<std::string> categoryOf(unsigned type) {
  switch (type) {
    case 5:
      return "Mouse";
    case 6:
      return "Keyboard";
    case 12:
      return "GameController";
    case 14:
      return "Trackpad";
    case 17:
      return "Headset";
    case 18:
      return "Speaker";
    case 19:
      return "Headphones";
    default:
      return std::nullopt;
  }
}

std::string text(const QVariant& v) { return v.toString().toStdString(); }

}  // namespace

LinuxAccessoryBatterySystem::LinuxAccessoryBatterySystem()
    : LinuxAccessoryBatterySystem(QDBusConnection::systemBus()) {}

LinuxAccessoryBatterySystem::LinuxAccessoryBatterySystem(QDBusConnection bus) : bus_(std::move(bus)) {}

std::optional<PowerSource> LinuxAccessoryBatterySystem::describeUPowerDevice(const QVariantMap& p) {
  const unsigned type = p.value(QStringLiteral("Type")).toUInt();
  if (p.value(QStringLiteral("PowerSupply")).toBool() || type == kLinePower) return std::nullopt;
  PowerSource d;
  d.kind = PowerSource::Kind::accessory;
  if (p.contains(QStringLiteral("IsPresent"))) d.isPresent = p.value(QStringLiteral("IsPresent")).toBool();
  d.name = p.value(QStringLiteral("Model")).toString().trimmed().toStdString();
  if (p.contains(QStringLiteral("Percentage"))) {
    const double percent = p.value(QStringLiteral("Percentage")).toDouble();
    if (std::isfinite(percent)) d.currentCapacity = static_cast<std::int64_t>(std::llround(percent));
    d.maxCapacity = 100;
  }
  // 1 charging, 5 pending charge
  const unsigned state = p.value(QStringLiteral("State")).toUInt();
  d.isCharging = state == 1;
  d.category = categoryOf(type);
  const auto nativePath = p.value(QStringLiteral("NativePath")).toString();
  d.isBluetooth = nativePath.contains(QLatin1String("bluez")) || nativePath.startsWith(QLatin1String("/org/bluez"));
  return d;
}

std::vector<std::optional<PowerSource>> LinuxAccessoryBatterySystem::accessoryPowerSources() {
  std::vector<std::optional<PowerSource>> sources;
  for (const auto& path : systembus::objectPaths(bus_, systembus::upower, systembus::upowerPath, systembus::upower,
                                                 QStringLiteral("EnumerateDevices"))) {
    const auto properties = systembus::getAll(bus_, systembus::upower, path, systembus::upowerDevice);
    if (!properties) {
      sources.emplace_back(std::nullopt);
      continue;
    }
    if (auto d = describeUPowerDevice(*properties)) sources.emplace_back(std::move(*d));
  }
  return sources;
}

std::vector<BluetoothBattery> LinuxAccessoryBatterySystem::batteryServices() {
  std::vector<BluetoothBattery> services;
  const auto objects = systembus::managedObjects(bus_, kBlueZ);
  if (!objects) return services;
  for (const auto& [path, interfaces] : *objects) {
    const auto battery = interfaces.find(kBlueZBattery);
    const auto device = interfaces.find(kBlueZDevice);
    if (battery == interfaces.end() || device == interfaces.end()) continue;
    BluetoothBattery d;
    const QVariant percent = battery->second.value(QStringLiteral("Percentage"));
    if (percent.isValid()) d.percent = percent.toInt();
    const QVariant alias = device->second.value(QStringLiteral("Alias"));
    const QVariant name = alias.isValid() ? alias : device->second.value(QStringLiteral("Name"));
    if (name.isValid()) d.name = text(name);
    const QVariant address = device->second.value(QStringLiteral("Address"));
    if (address.isValid()) d.address = text(address);
    services.push_back(std::move(d));
  }
  return services;
}

std::set<std::string> LinuxAccessoryBatterySystem::bluetoothAudioNames() {
  std::set<std::string> names;
  const auto objects = systembus::managedObjects(bus_, kBlueZ);
  if (!objects) return names;
  for (const auto& [path, interfaces] : *objects) {
    const auto device = interfaces.find(kBlueZDevice);
    if (device == interfaces.end()) continue;
    const auto& p = device->second;
    if (!p.value(QStringLiteral("Connected")).toBool()) continue;
    if (!p.value(QStringLiteral("Icon")).toString().startsWith(QLatin1String("audio-"))) continue;
    const QVariant alias = p.value(QStringLiteral("Alias"));
    const std::string name = text(alias.isValid() ? alias : p.value(QStringLiteral("Name")));
    if (!name.empty()) names.insert(name);
  }
  return names;
}

std::optional<Subscription> LinuxAccessoryBatterySystem::observeChanges(std::function<void()> changed) {
  const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
  const QString objectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
  return systembus::watch(
      bus_,
      {{systembus::upower, QString(), properties, QStringLiteral("PropertiesChanged")},
       {systembus::upower, systembus::upowerPath, systembus::upower, QStringLiteral("DeviceAdded")},
       {systembus::upower, systembus::upowerPath, systembus::upower, QStringLiteral("DeviceRemoved")},
       {kBlueZ, QString(), properties, QStringLiteral("PropertiesChanged")},
       {kBlueZ, QStringLiteral("/"), objectManager, QStringLiteral("InterfacesAdded")},
       {kBlueZ, QStringLiteral("/"), objectManager, QStringLiteral("InterfacesRemoved")}},
      std::move(changed));
}

}  // namespace quorvale
