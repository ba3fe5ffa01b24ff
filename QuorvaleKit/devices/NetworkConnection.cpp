#include "QuorvaleKit/devices/NetworkConnection.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "QuorvaleKit/devices/ReaderText.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"
#include "QuorvaleKit/system/linux/DBusCall.h"
#include "QuorvaleKit/system/linux/NetworkPath.h"
#include "QuorvaleKit/system/linux/SysfsText.h"
#include "QuorvaleKit/system/linux/SystemBus.h"

namespace quorvale {

using Medium = NetworkConnection::Medium;

namespace {

const QString kNetworkManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNetworkManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kTimeoutMs = 5000;

std::optional<QVariant> property(QDBusConnection& bus, const QString& path, const QString& interface,
                                 const QString& name) {
  auto message = QDBusMessage::createMethodCall(kNetworkManager, path, kProperties, QStringLiteral("Get"));
  message.setArguments({interface, name});
  const auto reply = dbus::callBlocking(bus, message, kTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return reply.arguments().first().value<QDBusVariant>().variant();
}

QString pathOf(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
    QDBusObjectPath path;
    value.value<QDBusArgument>() >> path;
    return path.path();
  }
  return value.value<QDBusObjectPath>().path();
}

QList<QDBusObjectPath> pathsOf(const QVariant& value) {
  QList<QDBusObjectPath> paths;
  if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
    value.value<QDBusArgument>() >> paths;
  } else {
    paths = value.value<QList<QDBusObjectPath>>();
  }
  return paths;
}

// A connection profile's type as NetworkManager names it.
std::optional<Medium> mediumOfConnectionType(const QString& type) {
  if (type == QLatin1String("802-11-wireless")) return Medium::wifi;
  if (type == QLatin1String("802-3-ethernet")) return Medium::wired;
  if (type == QLatin1String("gsm") || type == QLatin1String("cdma")) return Medium::cellular;
  return std::nullopt;
}

std::optional<Medium> mediumOfInterface(const std::filesystem::path& dir) {
  std::error_code error;
  if (std::filesystem::exists(dir / "wireless", error) || std::filesystem::exists(dir / "phy80211", error)) {
    return Medium::wifi;
  }
  std::istringstream uevent(sysfs::readText(dir / "uevent").value_or(std::string()));
  for (std::string line; std::getline(uevent, line);) {
    if (line == "DEVTYPE=wwan") return Medium::cellular;
  }
  // ARPHRD_ETHER with hardware behind it; bridges and virtual links have no device.
  if (sysfs::readWord(dir / "type") == "1" && std::filesystem::exists(dir / "device", error)) return Medium::wired;
  return std::nullopt;
}

}  // namespace

NetworkConnection NetworkConnection::make(bool isOnline, Medium medium, bool isExpensive, bool isConstrained) {
  return NetworkConnection{isOnline, isOnline ? medium : Medium::none, isExpensive, isConstrained};
}

std::optional<Medium> NetworkConnection::mediumFromRaw(std::string_view raw) {
  for (auto m : {Medium::none, Medium::wifi, Medium::wired, Medium::cellular, Medium::other}) {
    if (rawValue(m) == raw) return m;
  }
  return std::nullopt;
}

std::string_view NetworkConnection::rawValue(Medium medium) {
  switch (medium) {
    case Medium::none:
      return "none";
    case Medium::wifi:
      return "wifi";
    case Medium::wired:
      return "wired";
    case Medium::cellular:
      return "cellular";
    case Medium::other:
      return "other";
  }
  return "none";
}

Medium NetworkConnection::preferred(const std::function<bool(Medium)>& uses, const std::vector<Medium>& available) {
  constexpr Medium kOrder[] = {Medium::wifi, Medium::wired, Medium::cellular};
  for (auto m : kOrder) {
    if (uses(m)) return m;
  }
  for (auto m : kOrder) {
    if (std::find(available.begin(), available.end(), m) != available.end()) return m;
  }
  return Medium::other;
}

std::string_view NetworkConnection::title() const {
  if (!isOnline) return "Offline";
  if (isPersonalHotspot()) return "Personal Hotspot";
  switch (medium) {
    case Medium::none:
    case Medium::other:
      return "Online";
    case Medium::wifi:
      return "Wi-Fi";
    case Medium::wired:
      return "Ethernet";
    case Medium::cellular:
      return "Cellular";
  }
  return "Online";
}

std::string_view NetworkConnection::symbolName() const {
  if (!isOnline) return "network-offline";
  if (isPersonalHotspot()) return "network-wireless-hotspot";
  switch (medium) {
    case Medium::none:
    case Medium::other:
      return "network-idle";
    case Medium::wifi:
      return "network-wireless";
    case Medium::wired:
      return "network-wired";
    case Medium::cellular:
      return "network-cellular";
  }
  return "network-idle";
}

NetworkConnection NetworkPathFacts::connection() const {
  if (!satisfied) return NetworkConnection::offline();
  const auto medium = NetworkConnection::preferred([&](Medium m) { return used.contains(m); }, available);
  return NetworkConnection::make(true, medium, expensive, constrained);
}

std::optional<NetworkPathFacts> networkManagerPath(QDBusConnection& bus) {
  const QString manager = kNetworkManager;
  const auto state = property(bus, kNetworkManagerPath, manager, QStringLiteral("State"));
  if (!state) return std::nullopt;
  NetworkPathFacts facts;
  // 60 is connected to a site, 70 globally; below that there is no usable route.
  facts.satisfied = state->toUInt() >= 60;
  // 1 is metered, 3 guessed metered (a phone's hotspot).
  const auto metered = property(bus, kNetworkManagerPath, manager, QStringLiteral("Metered")).value_or(0).toUInt();
  facts.expensive = metered == 1 || metered == 3;
  auto typeOf = [&](const QString& path) -> std::optional<Medium> {
    if (path.isEmpty() || path == QLatin1String("/")) return std::nullopt;
    const auto type = property(bus, path, kActive, QStringLiteral("Type"));
    return type ? mediumOfConnectionType(type->toString()) : std::nullopt;
  };
  if (const auto primary = property(bus, kNetworkManagerPath, manager, QStringLiteral("PrimaryConnection"))) {
    if (const auto medium = typeOf(pathOf(*primary))) facts.used.insert(*medium);
  }
  if (const auto active = property(bus, kNetworkManagerPath, manager, QStringLiteral("ActiveConnections"))) {
    for (const auto& path : pathsOf(*active)) {
      if (const auto medium = typeOf(path.path())) facts.available.push_back(*medium);
    }
  }
  return facts;
}

NetworkPathFacts kernelNetworkPath(const KernelNetworkSources& sources) {
  NetworkPathFacts facts;
  const auto routed = defaultRouteInterfaces(sources.proc);
  facts.satisfied = !routed.empty();
  std::vector<std::pair<long, std::filesystem::path>> interfaces;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(sources.sysClassNet, error)) {
    const auto name = entry.path().filename().string();
    if (name == "lo") continue;
    long index = 0;
    try {
      index = std::stol(sysfs::readWord(entry.path() / "ifindex"));
    } catch (const std::exception&) {
    }
    interfaces.emplace_back(index, entry.path());
  }
  std::sort(interfaces.begin(), interfaces.end());
  for (const auto& [index, dir] : interfaces) {
    const auto medium = mediumOfInterface(dir);
    if (!medium) continue;
    const auto name = dir.filename().string();
    if (routed.contains(name)) facts.used.insert(*medium);
    if (sysfs::readWord(dir / "operstate") == "up") facts.available.push_back(*medium);
  }
  return facts;
}

std::pair<std::string, std::string> NetworkSpeedText::parts(double bytesPerSecond, const std::string& locale) {
  const double rate = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond : 0.0;
  double value = rate / 1000;
  std::string unit = "KB/s";
  if (value >= 999.5) {
    value /= 1000;
    unit = "MB/s";
    if (value >= 999.5) {
      value /= 1000;
      unit = "GB/s";
    }
  }
  if (value < 0.05) return {"0", unit};
  return {readertext::number(value, value < 99.95 ? 1 : 0, locale), unit};
}

std::string NetworkSpeedText::text(double bytesPerSecond, const std::string& locale) {
  const auto [number, unit] = parts(bytesPerSecond, locale);
  return number + " " + unit;
}

double NetworkGraphScale::top(const std::vector<std::vector<std::optional<double>>>& series) {
  double best = minimumTop;
  for (const auto& values : series) {
    for (const auto& v : values) {
      if (v && std::isfinite(*v)) best = std::max(best, *v);
    }
  }
  return best;
}

NetworkConnectionMonitor::Services NetworkConnectionMonitor::systemServices() {
  return busServices(QDBusConnection::systemBus());
}

NetworkConnectionMonitor::Services NetworkConnectionMonitor::busServices(QDBusConnection bus,
                                                                         KernelNetworkSources kernel) {
  Services s;
  s.read = [bus, kernel]() mutable {
    const bool managed = bus.interface() && bus.interface()->isServiceRegistered(kNetworkManager).value();
    std::optional<NetworkPathFacts> facts;
    if (managed) facts = networkManagerPath(bus);
    if (!facts) facts = kernelNetworkPath(kernel);
    return facts->connection();
  };
  s.watch = [bus](std::function<void()> changed) -> std::shared_ptr<void> {
    struct Watches {
      std::optional<Subscription> manager;
      std::unique_ptr<NetworkPath> routes;
      ~Watches() {
        if (routes) routes->cancel();
      }
    };
    auto watches = std::make_shared<Watches>();
    // NetworkManager's change signals, heard only from the owner of its name.
    watches->manager =
        systembus::watch(bus,
                         {{kNetworkManager, kNetworkManagerPath, kNetworkManager, QStringLiteral("StateChanged")},
                          {kNetworkManager, kNetworkManagerPath, kProperties, QStringLiteral("PropertiesChanged")}},
                         changed);
    // Route changes cover machines without NetworkManager and links it does not manage.
    watches->routes = makeSystemNetworkPath();
    watches->routes->start([changed](bool) { changed(); });
    return watches;
  };
  return s;
}

NetworkConnectionMonitor::NetworkConnectionMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services)
    : loop_(loop),
      services_(std::move(services)),
      service_(loop, activity, "kit.network",
               {
                   .plan = [this](const Wanted&) -> DemandService<State>::ReadStep {
                     return [read = services_.read]() -> State { return read(); };
                   },
                   .next = [](const State&, const Wanted&) { return kInterval; },
                   .running = [this](bool) { update(); },
               }) {}

NetworkConnectionMonitor::~NetworkConnectionMonitor() { watch_.reset(); }

NetworkConnectionMonitor& NetworkConnectionMonitor::shared() {
  return KitContext::required().service<NetworkConnectionMonitor>([](KitContext& kit) {
    return std::make_unique<NetworkConnectionMonitor>(kit.loop(), kit.activity(), systemServices());
  });
}

void NetworkConnectionMonitor::update() {
  if (service_.isRunning() && !service_.demo()) {
    if (watch_) return;
    auto onChange = guard_.guarded([this] { service_.sourceChanged(); });
    watch_ = services_.watch([&loop = loop_, onChange] { loop.post(onChange); });
    if (!watch_) watch_ = std::make_shared<int>(0);
  } else {
    watch_.reset();
  }
}

void NetworkConnectionMonitor::setDemo(std::optional<State> demo) {
  service_.setDemo(std::move(demo));
  update();
}

}  // namespace quorvale
