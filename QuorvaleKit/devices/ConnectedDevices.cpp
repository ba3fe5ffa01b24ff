#include "QuorvaleKit/devices/ConnectedDevices.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QVariant>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <thread>

#include "QuorvaleKit/foundation/TextPieces.h"
#include "QuorvaleKit/foundation/TextUnits.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"
#include "QuorvaleKit/system/linux/SystemBus.h"

namespace quorvale {

namespace {

using Kind = ConnectedDeviceKind;
using Part = ConnectedDevice::Part;

bool contains(const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; }

bool sameName(std::string_view a, std::string_view b) { return textunits::asciiLower(a) == textunits::asciiLower(b); }

struct KindInfo {
  Kind kind;
  std::string_view raw;
  std::string_view title;
  std::string_view symbol;
  bool earbuds;
  bool peripheral;
};

constexpr std::array<KindInfo, 19> kKinds{{
    {Kind::airpods, "airpods", "Earbuds", "audio-headphones", true, false},
    {Kind::airpods3, "airpods3", "Earbuds", "audio-headphones", true, false},
    {Kind::airpods4, "airpods4", "Earbuds", "audio-headphones", true, false},
    {Kind::airpodsPro, "airpodsPro", "Earbuds", "audio-headphones", true, false},
    {Kind::airpodsMax, "airpodsMax", "Headphones", "audio-headphones", false, false},
    {Kind::powerbeatsPro, "powerbeatsPro", "Earbuds", "audio-headphones", true, false},
    {Kind::studioBuds, "studioBuds", "Earbuds", "audio-headphones", true, false},
    {Kind::fitPro, "fitPro", "Earbuds", "audio-headphones", true, false},
    {Kind::powerbeats, "powerbeats", "Headphones", "audio-headphones", false, false},
    {Kind::beatsHeadphones, "beatsHeadphones", "Headphones", "audio-headphones", false, false},
    {Kind::earbuds, "earbuds", "Earbuds", "audio-headphones", true, false},
    {Kind::headphones, "headphones", "Headphones", "audio-headset", false, false},
    {Kind::speaker, "speaker", "Speaker", "audio-speakers", false, false},
    {Kind::keyboard, "keyboard", "Keyboard", "input-keyboard", false, true},
    {Kind::magicMouse, "magicMouse", "Mouse", "input-mouse", false, true},
    {Kind::mouse, "mouse", "Mouse", "input-mouse", false, true},
    {Kind::trackpad, "trackpad", "Touchpad", "input-touchpad", false, true},
    {Kind::gameController, "gameController", "Controller", "input-gaming", false, true},
    {Kind::accessory, "accessory", "Accessory", "bluetooth", false, true},
}};

const KindInfo& info(Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

bool anyOf(std::optional<std::int64_t> id, std::initializer_list<std::int64_t> ids) {
  return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
}

}  // namespace

namespace ConnectedDeviceKinds {

std::optional<ConnectedDeviceKind> fromRaw(std::string_view raw) {
  for (const auto& k : kKinds) {
    if (k.raw == raw) return k.kind;
  }
  return std::nullopt;
}
std::string_view rawValue(ConnectedDeviceKind kind) { return info(kind).raw; }
std::string_view categoryTitle(ConnectedDeviceKind kind) { return info(kind).title; }
std::string_view symbolName(ConnectedDeviceKind kind) { return info(kind).symbol; }
bool isEarbuds(ConnectedDeviceKind kind) { return info(kind).earbuds; }
bool isPeripheral(ConnectedDeviceKind kind) { return info(kind).peripheral; }

ConnectedDeviceKind classifyPeripheral(std::string_view name, const std::optional<std::string>& category) {
  const auto n = textunits::asciiLower(name);
  const auto c = textunits::asciiLower(category.value_or(""));
  if (contains(n, "trackpad") || contains(c, "trackpad")) return Kind::trackpad;
  if (contains(n, "keyboard") || contains(c, "keyboard")) return Kind::keyboard;
  if (contains(n, "mouse") || contains(c, "mouse")) return contains(n, "magic") ? Kind::magicMouse : Kind::mouse;
  if (contains(n, "controller")) return Kind::gameController;
  if (contains(c, "game")) return Kind::gameController;
  return Kind::accessory;
}

ConnectedDeviceKind classify(std::string_view name, const std::optional<std::string>& category,
                             std::optional<std::int64_t> productID, bool hasEarbudParts) {
  const auto n = textunits::asciiLower(name);
  const auto c = textunits::asciiLower(category.value_or(""));
  if (contains(n, "airpods pro") || anyOf(productID, {0x200E, 0x2014, 0x2024})) return Kind::airpodsPro;
  if (contains(n, "airpods max") || anyOf(productID, {0x200A, 0x201F})) return Kind::airpodsMax;
  if (contains(n, "airpods 4") || anyOf(productID, {0x2019, 0x201B})) return Kind::airpods4;
  if (contains(n, "airpods (3") || contains(n, "airpods 3") || anyOf(productID, {0x2013})) return Kind::airpods3;
  if (contains(n, "airpods") || anyOf(productID, {0x2002, 0x200F})) return Kind::airpods;
  if (contains(n, "powerbeats pro") || anyOf(productID, {0x200B})) return Kind::powerbeatsPro;
  if (contains(n, "studio buds") || anyOf(productID, {0x2011, 0x2016})) return Kind::studioBuds;
  if (contains(n, "fit pro") || anyOf(productID, {0x2012})) return Kind::fitPro;
  if (contains(n, "powerbeats")) return Kind::powerbeats;
  if (contains(n, "beats") || anyOf(productID, {0x2006, 0x2009, 0x200C, 0x2017})) return Kind::beatsHeadphones;
  if (hasEarbudParts) return Kind::earbuds;
  if (contains(n, "buds")) return Kind::earbuds;
  if (const auto peripheral = classifyPeripheral(name, category); peripheral != Kind::accessory) return peripheral;
  if (contains(c, "speaker")) return Kind::speaker;
  for (std::string_view word : {"speaker", "boom", "soundlink", "homepod", "sonos", "soundbar", "partybox", "jbl flip",
                                "jbl charge", "jbl go", "jbl clip", "jbl pulse", "jbl xtreme"}) {
    if (contains(n, word)) return Kind::speaker;
  }
  return Kind::headphones;
}

}  // namespace ConnectedDeviceKinds

ConnectedDevice::Level ConnectedDevice::Level::make(std::int64_t percent, bool isCharging) {
  return Level{std::clamp<std::int64_t>(percent, 0, 100), isCharging};
}

ConnectedDevice::Tone ConnectedDevice::toneOf(std::int64_t percent) {
  if (percent < 21) return Tone::low;
  if (percent < 40) return Tone::warning;
  return Tone::good;
}

ConnectedDevice::Tone ConnectedDevice::Level::tone() const { return isCharging ? Tone::good : toneOf(percent); }

std::optional<ConnectedDevice::Part> ConnectedDevice::partFromRaw(int raw) {
  if (raw < 0 || raw > 3) return std::nullopt;
  return static_cast<Part>(raw);
}

std::optional<std::string_view> ConnectedDevice::shortLabel(Part part) {
  switch (part) {
    case Part::left:
      return "L";
    case Part::right:
      return "R";
    case Part::chargingCase:
      return "Case";
    case Part::main:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ConnectedDevice::Level> ConnectedDevice::summaryLevel() const {
  const auto left = levels.find(Part::left);
  const auto right = levels.find(Part::right);
  if (left != levels.end() && right != levels.end()) {
    return right->second.percent < left->second.percent ? right->second : left->second;
  }
  if (left != levels.end()) return left->second;
  if (right != levels.end()) return right->second;
  if (const auto main = levels.find(Part::main); main != levels.end()) return main->second;
  if (const auto box = levels.find(Part::chargingCase); box != levels.end()) return box->second;
  return std::nullopt;
}

std::vector<std::pair<ConnectedDevice::Part, ConnectedDevice::Level>> ConnectedDevice::orderedLevels() const {
  std::vector<std::pair<Part, Level>> out;
  for (auto part : {Part::left, Part::right, Part::chargingCase, Part::main}) {
    if (const auto found = levels.find(part); found != levels.end()) out.emplace_back(part, found->second);
  }
  return out;
}

std::optional<std::string> ConnectedDevice::symbolName(Part part) const {
  switch (part) {
    case Part::main:
      return std::string(ConnectedDeviceKinds::symbolName(kind));
    case Part::chargingCase:
      return std::string("battery");
    case Part::left:
    case Part::right:
      if (kind == Kind::airpods || kind == Kind::airpods3 || kind == Kind::airpodsPro)
        return std::string("audio-headphones");
      return std::nullopt;
  }
  return std::nullopt;
}

namespace ConnectedDeviceSources {

std::optional<std::string> normalizedAddress(std::string_view text) {
  const auto head = text.substr(0, 17);
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : head) {
    if (c == '-' || c == ':') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  if (pieces.size() != 6) return std::nullopt;
  std::string out;
  for (const auto& p : pieces) {
    if (p.size() != 2 || !std::isxdigit(static_cast<unsigned char>(p[0])) ||
        !std::isxdigit(static_cast<unsigned char>(p[1]))) {
      return std::nullopt;
    }
    if (!out.empty()) out += ':';
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(p[1])));
  }
  return out;
}

std::vector<BatteryReading> readings(std::string_view name, const std::vector<BatteryReading>& batteries) {
  std::vector<BatteryReading> out;
  for (const auto& b : batteries) {
    if (sameName(b.name, name)) out.push_back(b);
  }
  return out;
}

std::map<Part, ConnectedDevice::Level> levels(const std::vector<BatteryReading>& readings) {
  std::map<Part, ConnectedDevice::Level> out;
  for (const auto& r : readings) out.try_emplace(r.part, r.level);
  return out;
}

std::vector<ConnectedDevice> merge(const std::vector<AudioRoute>& routes, const std::vector<Peripheral>& peripherals,
                                   const std::vector<BatteryReading>& batteries) {
  std::vector<ConnectedDevice> list;
  auto named = [&](std::string_view name) {
    return std::any_of(list.begin(), list.end(), [&](const ConnectedDevice& d) { return sameName(d.name, name); });
  };
  auto budParts = [](const std::map<Part, ConnectedDevice::Level>& l) {
    return l.contains(Part::left) || l.contains(Part::right);
  };
  for (const auto& route : routes) {
    if (named(route.name)) continue;
    const auto matching = readings(route.name, batteries);
    const auto lv = levels(matching);
    std::optional<std::string> category = matching.empty() ? std::nullopt : matching.front().category;
    std::optional<std::int64_t> productID;
    for (const auto& r : matching) {
      if (r.appleProductID) {
        productID = r.appleProductID;
        break;
      }
    }
    list.push_back({route.address.value_or("name:" + textunits::asciiLower(route.name)), route.name,
                    ConnectedDeviceKinds::classify(route.name, category, productID, budParts(lv)), lv});
  }
  for (const auto& p : peripherals) {
    if (named(p.name) ||
        std::any_of(list.begin(), list.end(), [&](const ConnectedDevice& d) { return d.id == p.id; })) {
      continue;
    }
    const auto matching = readings(p.name, batteries);
    auto lv = levels(matching);
    if (lv.empty() && p.percent) lv[Part::main] = ConnectedDevice::Level::make(*p.percent, false);
    const auto category = matching.empty() ? p.category : matching.front().category;
    list.push_back({p.id, p.name, ConnectedDeviceKinds::classifyPeripheral(p.name, category), lv});
  }
  for (const auto& b : batteries) {
    if (b.isBluetooth || named(b.name)) continue;
    const auto lv = levels(readings(b.name, batteries));
    list.push_back({"name:" + textunits::asciiLower(b.name), b.name,
                    ConnectedDeviceKinds::classify(b.name, b.category, b.appleProductID, budParts(lv)), lv});
  }
  std::stable_sort(list.begin(), list.end(), [](const ConnectedDevice& a, const ConnectedDevice& b) {
    return textunits::standardCompare(a.name, b.name) < 0;
  });
  return list;
}

namespace {

// The power daemon's device types, as its Type property numbers them.
constexpr std::array<std::string_view, 30> kUPowerTypes{"unknown",
                                                        "line-power",
                                                        "battery",
                                                        "ups",
                                                        "monitor",
                                                        "mouse",
                                                        "keyboard",
                                                        "pda",
                                                        "phone",
                                                        "media-player",
                                                        "tablet",
                                                        "computer",
                                                        "gaming-input",
                                                        "pen",
                                                        "touchpad",
                                                        "modem",
                                                        "network",
                                                        "headset",
                                                        "speakers",
                                                        "headphones",
                                                        "video",
                                                        "other-audio",
                                                        "remote-control",
                                                        "printer",
                                                        "scanner",
                                                        "camera",
                                                        "wearable",
                                                        "toy",
                                                        "bluetooth-generic",
                                                        "unknown"};

const QString kBluez = QStringLiteral("org.bluez");
constexpr int kCallTimeoutMs = 5000;

QVariant unwrap(const QVariant& value) {
  if (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>()) {
    return value.value<QDBusVariant>().variant();
  }
  return value;
}

std::map<std::string, QVariant> toMap(const QVariantMap& map) {
  std::map<std::string, QVariant> out;
  for (auto it = map.begin(); it != map.end(); ++it) out[it.key().toStdString()] = unwrap(it.value());
  return out;
}

template <class T>
std::optional<T> numberOf(const std::map<std::string, QVariant>& p, const char* key) {
  const auto found = p.find(key);
  if (found == p.end()) return std::nullopt;
  bool ok = false;
  const double v = found->second.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return static_cast<T>(v);
}

std::optional<std::string> textOf(const std::map<std::string, QVariant>& p, const char* key) {
  const auto found = p.find(key);
  if (found == p.end() || found->second.metaType() != QMetaType::fromType<QString>()) return std::nullopt;
  return found->second.toString().toStdString();
}

std::optional<bool> flagOf(const std::map<std::string, QVariant>& p, const char* key) {
  const auto found = p.find(key);
  if (found == p.end() || found->second.metaType() != QMetaType::fromType<bool>()) return std::nullopt;
  return found->second.toBool();
}

}  // namespace

std::optional<BatteryReading> batteryReading(const std::map<std::string, QVariant>& p) {
  // The computer's own batteries and mains supply are not accessories.
  if (flagOf(p, "PowerSupply").value_or(false)) return std::nullopt;
  const auto type = numberOf<int>(p, "Type").value_or(0);
  if (type == 1 || type == 2 || type == 3) return std::nullopt;
  if (flagOf(p, "IsPresent") == false) return std::nullopt;
  const auto name = std::string(textpieces::trimmed(textOf(p, "Model").value_or(""), textpieces::kBlanks));
  if (name.empty()) return std::nullopt;
  const auto percentage = numberOf<double>(p, "Percentage");
  if (!percentage) return std::nullopt;
  BatteryReading reading;
  reading.name = name;
  reading.part = Part::main;
  // State 1 is charging; 4 (fully charged) is on the charger too.
  const auto state = numberOf<int>(p, "State").value_or(0);
  reading.level = ConnectedDevice::Level::make(std::llround(*percentage), state == 1);
  if (type > 0 && type < static_cast<int>(kUPowerTypes.size())) reading.category = std::string(kUPowerTypes[type]);
  // Bluetooth accessories are known by their address: the daemon's own path or the HID battery's name.
  const auto native = textOf(p, "NativePath").value_or("");
  const bool bluez = native.starts_with("/org/bluez/");
  const bool hidAddress = native.starts_with("hid-") && normalizedAddress(native.substr(4)).has_value();
  reading.isBluetooth = bluez || hidAddress;
  return reading;
}

std::vector<BatteryReading> readBatteries(QDBusConnection& bus) {
  std::vector<BatteryReading> out;
  for (const auto& path : systembus::objectPaths(bus, systembus::upower, systembus::upowerPath, systembus::upower,
                                                 QStringLiteral("EnumerateDevices"), kCallTimeoutMs)) {
    const auto props = systembus::getAll(bus, systembus::upower, path, systembus::upowerDevice, kCallTimeoutMs);
    if (!props) continue;
    if (auto reading = batteryReading(toMap(*props))) out.push_back(std::move(*reading));
  }
  return out;
}

BluetoothDevices readBluetooth(QDBusConnection& bus) {
  BluetoothDevices out;
  // In path order, as the map keeps them.
  const auto objects = systembus::managedObjects(bus, kBluez, kCallTimeoutMs);
  if (!objects) return out;

  static const QString kA2dpSink = QStringLiteral("0000110b-0000-1000-8000-00805f9b34fb");
  static const QString kHandsFree = QStringLiteral("0000111e-0000-1000-8000-00805f9b34fb");
  static const QString kHeadset = QStringLiteral("00001108-0000-1000-8000-00805f9b34fb");
  for (const auto& [path, interfaces] : *objects) {
    const auto device = interfaces.find(QStringLiteral("org.bluez.Device1"));
    if (device == interfaces.end()) continue;
    const auto p = toMap(device->second);
    if (!flagOf(p, "Connected").value_or(false)) continue;
    auto name = std::string(
        textpieces::trimmed(textOf(p, "Alias").value_or(textOf(p, "Name").value_or("")), textpieces::kBlanks));
    if (name.empty()) continue;
    const auto address = normalizedAddress(textOf(p, "Address").value_or(""));
    const auto icon = textOf(p, "Icon").value_or("");
    QStringList uuids;
    if (const auto found = p.find("UUIDs"); found != p.end()) uuids = found->second.toStringList();
    const bool audio = icon.starts_with("audio-") || uuids.contains(kA2dpSink, Qt::CaseInsensitive) ||
                       uuids.contains(kHandsFree, Qt::CaseInsensitive) || uuids.contains(kHeadset, Qt::CaseInsensitive);
    if (audio) {
      const bool seen = std::any_of(out.routes.begin(), out.routes.end(), [&](const AudioRoute& r) {
        return address ? r.address == address : (!r.address && r.name == name);
      });
      if (!seen) out.routes.push_back({name, address});
      continue;
    }
    Peripheral peripheral;
    peripheral.id = address.value_or("name:" + textunits::asciiLower(name));
    peripheral.name = name;
    if (const auto battery = interfaces.find(QStringLiteral("org.bluez.Battery1")); battery != interfaces.end()) {
      if (const auto percent = numberOf<std::int64_t>(toMap(battery->second), "Percentage")) {
        peripheral.percent = std::clamp<std::int64_t>(*percent, 0, 100);
      }
    }
    if (icon.starts_with("input-")) peripheral.category = icon.substr(6);
    const bool seen = std::any_of(out.peripherals.begin(), out.peripherals.end(),
                                  [&](const Peripheral& q) { return q.id == peripheral.id; });
    if (!seen) out.peripherals.push_back(std::move(peripheral));
  }
  return out;
}

}  // namespace ConnectedDeviceSources

// Every change signal of the power and Bluetooth daemons; only the names' owners are heard.
std::vector<systembus::SignalMatch> deviceSignals() {
  const QString upower = QStringLiteral("org.freedesktop.UPower");
  const QString bluez = QStringLiteral("org.bluez");
  const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
  const QString objects = QStringLiteral("org.freedesktop.DBus.ObjectManager");
  return {{upower, {}, upower, QStringLiteral("DeviceAdded")},
          {upower, {}, upower, QStringLiteral("DeviceRemoved")},
          {upower, {}, properties, QStringLiteral("PropertiesChanged")},
          {bluez, {}, objects, QStringLiteral("InterfacesAdded")},
          {bluez, {}, objects, QStringLiteral("InterfacesRemoved")},
          {bluez, {}, properties, QStringLiteral("PropertiesChanged")}};
}

ConnectedDevicesMonitor::Services ConnectedDevicesMonitor::systemServices() {
  return busServices(QDBusConnection::systemBus());
}

ConnectedDevicesMonitor::Services ConnectedDevicesMonitor::busServices(QDBusConnection bus) {
  Services s;
  s.read = [bus]() mutable {
    const auto bluetooth = ConnectedDeviceSources::readBluetooth(bus);
    return ConnectedDeviceSources::merge(bluetooth.routes, bluetooth.peripherals,
                                         ConnectedDeviceSources::readBatteries(bus));
  };
  s.watch = [bus](std::function<void()> changed) -> std::shared_ptr<void> {
    auto watch = systembus::watch(bus, deviceSignals(), std::move(changed));
    return watch ? std::make_shared<Subscription>(std::move(*watch)) : std::make_shared<Subscription>();
  };
  return s;
}

ConnectedDevicesMonitor::ConnectedDevicesMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services)
    : loop_(loop),
      services_(std::move(services)),
      service_(loop, activity, "kit.devices",
               {
                   .plan = [this](const Wanted&) -> DemandService<State>::ReadStep { return services_.read; },
                   .next = [](const State&, const Wanted&) { return kSafetyInterval; },
                   .running = [this](bool) { update(); },
                   .tolerance = kSafetyTolerance,
               }) {
  newDevices_ = service_.observe([this](const State& devices) { changed(devices); });
}

ConnectedDevicesMonitor::~ConnectedDevicesMonitor() {
  if (readWork_) readWork_->cancel();
}

ConnectedDevicesMonitor& ConnectedDevicesMonitor::shared() {
  return KitContext::required().service<ConnectedDevicesMonitor>([](KitContext& kit) {
    return std::make_unique<ConnectedDevicesMonitor>(kit.loop(), kit.activity(), systemServices());
  });
}

void ConnectedDevicesMonitor::update() {
  if (service_.isRunning() && !service_.demo()) {
    if (watch_) return;
    auto onChange = guard_.guarded([this] { scheduleRead(kDebounce); });
    watch_ = services_.watch([&loop = loop_, onChange] { loop.post(onChange); });
    if (!watch_) watch_ = std::make_shared<int>(0);
    return;
  }
  watch_.reset();
  if (readWork_) readWork_->cancel();
  readWork_.reset();
}

void ConnectedDevicesMonitor::setDemo(std::optional<State> demo) {
  // The demo's devices count as seen: its end, or a read after it, finds them known.
  seen_ = demo.value_or(State{});
  service_.setDemo(std::move(demo));
  update();
}

void ConnectedDevicesMonitor::scheduleRead(Duration after) {
  if (!watch_) return;
  if (readWork_) readWork_->cancel();
  // A burst of announcements reads once, after it.
  readWork_ = loop_.schedule(loop_.now() + after, 0, guard_.guarded([this] {
    readWork_.reset();
    service_.sourceChanged();
  }));
}

void ConnectedDevicesMonitor::changed(const State& devices) {
  if (service_.demo()) return;
  const bool known =
      devices.empty() || (!seen_.empty() && std::all_of(devices.begin(), devices.end(), [&](const ConnectedDevice& d) {
        return std::any_of(seen_.begin(), seen_.end(), [&](const ConnectedDevice& c) { return c.id == d.id; });
      }));
  seen_ = devices;
  // A device seen for the first time often reports its batteries a moment after it connects.
  if (!known) {
    loop_.schedule(loop_.now() + kNewDeviceRecheck, 0, guard_.guarded([this] { scheduleRead(kDebounce); }));
  }
}

}  // namespace quorvale
