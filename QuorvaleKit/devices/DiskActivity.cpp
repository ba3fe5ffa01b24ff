#include "QuorvaleKit/devices/DiskActivity.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "QuorvaleKit/power/SysfsText.h"

namespace quorvale {

namespace {
// The kernel counts these sectors in 512-byte units whatever the disk's own sector size.
constexpr std::uint64_t kSectorBytes = 512;
}  // namespace

DiskActivityProbe::DiskActivityProbe(std::filesystem::path procRoot, std::filesystem::path sysRoot)
    : procRoot_(std::move(procRoot)), sysRoot_(std::move(sysRoot)) {}

DiskActivityTotals DiskActivityProbe::totals() const {
  DiskActivityTotals totals;
  std::istringstream in(sysfs::readText(procRoot_ / "diskstats").value_or(std::string()));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::uint64_t major = 0, minor = 0;
    std::string name;
    std::uint64_t readsDone = 0, readsMerged = 0, sectorsRead = 0, readTime = 0;
    std::uint64_t writesDone = 0, writesMerged = 0, sectorsWritten = 0;
    if (!(fields >> major >> minor >> name >> readsDone >> readsMerged >> sectorsRead >> readTime >> writesDone >>
          writesMerged >> sectorsWritten)) {
      continue;
    }
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") continue;
    std::error_code error;
    if (!std::filesystem::exists(sysRoot_ / "block" / name / "device", error)) continue;
    totals[(major << 32) | minor] = {sectorsRead * kSectorBytes, sectorsWritten * kSectorBytes};
  }
  return totals;
}

std::optional<DiskActivityRatePair> DiskActivityProbe::sample(double at) {
  auto current = totals();
  const double interval = at - previousTime_;
  auto old = std::exchange(previous_, std::move(current));
  previousTime_ = at;
  if (old.empty() || !(interval < 8.0)) return std::nullopt;
  return DiskActivityRates::rates(old, previous_, interval);
}

void DiskActivityProbe::reset() {
  previous_.clear();
  previousTime_ = 0;
}

namespace DiskActivityRates {

std::optional<DiskActivityRatePair> rates(const DiskActivityTotals& from, const DiskActivityTotals& to, double over) {
  if (!(over > 0.05)) return std::nullopt;
  std::uint64_t readSum = 0, writeSum = 0;
  for (const auto& [id, now] : to) {
    const auto before = from.find(id);
    if (before == from.end()) continue;
    if (now.read < before->second.read || now.written < before->second.written) continue;
    readSum += now.read - before->second.read;
    writeSum += now.written - before->second.written;
  }
  return DiskActivityRatePair{static_cast<double>(readSum) / over, static_cast<double>(writeSum) / over};
}

bool isBusy(double read, double write) { return read + write >= 500'000; }

}  // namespace DiskActivityRates

DiskActivityHistory::DiskActivityHistory(std::int64_t capacity) : capacity(std::max<std::int64_t>(capacity, 2)) {}

void DiskActivityHistory::append(std::optional<double> readRate, std::optional<double> writeRate) {
  read.push_back(readRate);
  write.push_back(writeRate);
  const auto keep = static_cast<std::size_t>(capacity);
  if (read.size() > keep) read.erase(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(read.size() - keep));
  if (write.size() > keep) write.erase(write.begin(), write.begin() + static_cast<std::ptrdiff_t>(write.size() - keep));
}

void DiskActivityHistory::skip(std::int64_t missed) {
  if (missed <= 0) return;
  if (missed >= capacity) {
    read.clear();
    write.clear();
    return;
  }
  for (std::int64_t i = 0; i < missed; ++i) append(std::nullopt, std::nullopt);
}

namespace DiskActivityScale {

double top(const std::vector<std::vector<std::optional<double>>>& series) {
  double best = floor;
  for (const auto& values : series) {
    for (const auto& v : values) {
      if (v && std::isfinite(*v)) best = std::max(best, *v);
    }
  }
  return best;
}

}  // namespace DiskActivityScale

}  // namespace quorvale
