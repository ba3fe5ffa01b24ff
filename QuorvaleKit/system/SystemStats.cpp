#include "QuorvaleKit/system/SystemStats.h"

#include <unistd.h>

namespace quorvale {

const SystemStatsParts SystemStatsParts::cpu(1);
const SystemStatsParts SystemStatsParts::memory(2);
const SystemStatsParts SystemStatsParts::network(4);
const SystemStatsParts SystemStatsParts::gpu(8);
const SystemStatsParts SystemStatsParts::disk(16);
const SystemStatsParts SystemStatsParts::all(31);

std::uint64_t physicalMemorySize() {
  static const std::uint64_t size = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::uint64_t{0};
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  }();
  return size;
}

std::string_view rawValue(SystemStatsPressure pressure) {
  switch (pressure) {
    case SystemStatsPressure::normal:
      return "normal";
    case SystemStatsPressure::warning:
      return "warning";
    case SystemStatsPressure::critical:
      return "critical";
  }
  return "normal";
}

std::optional<SystemStatsPressure> systemStatsPressure(std::string_view raw) {
  for (auto p : {SystemStatsPressure::normal, SystemStatsPressure::warning, SystemStatsPressure::critical}) {
    if (rawValue(p) == raw) return p;
  }
  return std::nullopt;
}

SystemStatsPressure systemStatsPressure(std::int32_t level) {
  if (level < 2) return SystemStatsPressure::normal;
  if (level < 4) return SystemStatsPressure::warning;
  return SystemStatsPressure::critical;
}

std::optional<double> SystemStatsReading::memoryFraction() const {
  if (!memoryUsed) return std::nullopt;
  const double total = memoryTotal == 0 ? 1.0 : static_cast<double>(memoryTotal);
  return static_cast<double>(*memoryUsed) / total;
}

std::optional<double> SystemStatsReading::diskUsedFraction() const {
  if (!diskFree || !diskTotal || *diskTotal < 1) return std::nullopt;
  return 1.0 - static_cast<double>(*diskFree) / static_cast<double>(*diskTotal);
}

SystemStatsHistory::SystemStatsHistory(std::int64_t capacity) : capacity_(capacity < 3 ? 2 : capacity) {}

void SystemStatsHistory::push(Series& series, std::optional<double> value) const {
  series.push_back(value);
  const auto limit = static_cast<std::size_t>(capacity_);
  if (series.size() > limit) series.erase(series.begin(), series.begin() + static_cast<long>(series.size() - limit));
}

void SystemStatsHistory::append(const SystemStatsReading& reading, SystemStatsParts parts) {
  push(cpu, parts.contains(SystemStatsParts::cpu) ? reading.cpu : std::nullopt);
  push(memory, parts.contains(SystemStatsParts::memory) ? reading.memoryFraction() : std::nullopt);
  push(gpu, parts.contains(SystemStatsParts::gpu) ? reading.gpu : std::nullopt);
  const bool network = parts.contains(SystemStatsParts::network);
  push(down, network ? reading.down : std::nullopt);
  push(up, network ? reading.up : std::nullopt);
}

void SystemStatsHistory::appendGaps(std::int64_t count) {
  if (count <= 0) return;
  if (count >= capacity_) {
    *this = SystemStatsHistory(capacity_);
    return;
  }
  for (std::int64_t i = 0; i < count; ++i) {
    for (Series* s : {&cpu, &memory, &gpu, &down, &up}) push(*s, std::nullopt);
  }
}

}  // namespace quorvale
