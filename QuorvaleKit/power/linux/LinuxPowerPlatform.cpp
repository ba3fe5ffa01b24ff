#include "QuorvaleKit/power/linux/LinuxPowerPlatform.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/power/SysfsText.h"
#include "QuorvaleKit/system/linux/DBusCall.h"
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

// One battery's facts. Amounts are energy (µWh, power in µW) where the battery gives them or its
// voltage converts its charge; else charge (µAh, current in µA).
struct BatteryReading {
  std::string status;
  std::optional<double> capacity;  // percent, as the kernel works it out
  bool energy = true;
  std::optional<double> now, full, rate;
  std::optional<std::int64_t> secondsToFull, secondsToEmpty;
};

BatteryReading readBattery(const fs::path& folder, std::string status) {
  BatteryReading b;
  b.status = std::move(status);
  b.capacity = number(folder, "capacity");
  if (fs::exists(folder / "energy_now")) {
    b.now = number(folder, "energy_now");
    b.full = number(folder, "energy_full");
    b.rate = number(folder, "power_now");
  } else {
    b.now = number(folder, "charge_now");
    b.full = number(folder, "charge_full");
    b.rate = number(folder, "current_now");
    auto volts = number(folder, "voltage_min_design");
    if (!volts || *volts <= 0) volts = number(folder, "voltage_now");
    if (volts && *volts > 0) {
      const auto toEnergy = [&](std::optional<double>& v) {
        if (v) v = *v * *volts / 1e6;
      };
      toEnergy(b.now);
      toEnergy(b.full);
      toEnergy(b.rate);
    } else {
      b.energy = false;
    }
  }
  // Some drivers sign the rate by direction.
  if (b.rate) b.rate = std::fabs(*b.rate);
  b.secondsToFull = sysfs::readSigned(folder / "time_to_full_now");
  b.secondsToEmpty = sysfs::readSigned(folder / "time_to_empty_now");
  return b;
}

// The computer's batteries as one: a laptop with two drains them in turn, and its owner asks how much
// is left in all of them.
PowerSourceDescription combined(const std::vector<BatteryReading>& batteries) {
  PowerSourceDescription d{{"Type", std::string("InternalBattery")}, {"Is Present", true}};
  const auto all = [&](auto pred) { return std::ranges::all_of(batteries, pred); };
  const auto any = [&](auto pred) { return std::ranges::any_of(batteries, pred); };
  const bool oneUnit = all([&](const BatteryReading& b) { return b.energy == batteries.front().energy; });
  const bool amounts = oneUnit && all([](const BatteryReading& b) { return b.now && b.full; });
  double now = 0, full = 0, missing = 0;
  for (const auto& b : batteries) {
    if (!amounts) break;
    now += *b.now;
    full += *b.full;
    missing += *b.full - *b.now;
  }
  if (all([](const BatteryReading& b) { return b.capacity.has_value(); })) {
    // The kernel's own percentages, each weighed by its battery's size where the sizes are known.
    double share = 0;
    for (const auto& b : batteries)
      share += amounts && full > 0 ? *b.capacity * *b.full / full : *b.capacity / static_cast<double>(batteries.size());
    d["Current Capacity"] = static_cast<std::int64_t>(std::llround(share));
    d["Max Capacity"] = std::int64_t{100};
  } else if (amounts) {
    d["Current Capacity"] = static_cast<std::int64_t>(std::llround(now));
    d["Max Capacity"] = static_cast<std::int64_t>(std::llround(full));
  }

  const auto is = [](const char* status) { return [status](const BatteryReading& b) { return b.status == status; }; };
  std::string status = batteries.front().status;
  if (any(is("Charging"))) {
    status = "Charging";
  } else if (any(is("Discharging"))) {
    status = "Discharging";
  } else if (all(is("Full"))) {
    status = "Full";
  } else if (any(is("Not charging"))) {
    status = "Not charging";
  }
  d["Is Charging"] = status == "Charging";
  if (status == "Full") d["Is Charged"] = true;

  // The rate of the batteries moving the way the whole does; an idle one adds nothing.
  std::optional<double> rate;
  if (oneUnit && (status == "Charging" || status == "Discharging")) {
    rate = 0.0;
    for (const auto& b : batteries) {
      if (b.status != status) continue;
      if (!b.rate) {
        rate.reset();
        break;
      }
      *rate += *b.rate;
    }
  }
  const BatteryReading* only = batteries.size() == 1 ? &batteries.front() : nullptr;
  if (status == "Charging") {
    if (only && only->secondsToFull) {
      d["Time to Full Charge"] = *only->secondsToFull / 60;
    } else {
      d["Time to Full Charge"] = minutesFor(amounts ? std::optional(missing) : std::nullopt, rate);
    }
  } else if (status == "Discharging") {
    if (only && only->secondsToEmpty) {
      d["Time to Empty"] = *only->secondsToEmpty / 60;
    } else {
      d["Time to Empty"] = minutesFor(amounts ? std::optional(now) : std::nullopt, rate);
    }
  }
  return d;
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
  bool anyAbsent = false;
  std::optional<std::int64_t> watts;
  std::vector<BatteryReading> batteries;
  for (const auto& folder : supplies) {
    const auto type = sysfs::readLine(folder / "type").value_or("");
    if (type == "Battery") {
      // Batteries of attached devices (mice, headsets) are accessories, not the computer's own.
      if (sysfs::readLine(folder / "scope") == "Device") continue;
      anyBattery = true;
      const auto status = sysfs::readLine(folder / "status").value_or("Unknown");
      if (status == "Charging" || status == "Full" || status == "Not charging") batteryOnAdapter = true;
      if (sysfs::readSigned(folder / "present").value_or(1) == 0) {
        anyAbsent = true;
        continue;
      }
      batteries.push_back(readBattery(folder, status));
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
  if (!batteries.empty()) {
    auto d = combined(batteries);
    d["Power Source State"] = std::string(onAdapter ? "AC Power" : "Battery Power");
    snap.sources.emplace_back(std::move(d));
  } else if (anyAbsent) {
    snap.sources.emplace_back(PowerSourceDescription{{"Type", std::string("InternalBattery")}, {"Is Present", false}});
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
    const QDBusReply<QDBusVariant> reply = dbus::callBlocking(bus_, call, 500);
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
