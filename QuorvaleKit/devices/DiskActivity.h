#pragma once
// How fast the disks are read and written: a probe that turns two readings of the kernel's
// cumulative counters into rates, the busy rule, a fixed-length history and the graph's top.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace quorvale {

struct DiskActivityCounts {
  std::uint64_t read = 0;     // bytes
  std::uint64_t written = 0;  // bytes
  bool operator==(const DiskActivityCounts&) const = default;
};

// Keyed by the disk's device number (major << 32 | minor).
using DiskActivityTotals = std::map<std::uint64_t, DiskActivityCounts>;
// Read and write rates in bytes per second.
using DiskActivityRatePair = std::pair<double, double>;

class DiskActivityProbe {
 public:
  explicit DiskActivityProbe(std::filesystem::path procRoot = "/proc", std::filesystem::path sysRoot = "/sys");
  // `at` is any clock that only moves forward; none for the first sample, after a gap of 8 s or more,
  // or when the interval is too short to measure.
  std::optional<DiskActivityRatePair> sample(double at);
  void reset();
  // The counters of every whole physical disk now: /proc/diskstats rows whose name is a block device
  // with a device behind it (partitions, loop, RAM and mapper devices are left out).
  DiskActivityTotals totals() const;

 private:
  std::filesystem::path procRoot_;
  std::filesystem::path sysRoot_;
  DiskActivityTotals previous_;
  double previousTime_ = 0;
};

namespace DiskActivityRates {
std::optional<DiskActivityRatePair> rates(const DiskActivityTotals& from, const DiskActivityTotals& to, double over);
bool isBusy(double read, double write);
}  // namespace DiskActivityRates

struct DiskActivityHistory {
  std::int64_t capacity = 2;
  std::vector<std::optional<double>> read;
  std::vector<std::optional<double>> write;

  explicit DiskActivityHistory(std::int64_t capacity);
  void append(std::optional<double> readRate, std::optional<double> writeRate);
  // Marks `missed` samples as gaps; as many as the capacity or more empty both lists.
  void skip(std::int64_t missed);
  bool operator==(const DiskActivityHistory&) const = default;
};

namespace DiskActivityScale {
inline constexpr double floor = 1'000'000;
double top(const std::vector<std::vector<std::optional<double>>>& series);
}  // namespace DiskActivityScale

}  // namespace quorvale
