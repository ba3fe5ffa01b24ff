#pragma once
// Whether the computer is online and over what (Wi-Fi, Ethernet, mobile broadband or something else),
// whether the connection is metered, the monitor that follows it for widgets, and the texts of
// transfer rates and a rate graph's top.

#include <cstdint>
#include <filesystem>
#include <functional>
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

namespace quorvale {

class QuorvaleActivity;

struct NetworkConnection {
  enum class Medium : std::uint8_t { none, wifi, wired, cellular, other };

  bool isOnline = false;
  Medium medium = Medium::none;
  bool isExpensive = false;
  bool isConstrained = false;

  // Offline always has no medium.
  static NetworkConnection make(bool isOnline, Medium medium, bool isExpensive, bool isConstrained);
  static NetworkConnection offline() { return {}; }
  static std::optional<Medium> mediumFromRaw(std::string_view raw);
  static std::string_view rawValue(Medium medium);
  // The first of Wi-Fi, wired, cellular that the path uses; else the first of them among the
  // available interfaces' media; else other.
  static Medium preferred(const std::function<bool(Medium)>& uses, const std::vector<Medium>& available);

  bool isPersonalHotspot() const { return medium == Medium::wifi && isExpensive; }
  std::string_view title() const;
  // A freedesktop icon name.
  std::string_view symbolName() const;
  bool operator==(const NetworkConnection&) const = default;
};

// What a source tells of the network path at one moment.
struct NetworkPathFacts {
  bool satisfied = false;
  std::vector<NetworkConnection::Medium> available;  // media of the available interfaces, in order (none: no medium)
  std::set<NetworkConnection::Medium> used;          // media of the interfaces that carry the default route
  bool expensive = false;
  bool constrained = false;

  NetworkConnection connection() const;
};

// NetworkManager's view: connected (site or global) is usable; the primary connection is the one in
// use, the active ones are available; metered (or guessed so) is expensive. None when it does not answer.
std::optional<NetworkPathFacts> networkManagerPath(QDBusConnection& bus);

// The kernel's view, for machines without NetworkManager: usable with a default route off the loopback;
// an interface's medium from sysfs (a wireless folder is Wi-Fi, a "wwan" device type cellular, an
// Ethernet-type link with a device behind it wired).
struct KernelNetworkSources {
  std::filesystem::path proc = "/proc";
  std::filesystem::path sysClassNet = "/sys/class/net";
};
NetworkPathFacts kernelNetworkPath(const KernelNetworkSources& sources = {});

namespace NetworkSpeedText {
inline constexpr std::string_view widestNumber = "000";
std::pair<std::string, std::string> parts(double bytesPerSecond, const std::string& locale);
std::string text(double bytesPerSecond, const std::string& locale);
}  // namespace NetworkSpeedText

namespace NetworkGraphScale {
inline constexpr double minimumTop = 20000;
double top(const std::vector<std::vector<std::optional<double>>>& series);
}  // namespace NetworkGraphScale

// Follows the network path while some view holds a demand token and no demo shows: reads on the service's
// worker at once, on each announced change and hourly in case one was missed, resting while the computer
// does.
class NetworkConnectionMonitor : public PublishedState<NetworkConnectionMonitor> {
 public:
  struct Services {
    // Reads the path now; blocking, on the monitor's worker.
    std::function<NetworkConnection()> read;
    // Calls `changed` (on any thread) when the path may have changed, until the handle goes.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watch;
  };
  static Services systemServices();
  // NetworkManager on `bus`, the kernel's routes where it does not answer, and both kinds of change.
  static Services busServices(QDBusConnection bus, KernelNetworkSources kernel = {});
  static constexpr Duration kInterval = 3600;

  // `loop` and `activity` (on the same loop) must outlive the monitor.
  NetworkConnectionMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services);
  ~NetworkConnectionMonitor();
  NetworkConnectionMonitor(const NetworkConnectionMonitor&) = delete;
  NetworkConnectionMonitor& operator=(const NetworkConnectionMonitor&) = delete;
  // The kit context's, on its loop and activity monitor; made on first ask.
  static NetworkConnectionMonitor& shared();

  // No connection is known until the first read.
  using State = std::optional<NetworkConnection>;
  // Observers run after the state changed or the first read landed. A demo stands in at once and stops the
  // watch; its end reads again while demanded.
  void setDemo(std::optional<State> demo);

  const std::optional<NetworkConnection>& connection() const { return state(); }
  // Watching the path: demanded and showing no demo.
  bool isRunning() const { return watch_ != nullptr; }

 private:
  void update();

  MainLoop& loop_;
  Services services_;
  std::shared_ptr<void> watch_;
  LifetimeGuard guard_;
  friend PublishedState<NetworkConnectionMonitor>;
  // Last, so its worker is joined before the services go.
  DemandService<State> service_;
};

}  // namespace quorvale
