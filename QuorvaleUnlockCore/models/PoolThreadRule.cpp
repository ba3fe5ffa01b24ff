#include "QuorvaleUnlockCore/models/PoolThreadRule.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace quorvale {

std::vector<CoreTicks> parseCoreTicks(std::string_view procStat) {
  std::vector<CoreTicks> cores;
  while (!procStat.empty()) {
    const auto end = procStat.find('\n');
    std::string_view line = procStat.substr(0, end);
    procStat = end == std::string_view::npos ? std::string_view() : procStat.substr(end + 1);
    if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    line.remove_prefix(3);
    CoreTicks ticks;
    auto [at, error] = std::from_chars(line.data(), line.data() + line.size(), ticks.core);
    if (error != std::errc{}) continue;
    // user nice system idle iowait irq softirq steal; guest time is already counted in user.
    std::uint64_t fields[8] = {};
    int read = 0;
    const char* const stop = line.data() + line.size();
    while (read < 8) {
      while (at < stop && *at == ' ') ++at;
      const auto [next, bad] = std::from_chars(at, stop, fields[read]);
      if (bad != std::errc{}) break;
      at = next;
      ++read;
    }
    // Kernels before 2.6.11 wrote fewer fields; anything shorter than idle is unreadable.
    if (read < 4) continue;
    ticks.idle = fields[3] + fields[4];
    for (int i = 0; i < read; ++i) ticks.total += fields[i];
    cores.push_back(ticks);
  }
  return cores;
}

int poolThreadsFor(int poolSize, const std::vector<int>& allowed, const CoreLoadSample& before,
                   const CoreLoadSample& after) {
  if (poolSize <= 1 || allowed.empty()) return 1;
  const double wall = after.wallSeconds - before.wallSeconds;
  if (!(wall > 0) || !std::isfinite(wall)) return 1;
  std::map<int, const CoreTicks*> earlier;
  for (const auto& c : before.cores) earlier[c.core] = &c;
  double idleCores = 0;
  bool counted = false;
  for (const int core : allowed) {
    const auto was = earlier.find(core);
    const auto now =
        std::find_if(after.cores.begin(), after.cores.end(), [&](const auto& c) { return c.core == core; });
    if (was == earlier.end() || now == after.cores.end()) continue;
    const CoreTicks& a = *was->second;
    const CoreTicks& b = *now;
    // Counters only grow; one that went back (a core taken offline and back) says nothing.
    if (b.total <= a.total || b.idle < a.idle) continue;
    counted = true;
    idleCores += std::min(1.0, double(b.idle - a.idle) / double(b.total - a.total));
  }
  if (!counted) return 1;
  const double ours = std::clamp((after.processSeconds - before.processSeconds) / wall, 0.0, double(allowed.size()));
  const double room = std::min(double(allowed.size()), idleCores + ours);
  // The pool's threads each need a core, and the camera, the main loop and the desktop one more.
  return room >= poolSize + 1 ? poolSize : 1;
}

PoolThreadRule::PoolThreadRule(std::shared_ptr<CoreLoadReading> reading, int poolSize, double interval,
                               double staleAfter)
    : reading_(std::move(reading)), poolSize_(poolSize), interval_(interval), staleAfter_(staleAfter) {}

int PoolThreadRule::threads() {
  if (poolSize_ <= 1 || !reading_) return 1;
  std::unique_lock held(lock_, std::try_to_lock);
  if (!held) return decided_.load();
  const double now = reading_->now();
  if (lastAt_ && now - *lastAt_ < interval_) return decided_.load();
  const auto allowed = reading_->allowedCores();
  auto sample = reading_->sample();
  int decided = 1;
  if (last_ && sample && allowed && now - *lastAt_ <= staleAfter_)
    decided = poolThreadsFor(poolSize_, *allowed, *last_, *sample);
  last_ = std::move(sample);
  lastAt_ = now;
  decided_.store(decided);
  return decided;
}

}  // namespace quorvale
