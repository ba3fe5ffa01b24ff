#pragma once
// One look at how the computer is doing: when it started, how hot it runs, memory in use and under
// what pressure, swap; with the texts and the calm/raised/high level a widget shows.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/system/linux/SystemStatsProbe.h"

namespace quorvale {

class CivilCalendar;

enum class MacHealthLevel : std::uint8_t { calm = 0, raised = 1, high = 2 };
std::optional<MacHealthLevel> macHealthLevelFromRaw(int raw);

enum class MacHeat : std::uint8_t { normal = 0, fair = 1, serious = 2, critical = 3 };
// A thermal state of 0...3 keeps its case; anything else is normal.
MacHeat macHeatFromState(int state);
std::optional<MacHeat> macHeatFromRaw(int raw);
std::string_view title(MacHeat heat);
MacHealthLevel level(MacHeat heat);

struct MacHealthReading {
  std::optional<TimePoint> bootTime;
  MacHeat heat = MacHeat::normal;
  SystemStatsPressure pressure = SystemStatsPressure::normal;
  std::optional<std::uint64_t> memoryUsed;
  std::uint64_t memoryTotal = 0;
  std::uint64_t swapUsed = 0;
  bool operator==(const MacHealthReading&) const = default;
};

// Where the probe looks: /proc, /sys, and the physical memory when the counters cannot be read.
struct MacHealthSources {
  std::filesystem::path proc = "/proc";
  std::filesystem::path sys = "/sys";
  std::function<std::uint64_t()> physicalMemory;  // default: sysconf pages times page size
};

class MacHealthProbe {
 public:
  explicit MacHealthProbe(MacHealthSources sources = {});
  MacHealthReading read() const;
  // From the "btime" line of /proc/stat; none when absent or not after 1970.
  std::optional<TimePoint> bootTime() const;
  // The hottest thermal zone against its own trip points: past an active (fan) trip fair, past a
  // passive (throttling) trip serious, at a hot or critical trip critical.
  int thermalState() const;

 private:
  MacHealthSources sources_;
};

namespace MacHealthText {
std::string uptime(double seconds, const std::string& locale);
std::string bootTime(TimePoint boot, TimePoint now, const CivilCalendar& calendar);
std::string_view pressure(SystemStatsPressure pressure);
MacHealthLevel pressureLevel(SystemStatsPressure pressure);
bool isSwappingHeavily(std::uint64_t swapUsed, std::uint64_t memoryTotal);
std::string swap(std::uint64_t bytes, const std::string& locale);
std::string memory(std::uint64_t used, std::uint64_t total, const std::string& locale);
std::pair<std::string, MacHealthLevel> summary(MacHeat heat, SystemStatsPressure pressure, bool swappingHeavily);
}  // namespace MacHealthText

}  // namespace quorvale
