#include "QuorvaleKit/devices/MacHealth.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "QuorvaleKit/devices/ReaderText.h"
#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/system/linux/SysfsText.h"

namespace quorvale {

namespace {

std::optional<long long> readInteger(const std::filesystem::path& path) {
  const auto text = sysfs::readText(path);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  long long value = 0;
  if (!(in >> value)) return std::nullopt;
  return value;
}

std::uint64_t systemPhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

}  // namespace

std::optional<MacHealthLevel> macHealthLevelFromRaw(int raw) {
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<MacHealthLevel>(raw);
}

MacHeat macHeatFromState(int state) { return macHeatFromRaw(state).value_or(MacHeat::normal); }

std::optional<MacHeat> macHeatFromRaw(int raw) {
  if (raw < 0 || raw > 3) return std::nullopt;
  return static_cast<MacHeat>(raw);
}

std::string_view title(MacHeat heat) {
  switch (heat) {
    case MacHeat::normal:
      return "Normal";
    case MacHeat::fair:
      return "Fair";
    case MacHeat::serious:
      return "Serious";
    case MacHeat::critical:
      return "Critical";
  }
  return "Normal";
}

MacHealthLevel level(MacHeat heat) {
  switch (heat) {
    case MacHeat::normal:
    case MacHeat::fair:
      return MacHealthLevel::calm;
    case MacHeat::serious:
      return MacHealthLevel::raised;
    case MacHeat::critical:
      return MacHealthLevel::high;
  }
  return MacHealthLevel::calm;
}

MacHealthProbe::MacHealthProbe(MacHealthSources sources) : sources_(std::move(sources)) {
  if (!sources_.physicalMemory) sources_.physicalMemory = systemPhysicalMemory;
}

std::optional<TimePoint> MacHealthProbe::bootTime() const {
  const auto text = sysfs::readText(sources_.proc / "stat");
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("btime ")) continue;
    std::istringstream value(line.substr(6));
    long long seconds = 0;
    if (!(value >> seconds) || seconds <= 0) return std::nullopt;
    return static_cast<double>(seconds) - kReferenceDateUnixSeconds;
  }
  return std::nullopt;
}

int MacHealthProbe::thermalState() const {
  int state = 0;
  std::error_code error;
  for (const auto& zone : std::filesystem::directory_iterator(sources_.sys / "class" / "thermal", error)) {
    if (!zone.path().filename().string().starts_with("thermal_zone")) continue;
    const auto temp = readInteger(zone.path() / "temp");
    if (!temp) continue;
    for (int trip = 0; trip < 64; ++trip) {
      const auto base = zone.path() / ("trip_point_" + std::to_string(trip));
      const auto tripTemp = readInteger(base.string() + "_temp");
      if (!tripTemp) break;
      // Firmware fills unused trips with 0 or a negative sentinel.
      if (*tripTemp <= 0 || *temp < *tripTemp) continue;
      const auto type = sysfs::readWord(base.string() + "_type");
      int reached = 0;
      if (type == "critical" || type == "hot")
        reached = 3;
      else if (type == "passive")
        reached = 2;
      else if (type == "active")
        reached = 1;
      state = std::max(state, reached);
    }
  }
  return state;
}

MacHealthReading MacHealthProbe::read() const {
  // A probe of its own each time: memory needs none of the counters a probe keeps between calls.
  const auto memory = SystemStatsProbe(SystemStatsRoots{sources_.proc, sources_.sys}).memory();
  MacHealthReading reading;
  reading.bootTime = bootTime();
  reading.heat = macHeatFromState(thermalState());
  if (memory) {
    reading.memoryUsed = memory->used;
    reading.memoryTotal = memory->total;
    reading.pressure = memory->pressure;
    reading.swapUsed = memory->swapUsed;
  } else {
    reading.memoryTotal = sources_.physicalMemory();
  }
  return reading;
}

namespace MacHealthText {

std::string uptime(double seconds, const std::string& locale) {
  using readertext::DurationUnit;
  const auto units = seconds >= 86400 ? std::vector{DurationUnit::day, DurationUnit::hour}
                                      : std::vector{DurationUnit::hour, DurationUnit::minute};
  auto text = readertext::duration(seconds, units, locale);
  if (text.empty()) text = readertext::duration(0, units, locale);
  return text;
}

std::string bootTime(TimePoint boot, TimePoint now, const CivilCalendar& calendar) {
  const double elapsed = now - boot;
  return calendar.format(boot, elapsed < 518400 ? "EEEjmm" : "dMMM");
}

std::string_view pressure(SystemStatsPressure pressure) {
  switch (pressure) {
    case SystemStatsPressure::normal:
      return "Normal";
    case SystemStatsPressure::warning:
      return "Elevated";
    case SystemStatsPressure::critical:
      return "Critical";
  }
  return "Normal";
}

MacHealthLevel pressureLevel(SystemStatsPressure pressure) {
  switch (pressure) {
    case SystemStatsPressure::normal:
      return MacHealthLevel::calm;
    case SystemStatsPressure::warning:
      return MacHealthLevel::raised;
    case SystemStatsPressure::critical:
      return MacHealthLevel::high;
  }
  return MacHealthLevel::calm;
}

bool isSwappingHeavily(std::uint64_t swapUsed, std::uint64_t memoryTotal) {
  return memoryTotal != 0 && swapUsed >= memoryTotal / 2;
}

std::string swap(std::uint64_t bytes, const std::string& locale) {
  if (bytes == 0) return "None";
  const auto capped = std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(INT64_MAX));
  return readertext::bytes(capped, readertext::ByteUnits::binary, locale);
}

std::string memory(std::uint64_t used, std::uint64_t total, const std::string& locale) {
  const double gib = 1024.0 * 1024.0 * 1024.0;
  const double usedGiB = static_cast<double>(used) / gib;
  const double totalGiB = std::round(static_cast<double>(total) / gib);
  return readertext::number(usedGiB, usedGiB < 99.95 ? 1 : 0, locale) + " of " +
         readertext::number(totalGiB, 0, locale) + " GB";
}

std::pair<std::string, MacHealthLevel> summary(MacHeat heat, SystemStatsPressure pressure, bool swappingHeavily) {
  if (heat == MacHeat::critical) return {"Very hot", MacHealthLevel::high};
  if (pressure == SystemStatsPressure::critical) return {"Out of memory", MacHealthLevel::high};
  if (heat == MacHeat::serious) return {"Running hot", MacHealthLevel::raised};
  if (pressure == SystemStatsPressure::warning) return {"Memory is tight", MacHealthLevel::raised};
  if (swappingHeavily) return {"Swapping a lot", MacHealthLevel::raised};
  return {"Running smoothly", MacHealthLevel::calm};
}

}  // namespace MacHealthText

}  // namespace quorvale
