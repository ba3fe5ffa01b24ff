#include "QuorvaleKit/system/linux/SystemStatsProbe.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "QuorvaleKit/system/linux/SysfsText.h"

namespace quorvale {

namespace fs = std::filesystem;

namespace {

// Interfaces that carry the machine's own traffic: Ethernet (en*, eth*) and Wi-Fi (wl*).
bool isCountedInterface(const std::string& name) {
  return name.starts_with("en") || name.starts_with("eth") || name.starts_with("wl");
}

constexpr unsigned kUp = 0x1, kLoopback = 0x8, kPointToPoint = 0x10;

// Whether the interface carries traffic now. The kernel leaves IFF_RUNNING out of the flags it shows in
// sysfs, so the link's state comes from operstate, and from carrier for drivers that leave operstate unknown.
bool linkIsUp(const fs::path& interface) {
  const auto flagsText = sysfs::readText(interface / "flags");
  if (!flagsText) return false;
  const unsigned flags = static_cast<unsigned>(std::strtoul(flagsText->c_str(), nullptr, 16));
  if ((flags & (kUp | kLoopback | kPointToPoint)) != kUp) return false;
  const auto state = sysfs::readLine(interface / "operstate");
  if (state == "up") return true;
  return state == "unknown" && sysfs::readLine(interface / "carrier") == "1";
}

}  // namespace

SystemStatsProbe::SystemStatsProbe(SystemStatsRoots roots) : roots_(std::move(roots)) {}

SystemStatsPressure SystemStatsProbe::pressureFromStall(double someAvg10, double fullAvg10) {
  // Every task stalled a tenth of the time is as bad as it gets; some tasks stalled as often
  // is a warning.
  if (fullAvg10 >= 10.0) return SystemStatsPressure::critical;
  if (someAvg10 >= 10.0) return SystemStatsPressure::warning;
  return SystemStatsPressure::normal;
}

SystemStatsPressure SystemStatsProbe::pressureFrom(const std::string& psi) {
  // The "avg10=" figure of the line that starts with `kind`.
  const auto averageOf = [&](std::string_view kind) {
    std::istringstream in(psi);
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with(kind)) continue;
      const auto at = line.find("avg10=");
      if (at == std::string::npos) return 0.0;
      const double value = std::strtod(line.c_str() + at + 6, nullptr);
      return std::isfinite(value) ? value : 0.0;
    }
    return 0.0;
  };
  return pressureFromStall(averageOf("some"), averageOf("full"));
}

std::optional<SystemStatsProbe::Memory> SystemStatsProbe::memory() {
  const auto text = sysfs::readText(roots_.proc / "meminfo");
  if (!text) return std::nullopt;
  std::map<std::string, std::uint64_t> kb;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (auto v = sysfs::parseUnsigned(line.substr(colon + 1))) kb[line.substr(0, colon)] = *v;
  }
  const auto total = kb.find("MemTotal");
  if (total == kb.end() || total->second == 0) return std::nullopt;
  std::uint64_t available = 0;
  if (auto a = kb.find("MemAvailable"); a != kb.end()) {
    available = a->second;
  } else {
    available = kb["MemFree"] + kb["Buffers"] + kb["Cached"];
  }
  Memory m;
  m.total = total->second * 1024;
  m.used = std::min(total->second - std::min(available, total->second), total->second) * 1024;
  const auto swapTotal = kb["SwapTotal"], swapFree = kb["SwapFree"];
  m.swapUsed = (swapTotal - std::min(swapFree, swapTotal)) * 1024;
  if (const auto pressure = sysfs::readText(roots_.proc / "pressure" / "memory")) m.pressure = pressureFrom(*pressure);
  return m;
}

std::optional<SystemStatsProbe::CPU> SystemStatsProbe::cpuShares(const std::vector<CounterSample>& before,
                                                                 const std::vector<CounterSample>& after) {
  if (before.size() != after.size() || after.empty()) return std::nullopt;
  CPU result;
  std::uint64_t userSum = 0, systemSum = 0, allSum = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Unsigned differences count a counter that wrapped once correctly.
    const std::uint64_t dUser = after[i].user - before[i].user;
    const std::uint64_t dSystem = after[i].system - before[i].system;
    const std::uint64_t dIdle = after[i].idle - before[i].idle;
    const std::uint64_t dNice = after[i].nice - before[i].nice;
    const std::uint64_t busy = dUser + dNice + dSystem;
    const std::uint64_t all = busy + dIdle;
    result.cores.push_back(all == 0 ? 0.0 : static_cast<double>(busy) / static_cast<double>(all));
    userSum += dUser + dNice;
    systemSum += dSystem;
    allSum += all;
  }
  if (allSum == 0) return std::nullopt;
  result.user = static_cast<double>(userSum) / static_cast<double>(allSum);
  result.system = static_cast<double>(systemSum) / static_cast<double>(allSum);
  result.total = std::min(1.0, result.user + result.system);
  return result;
}

std::optional<SystemStatsProbe::CPU> SystemStatsProbe::cpu(double now) {
  const auto text = sysfs::readText(roots_.proc / "stat");
  if (!text) return std::nullopt;
  std::vector<CounterSample> ticks;
  std::istringstream lines(*text);
  std::string line;
  bool any = false;
  while (std::getline(lines, line)) {
    // Per-processor lines only: "cpu0 …", not the "cpu " total.
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream fields(line.substr(line.find(' ')));
    std::uint64_t v[8] = {};
    int n = 0;
    while (n < 8 && fields >> v[n]) ++n;
    any = true;
    if (n < 4) {
      ticks.clear();  // a short line: no reading rather than a guess
      break;
    }
    // user nice system idle iowait irq softirq steal
    ticks.push_back({v[0], v[2] + v[5] + v[6] + v[7], v[3] + v[4], v[1]});
  }
  if (!any) return std::nullopt;
  const double elapsed = now - previousTicksTime_;
  auto old = std::exchange(previousTicks_, ticks);
  previousTicksTime_ = now;
  if (!(elapsed < 8.0)) return std::nullopt;
  return cpuShares(old, ticks);
}

std::optional<std::map<std::string, SystemStatsProbe::NetworkCount>> SystemStatsProbe::readNetwork() const {
  const auto text = sysfs::readText(roots_.proc / "net" / "dev");
  if (!text) return std::nullopt;
  std::map<std::string, NetworkCount> counts;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    if (!isCountedInterface(name)) continue;
    if (!linkIsUp(roots_.sys / "class" / "net" / name)) continue;
    std::istringstream fields(line.substr(colon + 1));
    std::uint64_t v[10] = {};
    int n = 0;
    while (n < 10 && fields >> v[n]) ++n;
    if (n < 10) continue;
    // receive: bytes packets errs drop fifo frame compressed multicast; transmit: bytes packets …
    counts[name] = NetworkCount{v[0], v[8], v[1] + v[9]};
  }
  return counts;
}

std::optional<SystemStatsProbe::Network> SystemStatsProbe::network(double now) {
  auto current = readNetwork();
  if (!current) return std::nullopt;
  const double elapsed = now - previousNetworkTime_;
  auto old = std::exchange(previousNetwork_, *current);
  previousNetworkTime_ = now;
  if (old.empty() || elapsed <= 0.05 || elapsed >= 8.0) return std::nullopt;
  std::uint64_t downSum = 0, upSum = 0;
  for (const auto& [name, count] : *current) {
    const auto before = old.find(name);
    if (before == old.end()) continue;
    // Counters that went backwards mean the interface was reset: leave it out this time.
    const std::uint64_t dPackets = count.packets - before->second.packets;
    if (dPackets >= (std::uint64_t{1} << 63)) continue;
    downSum += count.received - before->second.received;
    upSum += count.sent - before->second.sent;
  }
  return Network{static_cast<double>(downSum) / elapsed, static_cast<double>(upSum) / elapsed};
}

std::optional<double> SystemStatsProbe::gpu() {
  if (!accelerators_) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(roots_.sys / "class" / "drm", ec), end; !ec && it != end; it.increment(ec)) {
      const auto name = it->path().filename().string();
      if (!name.starts_with("card") || name.find('-') != std::string::npos) continue;
      const auto busy = it->path() / "device" / "gpu_busy_percent";
      if (fs::exists(busy, ec)) found.push_back(busy);
    }
    std::sort(found.begin(), found.end());
    accelerators_ = std::move(found);
  }
  std::optional<double> best;
  for (const auto& path : *accelerators_) {
    const auto text = sysfs::readText(path);
    if (!text) continue;
    const auto percent = sysfs::parseSigned(*text);
    if (!percent) continue;
    double value = static_cast<double>(*percent) / 100.0;
    if (value <= 0) value = 0;
    value = std::min(value, 1.0);
    best = std::max(best.value_or(0.0), value);
  }
  return best;
}

SystemStatsProbe::Disk SystemStatsProbe::clampDisk(std::int64_t free, std::int64_t total) {
  return Disk{std::min(std::max<std::int64_t>(free, 0), total), total};
}

std::optional<SystemStatsProbe::Disk> SystemStatsProbe::disk() {
  struct statvfs st {};
  if (statvfs(roots_.startupVolume.c_str(), &st) != 0) return std::nullopt;
  const auto total = static_cast<std::int64_t>(st.f_blocks * st.f_frsize);
  if (total <= 0) return std::nullopt;
  return clampDisk(static_cast<std::int64_t>(st.f_bavail * st.f_frsize), total);
}

void SystemStatsProbe::reset() {
  previousTicks_.clear();
  previousNetwork_.clear();
  accelerators_.reset();
}

std::vector<SystemStatsCoreKind> SystemStatsProbe::readCoreKinds(const fs::path& sys) {
  // Hybrid processors list their performance and efficiency cores as two kernel PMUs.
  std::map<int, SystemStatsCoreKind> kinds;
  for (const auto& [pmu, kind] : {std::pair{"cpu_core", SystemStatsCoreKind::performance},
                                  std::pair{"cpu_atom", SystemStatsCoreKind::efficiency}}) {
    const auto text = sysfs::readText(sys / "devices" / pmu / "cpus");
    if (!text) continue;
    for (int id : sysfs::parseCpuList(*text)) kinds[id] = kind;
  }
  if (kinds.empty()) return {};
  std::vector<SystemStatsCoreKind> list(static_cast<std::size_t>(kinds.rbegin()->first) + 1,
                                        SystemStatsCoreKind::unknown);
  for (const auto& [id, kind] : kinds) list[static_cast<std::size_t>(id)] = kind;
  return list;
}

const std::vector<SystemStatsCoreKind>& SystemStatsProbe::coreKinds() {
  static const std::vector<SystemStatsCoreKind> kinds = readCoreKinds("/sys");
  return kinds;
}

std::pair<int, int> SystemStatsProbe::coreCounts() {
  const auto& kinds = coreKinds();
  return {static_cast<int>(std::count(kinds.begin(), kinds.end(), SystemStatsCoreKind::efficiency)),
          static_cast<int>(std::count(kinds.begin(), kinds.end(), SystemStatsCoreKind::performance))};
}

}  // namespace quorvale
