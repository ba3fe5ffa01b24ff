#include "QuorvaleKit/power/linux/LinuxPowerPlatform.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/power/SysfsText.h"
#include "QuorvaleKit/system/linux/SystemBus.h"

namespace quorvale {

namespace fs = std::filesystem;

namespace {

constexpr auto kUPower = "org.freedesktop.UPower";
constexpr auto kProperties = "org.freedesktop.DBus.Properties";

struct ProfilesService {
  const char* service;
  const char* path;
  const char* interface;
};
// Newer releases moved the service under UPower's name; the older one is still common.
constexpr ProfilesService kProfiles[] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
     "org.freedesktop.UPower.PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"},
};

std::optional<double> number(const fs::path& folder, const char* name) {
  const auto v = sysfs::readSigned(folder / name);
  if (!v) return std::nullopt;
  return static_cast<double>(*v);
}

// Minutes from an amount over a rate (µWh over µW, or µAh over µA); -1 when unknown.
std::int64_t minutesFor(std::optional<double> amount, std::optional<double> rate) {
  if (!amount || !rate || *rate <= 0 || *amount < 0) return -1;
  return std::llround(*amount / *rate * 60.0);
}

}  // namespace

LinuxPowerPlatform::LinuxPowerPlatform()
    : LinuxPowerPlatform("/sys/class/power_supply", QDBusConnection::systemBus()) {}

LinuxPowerPlatform::LinuxPowerPlatform(fs::path powerSupplyClass, QDBusConnection bus)
    : powerSupplyClass_(std::move(powerSupplyClass)), bus_(std::move(bus)) {}

std::optional<PowerSourcesSnapshot> LinuxPowerPlatform::snapshot(const fs::path& powerSupplyClass) {
  std::error_code ec;
  fs::directory_iterator it(powerSupplyClass, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> supplies;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    supplies.push_back(it->path());
  }
  std::sort(supplies.begin(), supplies.end());

  PowerSourcesSnapshot snap;
  bool adapterOnline = false;
  bool batteryOnAdapter = false;
  bool anyBattery = false;
  std::optional<std::int64_t> watts;
  std::vector<std::pair<PowerSourceDescription, std::string>> batteries;  // description, status
  for (const auto& folder : supplies) {
    const auto type = sysfs::readLine(folder / "type").value_or("");
    if (type == "Battery") {
      // Batteries of attached devices (mice, headsets) are accessories, not the computer's own.
      if (sysfs::readLine(folder / "scope") == "Device") continue;
      PowerSourceDescription d{{"Type", std::string("InternalBattery")}};
      if (auto present = sysfs::readSigned(folder / "present")) d["Is Present"] = *present != 0;
      if (auto capacity = sysfs::readSigned(folder / "capacity")) {
        d["Current Capacity"] = *capacity;
        d["Max Capacity"] = std::int64_t{100};
      } else if (auto now = sysfs::readSigned(folder / "energy_now"), full = sysfs::readSigned(folder / "energy_full");
                 now && full) {
        d["Current Capacity"] = *now;
        d["Max Capacity"] = *full;
      } else if (auto cnow = sysfs::readSigned(folder / "charge_now"),
                 cfull = sysfs::readSigned(folder / "charge_full");
                 cnow && cfull) {
        d["Current Capacity"] = *cnow;
        d["Max Capacity"] = *cfull;
      }
      const auto status = sysfs::readLine(folder / "status").value_or("Unknown");
      d["Is Charging"] = status == "Charging";
      if (status == "Full") d["Is Charged"] = true;
      const bool energy = fs::exists(folder / "energy_now");
      const auto amountNow = number(folder, energy ? "energy_now" : "charge_now");
      const auto amountFull = number(folder, energy ? "energy_full" : "charge_full");
      const auto rate = number(folder, energy ? "power_now" : "current_now");
      if (status == "Charging") {
        if (auto seconds = sysfs::readSigned(folder / "time_to_full_now")) {
          d["Time to Full Charge"] = *seconds / 60;
        } else {
          const auto missing = amountNow && amountFull ? std::optional(*amountFull - *amountNow) : std::nullopt;
          d["Time to Full Charge"] = minutesFor(missing, rate);
        }
      } else if (status == "Discharging") {
        if (auto seconds = sysfs::readSigned(folder / "time_to_empty_now")) {
          d["Time to Empty"] = *seconds / 60;
        } else {
          d["Time to Empty"] = minutesFor(amountNow, rate);
        }
      }
      anyBattery = true;
      if (status == "Charging" || status == "Full" || status == "Not charging") batteryOnAdapter = true;
      batteries.emplace_back(std::move(d), status);
    } else if (!type.empty()) {
      // Mains, USB and the other adapter kinds.
      if (sysfs::readSigned(folder / "online").value_or(0) != 1) continue;
      adapterOnline = true;
      const auto volts = number(folder, "voltage_max");
      const auto amps = number(folder, "current_max");
      if (volts && amps && *volts > 0 && *amps > 0) watts = std::llround(*volts * *amps / 1e12);
    }
  }
  const bool onAdapter = adapterOnline || batteryOnAdapter;
  if (adapterOnline || anyBattery) snap.providingType = onAdapter ? "AC Power" : "Battery Power";
  for (auto& [d, status] : batteries) {
    d["Power Source State"] = std::string(onAdapter ? "AC Power" : "Battery Power");
    snap.sources.emplace_back(std::move(d));
  }
  if (watts) snap.adapterDetails = PowerSourceDescription{{"Watts", *watts}};
  return snap;
}

std::optional<PowerSourcesSnapshot> LinuxPowerPlatform::powerSources() { return snapshot(powerSupplyClass_); }

bool LinuxPowerPlatform::isLowPowerModeEnabled() {
  if (!bus_.isConnected()) return false;
  for (const auto& p : kProfiles) {
    auto call = QDBusMessage::createMethodCall(p.service, p.path, kProperties, QStringLiteral("Get"));
    call << QString::fromLatin1(p.interface) << QStringLiteral("ActiveProfile");
    const QDBusReply<QDBusVariant> reply = bus_.call(call, QDBus::Block, 500);
    if (reply.isValid()) return reply.value().variant().toString() == QLatin1String("power-saver");
  }
  return false;
}

std::optional<Subscription> LinuxPowerPlatform::observePowerSources(std::function<void()> changed) {
  return systembus::watch(
      bus_,
      {{kUPower, QString(), kProperties, QStringLiteral("PropertiesChanged")},
       {kUPower, QStringLiteral("/org/freedesktop/UPower"), kUPower, QStringLiteral("DeviceAdded")},
       {kUPower, QStringLiteral("/org/freedesktop/UPower"), kUPower, QStringLiteral("DeviceRemoved")}},
      std::move(changed));
}

std::optional<Subscription> LinuxPowerPlatform::observePowerState(std::function<void()> changed) {
  std::vector<systembus::SignalMatch> matches;
  for (const auto& p : kProfiles)
    matches.push_back({p.service, p.path, kProperties, QStringLiteral("PropertiesChanged")});
  return systembus::watch(bus_, matches, std::move(changed));
}

}  // namespace quorvale
