#pragma once
// Which applications use the most processor time and memory: a probe that samples the user's
// processes, attributes each to an application (or System), and ranks and words the totals.

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {

enum class TopAppsSort : std::uint8_t { cpu, memory };
std::optional<TopAppsSort> topAppsSortFromRaw(std::string_view raw);
std::string_view rawValue(TopAppsSort sort);
std::string_view title(TopAppsSort sort);

struct TopAppsOwner {
  enum class Kind : std::uint8_t { app, bundle, framework, program, system };
  Kind kind = Kind::system;
  std::string identity = "System";

  static std::optional<Kind> kindFromRaw(std::string_view raw);
  static std::string_view rawValue(Kind kind);
  static TopAppsOwner system() { return {}; }
  // "app:/usr/bin/example": the key of a usage and of the name cache.
  std::string key() const;
  bool operator==(const TopAppsOwner&) const = default;
};

struct TopAppsRunningApp {
  pid_t pid = 0;
  std::string name;
  bool operator==(const TopAppsRunningApp&) const = default;
};

struct TopAppsUsage {
  std::string key;
  std::string name;
  std::optional<std::string> bundlePath;
  double cpu = 0;  // share of all processor time since the previous sample; 1 is every core busy
  std::uint64_t memory = 0;
  std::int64_t processes = 0;
  bool operator==(const TopAppsUsage&) const = default;
};

struct TopAppsSample {
  std::vector<TopAppsUsage> usages;  // in no particular order
  bool hasCPU = false;
  std::int64_t processCount = 0;
  bool operator==(const TopAppsSample&) const = default;
};

// The user's applications: program or bundle path (no trailing "/") to its display name, which may
// be empty when only the path is known.
using TopAppsKnownApps = std::map<std::string, std::string>;

// The programs that the desktop entries in `<folder>/applications` start, named by their Name key;
// hidden entries are left out. The first folder that names a program wins. Each entry is also known by its
// desktop id, as "desktop:<id>" (the key `launchedApplication` gives).
TopAppsKnownApps knownAppsFromDesktopEntries(const std::vector<std::filesystem::path>& dataFolders,
                                             std::string_view searchPath);

namespace TopAppsGrouping {
// The application a desktop started a process for, from the process's control group: the desktop puts each
// launch in a unit named after the application ("app-gnome-firefox\x2desr-4242.scope", "app-flatpak-
// org.gnome.Maps-77.scope", "app-org.kde.dolphin@1a2b.service", "snap.spotify.spotify-<uuid>.scope"), which
// holds whatever wrapper script, sandbox or runtime the application runs through. "desktop:<id>", or none;
// processes count as that application's when it is a known one.
std::optional<std::string> launchedApplication(std::string_view cgroup);
TopAppsOwner owner(std::string_view path, const TopAppsKnownApps& knownApps);
bool countsAsApp(std::string_view path, const TopAppsKnownApps& knownApps);
// The longest candidate found as whole words in `name`; none when nothing matches.
std::optional<std::string> bestMatch(std::string_view name, const std::vector<std::string>& candidates);
// "com.example.worker" reads as "worker"; other names stay as they are.
std::string displayName(std::string_view name);
}  // namespace TopAppsGrouping

namespace TopAppsRanking {
bool isOrderedBefore(const TopAppsUsage& a, const TopAppsUsage& b, TopAppsSort by);
std::vector<TopAppsUsage> top(const std::vector<TopAppsUsage>& usages, TopAppsSort by, std::int64_t limit);
// Each value over the larger of `floor` and the largest value, limited to 0...1.
std::vector<double> fractions(const std::vector<double>& values, double floor);
}  // namespace TopAppsRanking

namespace TopAppsText {
std::string cpu(double share, const std::string& locale);
std::string memory(std::uint64_t bytes, const std::string& locale);
}  // namespace TopAppsText

// What the probe asks of the system about processes; the Linux one reads /proc.
class ProcessTable {
 public:
  struct Usage {
    double cpuSeconds = 0;        // user plus system time
    std::uint64_t footprint = 0;  // bytes of memory the process holds on its own account
    std::uint64_t started = 0;    // start time in the table's own units; with the id it names one process
  };
  virtual ~ProcessTable() = default;
  // Seconds of a clock that keeps counting through sleep.
  virtual double now() = 0;
  virtual int cores() = 0;
  // The current user's process ids, in the table's order.
  virtual std::vector<pid_t> userProcesses() = 0;
  virtual std::optional<std::string> executablePath(pid_t pid) = 0;
  virtual std::optional<Usage> usage(pid_t pid) = 0;
  virtual std::optional<pid_t> parent(pid_t pid) = 0;
  // The text of /proc/<pid>/cgroup; none when it cannot be read.
  virtual std::optional<std::string> cgroup(pid_t) { return std::nullopt; }
};

// /proc (or a tree laid out like it) for processes whose real user is `uid`. The clock defaults to
// CLOCK_BOOTTIME and the cores to the online processors.
std::unique_ptr<ProcessTable> makeProcProcessTable(std::filesystem::path procRoot = "/proc", uid_t uid = ::getuid(),
                                                   std::function<double()> clock = {}, int cores = 0);

class TopAppsProbe {
 public:
  explicit TopAppsProbe(std::unique_ptr<ProcessTable> table = makeProcProcessTable());
  TopAppsSample sample(const TopAppsKnownApps& knownApps, const std::vector<TopAppsRunningApp>& runningApps);
  void reset();

 private:
  struct Seen {
    TopAppsOwner owner;
    double cpuSeconds = 0;
    std::uint64_t started = 0;
  };
  struct Lookups;
  std::optional<TopAppsOwner> ownerOf(pid_t pid, Lookups& lookups, const TopAppsKnownApps& knownApps);
  std::pair<std::string, std::optional<std::string>> nameAndBundle(const TopAppsOwner& owner,
                                                                   const TopAppsKnownApps& knownApps);

  std::unique_ptr<ProcessTable> table_;
  std::map<pid_t, Seen> previous_;
  std::optional<double> previousTime_;
  std::map<std::string, std::pair<std::string, std::optional<std::string>>> names_;
};

}  // namespace quorvale
