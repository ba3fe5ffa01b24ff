#pragma once
// The plain values of the system statistics service: one reading, the parts a caller wants,
// memory pressure, core kinds and a bounded history of recent values for small charts.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvale {

// Physical memory of this machine in bytes, read once.
std::uint64_t physicalMemorySize();

enum class SystemStatsPressure : std::uint8_t { normal, warning, critical };
std::string_view rawValue(SystemStatsPressure pressure);
std::optional<SystemStatsPressure> systemStatsPressure(std::string_view raw);
// From the kernel's pressure level: below 2 normal, 2 and 3 warning, 4 and above critical.
SystemStatsPressure systemStatsPressure(std::int32_t level);

enum class SystemStatsCoreKind : std::uint8_t { efficiency, performance, unknown };

class SystemStatsParts {
 public:
  static const SystemStatsParts cpu;
  static const SystemStatsParts memory;
  static const SystemStatsParts network;
  static const SystemStatsParts gpu;
  static const SystemStatsParts disk;
  static const SystemStatsParts all;

  constexpr SystemStatsParts() = default;
  constexpr explicit SystemStatsParts(std::int64_t raw) : raw_(raw) {}
  SystemStatsParts(std::initializer_list<SystemStatsParts> members) {
    for (auto m : members) raw_ |= m.raw_;
  }
  constexpr std::int64_t rawValue() const { return raw_; }
  constexpr bool contains(SystemStatsParts other) const { return (raw_ & other.raw_) == other.raw_; }
  constexpr bool isEmpty() const { return raw_ == 0; }
  constexpr SystemStatsParts operator|(SystemStatsParts o) const { return SystemStatsParts(raw_ | o.raw_); }
  constexpr SystemStatsParts operator&(SystemStatsParts o) const { return SystemStatsParts(raw_ & o.raw_); }
  constexpr SystemStatsParts operator^(SystemStatsParts o) const { return SystemStatsParts(raw_ ^ o.raw_); }
  constexpr SystemStatsParts subtracting(SystemStatsParts o) const { return SystemStatsParts(raw_ & ~o.raw_); }
  friend constexpr bool operator==(SystemStatsParts, SystemStatsParts) = default;

 private:
  std::int64_t raw_ = 0;
};

struct SystemStatsReading {
  std::optional<double> cpu;
  std::optional<double> cpuUser;
  std::optional<double> cpuSystem;
  std::vector<double> cores;
  std::optional<std::uint64_t> memoryUsed;
  std::uint64_t memoryTotal = physicalMemorySize();
  SystemStatsPressure pressure = SystemStatsPressure::normal;
  std::uint64_t swapUsed = 0;
  std::optional<double> down;
  std::optional<double> up;
  std::optional<double> gpu;
  std::optional<std::int64_t> diskFree;
  std::optional<std::int64_t> diskTotal;

  std::optional<double> memoryFraction() const;
  std::optional<double> diskUsedFraction() const;
  // Floats compare numerically, so a NaN equals nothing.
  friend bool operator==(const SystemStatsReading&, const SystemStatsReading&) = default;
};

class SystemStatsHistory {
 public:
  using Series = std::vector<std::optional<double>>;

  // Below 3 the capacity is raised to 2.
  explicit SystemStatsHistory(std::int64_t capacity = 60);

  std::int64_t capacity() const { return capacity_; }
  Series cpu;
  Series memory;
  Series gpu;
  Series down;
  Series up;

  // One entry per series: the reading's value where its part was read, a gap elsewhere.
  void append(const SystemStatsReading& reading, SystemStatsParts parts);
  // Gaps for missed samples; a count reaching the capacity empties the history instead.
  void appendGaps(std::int64_t count);

  friend bool operator==(const SystemStatsHistory&, const SystemStatsHistory&) = default;

 private:
  void push(Series& series, std::optional<double> value) const;
  std::int64_t capacity_;
};

}  // namespace quorvale
