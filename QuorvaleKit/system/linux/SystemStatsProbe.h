#pragma once
// Reads the raw system figures (memory, swap and pressure, processor load, Ethernet and Wi-Fi
// throughput, graphics load, startup-volume space) from /proc and sysfs. Rates come from the
// counters of the previous call; one probe is used from one thread or worker at a time.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaleKit/system/SystemStats.h"

namespace quorvale {

// Where the probe reads: the real /proc and /sys, or fixture trees written by a test.
struct SystemStatsRoots {
  std::filesystem::path proc = "/proc";
  std::filesystem::path sys = "/sys";
  std::filesystem::path startupVolume = "/";
};

class SystemStatsProbe {
 public:
  struct CPU {
    double total = 0;
    double user = 0;
    double system = 0;
    std::vector<double> cores;
    friend bool operator==(const CPU&, const CPU&) = default;
  };
  struct Memory {
    std::uint64_t used = 0;
    std::uint64_t total = 0;
    SystemStatsPressure pressure = SystemStatsPressure::normal;
    std::uint64_t swapUsed = 0;
    friend bool operator==(const Memory&, const Memory&) = default;
  };
  struct Network {
    double down = 0;
    double up = 0;
    friend bool operator==(const Network&, const Network&) = default;
  };
  struct Disk {
    std::int64_t free = 0;
    std::int64_t total = 0;
    friend bool operator==(const Disk&, const Disk&) = default;
  };

  explicit SystemStatsProbe(SystemStatsRoots roots = {});
  // Readings are virtual so that a test can watch or script what a sampler asks for.
  virtual ~SystemStatsProbe() = default;
  SystemStatsProbe(const SystemStatsProbe&) = delete;
  SystemStatsProbe& operator=(const SystemStatsProbe&) = delete;

  virtual std::optional<Memory> memory();
  // `now` is system uptime in seconds; a value only within 8 s of the previous call.
  virtual std::optional<CPU> cpu(double now);
  // A value only from 0.05 s up to 8 s after the previous call.
  virtual std::optional<Network> network(double now);
  virtual std::optional<double> gpu();
  virtual std::optional<Disk> disk();
  // Forgets the previous counters and the graphics devices found.
  virtual void reset();

  // Process-wide, computed once.
  static const std::vector<SystemStatsCoreKind>& coreKinds();
  // (efficiency, performance)
  static std::pair<int, int> coreCounts();

  // The rules behind the readings, on values already read.
  struct CounterSample {
    std::uint64_t user = 0, system = 0, idle = 0, nice = 0;
  };
  struct NetworkCount {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    std::uint64_t packets = 0;
  };
  static std::optional<CPU> cpuShares(const std::vector<CounterSample>& before,
                                      const std::vector<CounterSample>& after);
  static Disk clampDisk(std::int64_t free, std::int64_t total);
  // Pressure from the kernel's stall figures (percent of the last 10 s).
  static SystemStatsPressure pressureFromStall(double someAvg10, double fullAvg10);
  // The same from the text of /proc/pressure/memory (its "some" and "full" lines' "avg10=").
  static SystemStatsPressure pressureFrom(const std::string& psi);
  static std::vector<SystemStatsCoreKind> readCoreKinds(const std::filesystem::path& sys);

 private:
  std::optional<std::map<std::string, NetworkCount>> readNetwork() const;

  SystemStatsRoots roots_;
  std::vector<CounterSample> previousTicks_;
  double previousTicksTime_ = 0;
  std::map<std::string, NetworkCount> previousNetwork_;
  double previousNetworkTime_ = 0;
  std::optional<std::vector<std::filesystem::path>> accelerators_;
};

}  // namespace quorvale
