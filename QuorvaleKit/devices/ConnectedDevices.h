#pragma once
// The user's connected accessories with their batteries: earbuds (a level per bud and the case),
// headphones, speakers, keyboards, mice and controllers, merged from the power daemon's devices and
// the Bluetooth daemon's connected devices, and the monitor that keeps the list current for views.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/system/DemandService.h"
#include "QuorvaleKit/system/PublishedState.h"

class QDBusConnection;
class QVariant;

namespace quorvale {

class QuorvaleActivity;

enum class ConnectedDeviceKind : std::uint8_t {
  airpods,
  airpods3,
  airpods4,
  airpodsPro,
  airpodsMax,
  powerbeatsPro,
  studioBuds,
  fitPro,
  powerbeats,
  beatsHeadphones,
  earbuds,
  headphones,
  speaker,
  keyboard,
  magicMouse,
  mouse,
  trackpad,
  gameController,
  accessory,
};

namespace ConnectedDeviceKinds {
std::optional<ConnectedDeviceKind> fromRaw(std::string_view raw);
std::string_view rawValue(ConnectedDeviceKind kind);
std::string_view categoryTitle(ConnectedDeviceKind kind);
// A freedesktop icon name for the kind.
std::string_view symbolName(ConnectedDeviceKind kind);
bool isEarbuds(ConnectedDeviceKind kind);
bool isPeripheral(ConnectedDeviceKind kind);
ConnectedDeviceKind classify(std::string_view name, const std::optional<std::string>& category,
                             std::optional<std::int64_t> productID, bool hasEarbudParts);
ConnectedDeviceKind classifyPeripheral(std::string_view name, const std::optional<std::string>& category);
}  // namespace ConnectedDeviceKinds

struct ConnectedDevice {
  enum class Part : std::uint8_t { left = 0, right = 1, chargingCase = 2, main = 3 };
  enum class Tone : std::uint8_t { good, warning, low };
  struct Level {
    std::int64_t percent = 0;  // 0...100
    bool isCharging = false;
    static Level make(std::int64_t percent, bool isCharging);
    Tone tone() const;
    bool operator==(const Level&) const = default;
  };

  std::string id;
  std::string name;
  ConnectedDeviceKind kind = ConnectedDeviceKind::accessory;
  std::map<Part, Level> levels;

  static std::optional<Part> partFromRaw(int raw);
  static std::optional<std::string_view> shortLabel(Part part);
  static Tone toneOf(std::int64_t percent);

  bool hasLevels() const { return !levels.empty(); }
  std::optional<Level> summaryLevel() const;
  std::vector<std::pair<Part, Level>> orderedLevels() const;
  // An icon name for one part; none for a bud of a kind without bud icons.
  std::optional<std::string> symbolName(Part part) const;
  bool operator==(const ConnectedDevice&) const = default;
};

namespace ConnectedDeviceSources {

struct BatteryReading {
  std::string name;
  ConnectedDevice::Part part = ConnectedDevice::Part::main;
  ConnectedDevice::Level level;
  std::optional<std::string> category;
  std::optional<std::int64_t> appleProductID;
  bool isBluetooth = true;
  bool operator==(const BatteryReading&) const = default;
};

struct AudioRoute {
  std::string name;
  std::optional<std::string> address;
  bool operator==(const AudioRoute&) const = default;
};

struct Peripheral {
  std::string id;
  std::string name;
  std::optional<std::int64_t> percent;
  // What the Bluetooth daemon says the device is ("keyboard", "mouse"), when no battery reading says.
  std::optional<std::string> category;
  bool operator==(const Peripheral&) const = default;
};

// "aa-bb-cc-dd-ee-ff" reads as "AA:BB:CC:DD:EE:FF"; only the first 17 characters count.
std::optional<std::string> normalizedAddress(std::string_view text);
std::vector<BatteryReading> readings(std::string_view name, const std::vector<BatteryReading>& batteries);
std::map<ConnectedDevice::Part, ConnectedDevice::Level> levels(const std::vector<BatteryReading>& readings);
std::vector<ConnectedDevice> merge(const std::vector<AudioRoute>& routes, const std::vector<Peripheral>& peripherals,
                                   const std::vector<BatteryReading>& batteries);

// One power-daemon device's properties (org.freedesktop.UPower.Device); none for the computer's own
// supplies, absent devices and devices without a model name.
std::optional<BatteryReading> batteryReading(const std::map<std::string, QVariant>& properties);
// The power daemon's accessory batteries, in its order.
std::vector<BatteryReading> readBatteries(QDBusConnection& bus);

struct BluetoothDevices {
  std::vector<AudioRoute> routes;
  std::vector<Peripheral> peripherals;
};
// The Bluetooth daemon's connected devices: those that play sound are audio routes, the others
// peripherals (with the battery level the daemon reports).
BluetoothDevices readBluetooth(QDBusConnection& bus);

}  // namespace ConnectedDeviceSources

// Keeps the list current while some view holds a demand token and no demo shows: reads on the service's
// worker at once, a moment after each burst of announced changes, again shortly after a new device
// appears (its batteries come a moment later), and every five minutes in case a change went unannounced.
class ConnectedDevicesMonitor : public PublishedState<ConnectedDevicesMonitor> {
 public:
  struct Services {
    // Reads and merges every source; blocking, on the monitor's worker.
    std::function<std::vector<ConnectedDevice>()> read;
    // Calls `changed` (on any thread) when a source announces a change, until the handle goes.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watch;
  };
  using State = std::vector<ConnectedDevice>;
  static Services systemServices();
  // The power and Bluetooth daemons on `bus`.
  static Services busServices(QDBusConnection bus);
  static constexpr Duration kDebounce = 0.25;
  static constexpr Duration kNewDeviceRecheck = 2.0;
  static constexpr Duration kSafetyInterval = 300;
  static constexpr Duration kSafetyTolerance = 60;

  ConnectedDevicesMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services);
  ~ConnectedDevicesMonitor();
  ConnectedDevicesMonitor(const ConnectedDevicesMonitor&) = delete;
  ConnectedDevicesMonitor& operator=(const ConnectedDevicesMonitor&) = delete;
  // The kit context's, on its loop and activity monitor; made on first ask.
  static ConnectedDevicesMonitor& shared();

  // Observers run after the state changed or the first read landed. A demo stands in at once and stops the
  // watch; its end reads again while running.
  void setDemo(std::optional<State> demo);

  const std::vector<ConnectedDevice>& devices() const { return state(); }
  bool hasRead() const { return hasPublished(); }
  bool isWatching() const { return watch_ != nullptr; }
  // For tests: the reads that brought their answer.
  std::int64_t readsLanded() const { return service_.readsLanded(); }

 private:
  void update();
  void scheduleRead(Duration after);
  void changed(const State& devices);

  MainLoop& loop_;
  Services services_;
  std::shared_ptr<void> watch_;
  std::shared_ptr<TimerToken> readWork_;
  std::vector<ConnectedDevice> seen_;
  LifetimeGuard guard_;
  friend PublishedState<ConnectedDevicesMonitor>;
  // Last, so its worker is joined before the services go.
  DemandService<State> service_;
  Subscription newDevices_;
};

}  // namespace quorvale
