#include "QuorvaleKit/power/linux/LinuxPowerPlatform.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/system/linux/DBusCall.h"
#include "QuorvaleKit/system/linux/SysfsText.h"
#include "QuorvaleKit/system/linux/SystemBus.h"

namespace quorvale {

namespace fs = std::filesystem;

namespace {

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
PowerSource combined(const std::vector<BatteryReading>& batteries) {
  PowerSource d;
  d.kind = PowerSource::Kind::internalBattery;
  d.isPresent = true;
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
    d.currentCapacity = std::llround(share);
    d.maxCapacity = 100;
  } else if (amounts) {
    d.currentCapacity = std::llround(now);
    d.maxCapacity = std::llround(full);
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
  d.isCharging = status == "Charging";
  if (status == "Full") d.isCharged = true;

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
      d.minutesToFull = *only->secondsToFull / 60;
    } else {
      d.minutesToFull = minutesFor(amounts ? std::optional(missing) : std::nullopt, rate);
    }
  } else if (status == "Discharging") {
    if (only && only->secondsToEmpty) {
      d.minutesToEmpty = *only->secondsToEmpty / 60;
    } else {
      d.minutesToEmpty = minutesFor(amounts ? std::optional(now) : std::nullopt, rate);
    }
  }
  return d;
}

QDBusMessage activeProfileCall(const ProfilesService& p) {
  auto call = QDBusMessage::createMethodCall(p.service, p.path, kProperties, QStringLiteral("Get"));
  call << QString::fromLatin1(p.interface) << QStringLiteral("ActiveProfile");
  return call;
}

// The mode in an answer to activeProfileCall; none when the service did not answer.
std::optional<bool> powerSaverIn(const QDBusMessage& reply) {
  const QDBusReply<QDBusVariant> value(reply);
  if (!value.isValid()) return std::nullopt;
  return value.value().variant().toString() == QLatin1String("power-saver");
}

constexpr int kProfileTimeoutMs = 500;

}  // namespace

// The main thread's view of the power-profiles service.
struct LinuxPowerPlatform::LowPower {
  bool enabled = false;
  bool asking = false;
  ObserverList<> changed;

  // Asks each service in turn without waiting; the first answer is the mode.
  static void ask(const std::shared_ptr<LowPower>& self, QDBusConnection bus, std::size_t service = 0) {
    if (service >= std::size(kProfiles)) {
      self->settle(false);
      return;
    }
    self->asking = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(activeProfileCall(kProfiles[service]), kProfileTimeoutMs),
                                                QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [weak = std::weak_ptr<LowPower>(self), bus, service](QDBusPendingCallWatcher* w) {
                       w->deleteLater();
                       const auto self = weak.lock();
                       if (!self) return;
                       if (const auto saver = powerSaverIn(w->reply())) {
                         self->settle(*saver);
                       } else {
                         ask(self, bus, service + 1);
                       }
                     });
  }

  void settle(bool saver) {
    asking = false;
    const bool changes = saver != enabled;
    enabled = saver;
    if (changes) changed.notify();
  }
};

LinuxPowerPlatform::LinuxPowerPlatform()
    : LinuxPowerPlatform("/sys/class/power_supply", QDBusConnection::systemBus()) {}

LinuxPowerPlatform::LinuxPowerPlatform(fs::path powerSupplyClass, QDBusConnection bus)
    : powerSupplyClass_(std::move(powerSupplyClass)), bus_(std::move(bus)), lowPower_(std::make_shared<LowPower>()) {}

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
  const auto supply = onAdapter ? PowerSupply::adapter : PowerSupply::battery;
  if (adapterOnline || anyBattery) snap.providing = supply;
  if (!batteries.empty()) {
    auto d = combined(batteries);
    d.state = supply;
    snap.sources.emplace_back(std::move(d));
  } else if (anyAbsent) {
    PowerSource absent;
    absent.isPresent = false;
    snap.sources.emplace_back(absent);
  }
  snap.adapterWatts = watts;
  return snap;
}

std::optional<PowerSourcesSnapshot> LinuxPowerPlatform::powerSources() { return snapshot(powerSupplyClass_); }

bool LinuxPowerPlatform::isLowPowerModeEnabled() {
  if (!bus_.isConnected()) return false;
  if (dbus::isMainThread()) {
    // Every announcement asks afresh; an answer that differs announces itself.
    if (!lowPower_->asking) LowPower::ask(lowPower_, bus_);
    return lowPower_->enabled;
  }
  for (const auto& p : kProfiles) {
    if (const auto saver = powerSaverIn(dbus::callBlocking(bus_, activeProfileCall(p), kProfileTimeoutMs)))
      return *saver;
  }
  return false;
}

std::optional<Subscription> LinuxPowerPlatform::observePowerSources(std::function<void()> changed) {
  return systembus::watch(
      bus_,
      {{systembus::upower, QString(), kProperties, QStringLiteral("PropertiesChanged")},
       {systembus::upower, systembus::upowerPath, systembus::upower, QStringLiteral("DeviceAdded")},
       {systembus::upower, systembus::upowerPath, systembus::upower, QStringLiteral("DeviceRemoved")}},
      std::move(changed));
}

std::optional<Subscription> LinuxPowerPlatform::observePowerState(std::function<void()> changed) {
  std::vector<systembus::SignalMatch> matches;
  for (const auto& p : kProfiles)
    matches.push_back({p.service, p.path, kProperties, QStringLiteral("PropertiesChanged")});
  auto announcements = systembus::watch(bus_, matches, changed);
  if (!announcements) return std::nullopt;
  auto answers = std::make_shared<Subscription>(lowPower_->changed.add(std::move(changed)));
  return Subscription([announcements = std::make_shared<Subscription>(std::move(*announcements)), answers] {
    announcements->cancel();
    answers->cancel();
  });
}

}  // namespace quorvale
