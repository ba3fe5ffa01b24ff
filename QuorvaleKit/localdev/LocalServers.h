#pragma once
// Development servers listening on this machine's TCP ports: the process facts and classification rules,
// the listing through lsof and its merge into shown servers, and the monitor that keeps the list fresh.

#include <cstddef>
#include <cstdint>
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

namespace quorvale {

class QuorvaleActivity;

// One process with its listening endpoints ("host:port", IPv6 hosts in brackets, "*" for any address).
struct LocalListener {
  int pid = 0;
  std::string command;
  std::vector<std::string> endpoints;
  bool operator==(const LocalListener&) const = default;
};

struct LocalServer {
  int pid = 0;
  std::string name;
  int port = 0;
  std::string host;
  std::optional<std::string> path;
  std::optional<std::string> project;
  std::optional<std::string> script;
  bool isService = false;
  // When the process started (clock ticks after boot, as /proc gives it): tells the listed process from a
  // later one that was given the same id.
  std::optional<std::uint64_t> started;

  std::string id() const { return std::to_string(pid) + ":" + std::to_string(port); }
  std::string address() const { return host + ":" + std::to_string(port); }
  // The http address, none when host and port do not make one.
  std::optional<std::string> url() const;
  std::string displayName() const;
  std::optional<std::string> appBundlePath() const;
  bool operator==(const LocalServer&) const = default;
};

// The process lookups; each may be called from any thread.
struct LocalServerInspector {
  std::function<std::optional<std::string>(int pid)> path;
  std::function<std::vector<std::string>(int pid)> arguments;
  std::function<std::optional<std::string>(int pid)> project;
  std::function<std::optional<std::uint64_t>(int pid)> started;

  // Reads the live processes through /proc.
  static LocalServerInspector live();

  // The start time field of `<proc>/<pid>/stat`; none when the process is gone or the line is odd.
  static std::optional<std::uint64_t> processStartTime(int pid, const std::string& proc = "/proc");
  // Sends the signal only while `pid` is still the process that started at `started`, holding the process
  // (a pidfd) from the check to the signal: kill(2)'s 0 when sent, else -1 with errno (ESRCH when it changed).
  static int signalIfSame(int pid, std::uint64_t started, int signal, const std::string& proc = "/proc");
  static std::optional<std::string> processPath(int pid);
  static std::vector<std::string> processArguments(int pid);
  static std::optional<std::string> projectOfProcess(int pid);
  // `home` none: the user's home folder. A package.json larger than kLargestPackageFile, or no regular
  // file, names nothing.
  static constexpr std::size_t kLargestPackageFile = 4u << 20;
  static std::optional<std::string> projectFor(const std::string& folder,
                                               const std::optional<std::string>& home = std::nullopt);

  static const std::vector<std::string>& projectMarkers();
  static bool isContainerEngine(const std::optional<std::string>& path, std::string_view command);
  static bool isDebuggerPort(int port, const std::vector<std::string>& arguments);
  static std::optional<std::string> script(const std::vector<std::string>& arguments);
  static bool isService(std::string_view command, const std::vector<std::string>& arguments);
  static std::string serviceName(std::string_view command);
};

class LocalServerScan {
 public:
  static const std::vector<std::string>& lsofArguments();
  static const std::set<std::string>& ignoredProcesses();
  static const std::vector<std::string>& systemPathPrefixes();
  static const std::set<std::string>& localHosts();
  static const std::vector<std::string>& runtimePrefixes();

  static constexpr double lsofTimeout = 15;

  // lsof from the search path (`searchPath` none: this process's PATH with the usual extra places).
  static std::optional<std::string> locateLsof(const std::optional<std::string>& searchPath = std::nullopt);
  // None when lsof cannot be found or started.
  static std::optional<std::vector<LocalServer>> scan(const std::optional<std::string>& searchPath = std::nullopt);
  // The same list from the kernel's socket tables, without a child process.
  static std::vector<LocalServer> scanSockets();

  static std::vector<LocalServer> servers(std::string_view lsofOutput, const LocalServerInspector& inspector);
  static std::vector<LocalListener> parseLsof(std::string_view output);
  static std::vector<LocalServer> merge(const std::vector<LocalListener>& listeners,
                                        const LocalServerInspector& inspector);
  static bool order(const LocalServer& a, const LocalServer& b);
  static bool isRuntime(std::string_view command);
};

// Listening TCP sockets of this user's processes, read from /proc without lsof.
class LocalListeners {
 public:
  struct Counts {
    long processes = 0;
    long descriptors = 0;
    long sockets = 0;
    long endpoints = 0;
  };
  // Where to read; tests point it at a copy of /proc's tables or a pretend process folder.
  struct Source {
    std::string proc = "/proc";
    unsigned uid = 0;  // whose processes to list
    static Source current();
  };

  // Larger than the socket tables of a busy machine; a larger table lists no listeners.
  static constexpr std::size_t kLargestSocketTable = 64u << 20;
  static std::vector<LocalListener> all();
  static std::vector<LocalListener> all(Counts& counts, const Source& source = Source::current());
  static std::vector<int> userProcessIDs(const Source& source = Source::current());
  static std::optional<std::string> processName(int pid, const Source& source = Source::current());

  // A local address of /proc/net/tcp ("0100007F:1F90") or tcp6 as an endpoint ("127.0.0.1:8080").
  static std::optional<std::string> endpoint(std::string_view localAddress, bool ipv6);
};

class LocalServersMonitor : public PublishedState<LocalServersMonitor> {
 public:
  struct Services {
    // Blocking; runs on the monitor's worker. None when no listing could be made.
    std::function<std::optional<std::vector<LocalServer>>()> scan;
    // 0 when the signal was sent to the process with that id and start time (never to a later one).
    std::function<int(int pid, std::uint64_t started, int signal)> signal;
    std::function<void(const std::string& url)> openUrl;
  };
  static Services systemServices();

  static constexpr Duration pollInterval = 10;
  static constexpr Duration stopRescanDelay = 0.7;
  static constexpr Duration demoStopDelay = 0.9;

  LocalServersMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services);
  ~LocalServersMonitor();
  LocalServersMonitor(const LocalServersMonitor&) = delete;
  LocalServersMonitor& operator=(const LocalServersMonitor&) = delete;

  // The kit context's, on its loop and activity monitor; made on first ask.
  static LocalServersMonitor& shared();

  // What views show: the last list, whether a scan brought it and whether one is under way.
  struct State {
    std::vector<LocalServer> servers;
    bool scanned = false;
    bool scanning = false;
    friend bool operator==(const State&, const State&) = default;
  };

  // Scans while any token lives; observers are told when a scan starts and after each scan or demo change.
  // A demo stands in at once and no scan runs while it does; its end scans again while demanded.

  // Scans now unless a scan is under way or a demo stands in; the pace goes on from this scan.
  void refresh() { service_.readNow(); }
  void open(const LocalServer& server);
  bool stop(const LocalServer& server, bool force);
  bool isListed(const LocalServer& server) const;

  const std::vector<LocalServer>& servers() const { return state().servers; }
  std::vector<LocalServer> devServers() const;
  std::vector<LocalServer> services() const;
  bool scanning() const { return state().scanning; }
  bool scanned() const { return state().scanned; }
  bool isDemo() const { return demo().has_value(); }

  // For the owner's diagnostics and tests.
  const DemandServiceCore& service() const { return service_; }

 private:
  // None when no listing could be made: the last list stays.
  using Scan = std::optional<std::vector<LocalServer>>;

  DemandService<State, Wanted, Scan>::ReadStep plan();
  static State fold(const State& state, Scan scan);

  MainLoop& loop_;
  Services services_;
  std::vector<std::shared_ptr<TimerToken>> delayed_;
  LifetimeGuard guard_;
  friend PublishedState<LocalServersMonitor>;
  // Last, so its worker is joined before the rest goes.
  DemandService<State, Wanted, Scan> service_;
};

}  // namespace quorvale
