#include "QuorvaleKit/power/SystemStatsSampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "QuorvaleKit/foundation/Uuid.h"

namespace quorvale {

namespace {
constexpr double kStaleAfter = 8.0;
constexpr double kDiskEvery = 15.0;
constexpr double kFirstSampleDelay = 0.12;
}  // namespace

SystemStatsSampler::Demand::Demand(SystemStatsParts parts, double interval, bool keepsHistory)
    : parts(parts), interval(std::min(std::max(0.5, interval), 60.0)), keepsHistory(keepsHistory) {}

SystemStatsSampler::SystemStatsSampler(MainLoop& loop, QuorvaleActivity& activity, std::int64_t historyCapacity,
                                       std::string queueLabel, std::unique_ptr<SystemStatsProbe> probe,
                                       std::function<double()> uptime)
    : loop_(loop),
      activity_(activity),
      uptime_(uptime ? std::move(uptime) : std::function<double()>(monotonicUptime)),
      historyCapacity_(historyCapacity < 3 ? 2 : historyCapacity),
      snapshot_{SystemStatsReading{}, SystemStatsHistory(historyCapacity_)},
      lastDiskTime_(-std::numeric_limits<double>::infinity()),
      probe_(probe ? std::move(probe) : std::make_unique<SystemStatsProbe>()),
      queue_(std::move(queueLabel)) {}

SystemStatsSampler::~SystemStatsSampler() {
  if (timer_) timer_->invalidate();
  if (firstSample_) firstSample_->cancel();
}

std::shared_ptr<SystemStatsSampler> SystemStatsSampler::shared() {
  static std::once_flag once;
  static std::shared_ptr<SystemStatsSampler> sampler;
  std::call_once(once, [] {
    static QtMainLoop loop;
    sampler = std::make_shared<SystemStatsSampler>(loop, QuorvaleActivity::shared(), 60, "app.kelpmarrows.stats");
  });
  return sampler;
}

void SystemStatsSampler::publish(Snapshot snapshot) {
  if (snapshot == snapshot_) return;
  snapshot_ = std::move(snapshot);
  observers_.notify(snapshot_);
}

void SystemStatsSampler::setDemand(const Demand& demand, const std::string& key) {
  if (auto it = demands_.find(key); it != demands_.end() && it->second == demand) return;
  demands_.insert_or_assign(key, demand);
  reschedule();
}

void SystemStatsSampler::removeDemand(const std::string& key) {
  if (demands_.erase(key) == 0) return;
  reschedule();
}

std::optional<SystemStatsSampler::Demand> SystemStatsSampler::combinedDemand() const {
  if (demands_.empty()) return std::nullopt;
  SystemStatsParts parts;
  double interval = std::numeric_limits<double>::infinity();
  bool history = false;
  for (const auto& [key, d] : demands_) {
    parts = parts | d.parts;
    interval = std::min(interval, d.interval);
    history = history || d.keepsHistory;
  }
  return Demand(parts, interval, history);
}

void SystemStatsSampler::reschedule() {
  const auto next = combinedDemand();
  if (next == current_) return;
  const bool wasStopped = !current_;
  const SystemStatsParts newlyDemanded =
      next ? (current_ ? next->parts.subtracting(current_->parts) : next->parts) : SystemStatsParts();
  current_ = next;
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (firstSample_) firstSample_->cancel();
  firstSample_.reset();
  ++generation_;
  if (!next) {
    queue_.post([probe = probe_] { probe->reset(); });
    return;
  }
  if (wasStopped || newlyDemanded.contains(SystemStatsParts::disk)) {
    lastDiskTime_ = -std::numeric_limits<double>::infinity();
  }
  clearStaleValues(newlyDemanded);
  tick(false);
  firstSample_ = loop_.schedule(loop_.now() + kFirstSampleDelay, 0, guard_.guarded([this] { tick(true); }));
  timer_ = std::make_unique<RepeatingTimer>(loop_, next->interval, 0.2 * next->interval, guard_.guarded([this] {
    QuorvaleActivity::tickUnlessPaused(activity_, [this] { tick(true); });
  }));
}

bool SystemStatsSampler::isStale(SystemStatsParts part, SystemStatsParts newlyDemanded, double now) const {
  if (!newlyDemanded.contains(part)) return false;
  const auto it = lastRead_.find(part.rawValue());
  const double last = it == lastRead_.end() ? -std::numeric_limits<double>::infinity() : it->second;
  return now - last >= kStaleAfter;
}

void SystemStatsSampler::clearStaleValues(SystemStatsParts newlyDemanded) {
  if (demo_) return;
  const double now = uptime_();
  Snapshot next = snapshot_;
  if (isStale(SystemStatsParts::cpu, newlyDemanded, now)) {
    next.reading.cpu.reset();
    next.reading.cpuUser.reset();
    next.reading.cpuSystem.reset();
    next.reading.cores.clear();
  }
  if (isStale(SystemStatsParts::network, newlyDemanded, now)) {
    next.reading.down.reset();
    next.reading.up.reset();
  }
  publish(std::move(next));
}

void SystemStatsSampler::tick(bool regular) {
  if (!activity_.isActive()) return;
  if (!current_) return;
  const double now = uptime_();
  const bool readDisk = current_->parts.contains(SystemStatsParts::disk) && now - lastDiskTime_ >= kDiskEvery;
  if (readDisk) lastDiskTime_ = now;
  const bool recordHistory = regular && current_->keepsHistory;
  const SystemStatsParts parts = current_->parts;
  auto deliver = guard_.guarded([this, generation = generation_, parts, recordHistory, now](const Found& found) {
    if (generation != generation_) return;
    apply(found, parts, recordHistory, now);
  });
  queue_.post([probe = probe_, parts, now, readDisk, deliver, &loop = loop_] {
    Found found;
    if (parts.contains(SystemStatsParts::cpu)) found.cpu = probe->cpu(now);
    if (parts.contains(SystemStatsParts::memory)) found.memory = probe->memory();
    if (parts.contains(SystemStatsParts::network)) found.network = probe->network(now);
    if (parts.contains(SystemStatsParts::gpu)) found.gpu = probe->gpu();
    if (parts.contains(SystemStatsParts::disk) && readDisk) found.disk = probe->disk();
    loop.post([deliver, found]() mutable { deliver(found); });
  });
}

void SystemStatsSampler::apply(const Found& found, SystemStatsParts parts, bool recordHistory, double now) {
  ++samplesTaken_;
  lastSampleDate_ = loop_.now();
  if (demo_) return;
  if (found.cpu) lastRead_[SystemStatsParts::cpu.rawValue()] = now;
  if (found.memory) lastRead_[SystemStatsParts::memory.rawValue()] = now;
  if (found.network) lastRead_[SystemStatsParts::network.rawValue()] = now;
  if (found.gpu) lastRead_[SystemStatsParts::gpu.rawValue()] = now;
  if (found.disk) lastRead_[SystemStatsParts::disk.rawValue()] = now;

  Snapshot next = snapshot_;
  auto& r = next.reading;
  if (found.cpu) {
    r.cpu = found.cpu->total;
    r.cpuUser = found.cpu->user;
    r.cpuSystem = found.cpu->system;
    r.cores = found.cpu->cores;
  }
  if (found.memory) {
    r.memoryUsed = found.memory->used;
    r.memoryTotal = found.memory->total;
    r.pressure = found.memory->pressure;
    r.swapUsed = found.memory->swapUsed;
  }
  if (found.network) {
    r.down = found.network->down;
    r.up = found.network->up;
  }
  if (found.gpu) r.gpu = found.gpu;
  if (found.disk) {
    r.diskFree = found.disk->free;
    r.diskTotal = found.disk->total;
  }
  if (recordHistory && current_ && !(parts.contains(SystemStatsParts::cpu) && !found.cpu)) {
    if (lastHistoryTime_) {
      const double spacing = std::max(current_->interval, lastHistoryInterval_);
      const auto missed = static_cast<std::int64_t>(std::round((now - *lastHistoryTime_) / spacing)) - 1;
      next.history.appendGaps(missed);
    }
    next.history.append(r, parts);
    lastHistoryTime_ = now;
    lastHistoryInterval_ = current_->interval;
  }
  publish(std::move(next));
}

void SystemStatsSampler::setDemo(std::optional<Snapshot> demo) {
  const bool had = demo_.has_value();
  demo_ = std::move(demo);
  if (demo_) {
    publish(*demo_);
  } else if (had) {
    publish(Snapshot{SystemStatsReading{}, SystemStatsHistory(historyCapacity_)});
    lastHistoryTime_.reset();
    lastDiskTime_ = -std::numeric_limits<double>::infinity();
  }
}

SystemStatsDemandToken::SystemStatsDemandToken() : key_("view." + Uuid::random().string()) {}

SystemStatsDemandToken::~SystemStatsDemandToken() {
  if (auto sampler = sampler_.lock()) {
    sampler->loop().post([sampler, key = key_] { sampler->removeDemand(key); });
  }
}

void SystemStatsDemandToken::update(const std::optional<SystemStatsSampler::Demand>& demand,
                                    const std::shared_ptr<SystemStatsSampler>& sampler) {
  if (auto previous = sampler_.lock(); previous && previous != sampler) previous->removeDemand(key_);
  sampler_ = sampler;
  if (!sampler) return;
  if (demand) {
    sampler->setDemand(*demand, key_);
  } else {
    sampler->removeDemand(key_);
  }
}

SystemStatsDemandModifier::SystemStatsDemandModifier(SystemStatsSampler::Demand demand, bool active,
                                                     std::shared_ptr<SystemStatsSampler> sampler)
    : demand_(demand), active_(active), sampler_(sampler ? std::move(sampler) : SystemStatsSampler::shared()) {}

void SystemStatsDemandModifier::setOnScreen(bool onScreen) {
  onScreen_ = onScreen;
  sync();
}

void SystemStatsDemandModifier::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  sync();
}

void SystemStatsDemandModifier::setDemand(const SystemStatsSampler::Demand& demand) {
  if (demand == demand_) return;
  demand_ = demand;
  sync();
}

void SystemStatsDemandModifier::sync() {
  token_.update(onScreen_ && active_ ? std::optional(demand_) : std::nullopt, sampler_);
}

}  // namespace quorvale
