#include "QuorvaleKit/power/SystemStatsSampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

namespace {
constexpr double kStaleAfter = 8.0;
constexpr double kDiskEvery = 15.0;
constexpr double kNever = -std::numeric_limits<double>::infinity();
}  // namespace

SystemStatsSampler::Demand::Demand(SystemStatsParts parts, double interval, bool keepsHistory)
    : parts(parts), interval(std::min(std::max(0.5, interval), 60.0)), keepsHistory(keepsHistory) {}

SystemStatsSampler::Demand SystemStatsSampler::Demand::combined(const std::vector<Demand>& all) {
  SystemStatsParts parts;
  double interval = std::numeric_limits<double>::infinity();
  bool history = false;
  for (const auto& d : all) {
    parts = parts | d.parts;
    interval = std::min(interval, d.interval);
    history = history || d.keepsHistory;
  }
  return Demand(parts, interval, history);
}

SystemStatsSampler::SystemStatsSampler(MainLoop& loop, QuorvaleActivity& activity, std::int64_t historyCapacity,
                                       std::string workerName, std::unique_ptr<SystemStatsProbe> probe,
                                       std::function<double()> uptime)
    : uptime_(uptime ? std::move(uptime) : std::function<double()>(monotonicUptime)),
      historyCapacity_(historyCapacity < 3 ? 2 : historyCapacity),
      lastDiskTime_(kNever),
      probe_(probe ? std::move(probe) : std::make_unique<SystemStatsProbe>()),
      service_(loop, activity, std::move(workerName),
               {.plan = [this](const Demand& demand) { return plan(demand); },
                .next = [this](const Snapshot&, const Demand& live) { return next(live); },
                .combine = [](const std::vector<Demand>& all) { return Demand::combined(all); },
                .fold = [this](const Snapshot& snapshot, const Sample& sample) { return fold(snapshot, sample); },
                .running = [this](bool on) { running(on); }},
               Snapshot{SystemStatsReading{}, SystemStatsHistory(historyCapacity_)}) {}

SystemStatsSampler::~SystemStatsSampler() = default;

SystemStatsSampler& SystemStatsSampler::shared() {
  return KitContext::required().service<SystemStatsSampler>([](KitContext& kit) {
    return std::make_unique<SystemStatsSampler>(kit.loop(), kit.activity(), 60, "kit.stats");
  });
}

DemandToken SystemStatsSampler::demand(const Demand& demand) {
  const auto before = service_.live();
  DemandToken token = service_.demand(demand);
  const auto& after = service_.live();
  if (after && after != before) clearStaleValues(before ? after->parts.subtracting(before->parts) : after->parts);
  return token;
}

DemandService<SystemStatsSampler::Snapshot, SystemStatsSampler::Demand, SystemStatsSampler::Sample>::ReadStep
SystemStatsSampler::plan(const Demand& demand) {
  const double now = uptime_();
  Phase phase = Phase::steady;
  if (plannedFor_ != demand) {
    // A new demand (or a start) primes the counters; a newly demanded disk is read at once.
    if (!plannedFor_ || demand.parts.subtracting(plannedFor_->parts).contains(SystemStatsParts::disk)) {
      lastDiskTime_ = kNever;
    }
    phase = Phase::priming;
  } else if (lastPhase_ == Phase::priming) {
    phase = Phase::first;
  }
  plannedFor_ = demand;
  lastPhase_ = phase;
  const bool readDisk = demand.parts.contains(SystemStatsParts::disk) && now - lastDiskTime_ >= kDiskEvery;
  if (readDisk) lastDiskTime_ = now;
  return [probe = probe_, demand, phase, now, readDisk] {
    Sample sample{.found = {},
                  .parts = demand.parts,
                  .phase = phase,
                  .uptime = now,
                  .interval = demand.interval,
                  .keepsHistory = demand.keepsHistory};
    auto& found = sample.found;
    const auto parts = demand.parts;
    if (parts.contains(SystemStatsParts::cpu)) found.cpu = probe->cpu(now);
    if (parts.contains(SystemStatsParts::memory)) found.memory = probe->memory();
    if (parts.contains(SystemStatsParts::network)) found.network = probe->network(now);
    if (parts.contains(SystemStatsParts::gpu)) found.gpu = probe->gpu();
    if (parts.contains(SystemStatsParts::disk) && readDisk) found.disk = probe->disk();
    return sample;
  };
}

Duration SystemStatsSampler::next(const Demand& live) const {
  switch (landedPhase_) {
    case Phase::priming:
      return firstSampleDelay;
    case Phase::first:
      // Keeps the samples an interval apart from the demand's start.
      return live.interval - firstSampleDelay;
    case Phase::steady:
      break;
  }
  return live.interval;
}

void SystemStatsSampler::running(bool on) {
  if (on) return;
  plannedFor_.reset();
  // The counters' last values are stale by the next start.
  service_.perform([probe = probe_]() -> std::function<void()> {
    probe->reset();
    return nullptr;
  });
}

bool SystemStatsSampler::isStale(SystemStatsParts part, SystemStatsParts newlyDemanded, double now) const {
  if (!newlyDemanded.contains(part)) return false;
  const auto it = lastRead_.find(part.rawValue());
  const double last = it == lastRead_.end() ? kNever : it->second;
  return now - last >= kStaleAfter;
}

void SystemStatsSampler::clearStaleValues(SystemStatsParts newlyDemanded) {
  if (demo()) return;
  const double now = uptime_();
  Snapshot next = state();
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
  service_.publish(std::move(next));
}

SystemStatsSampler::Snapshot SystemStatsSampler::fold(const Snapshot& snapshot, const Sample& sample) {
  lastSampleDate_ = service_.loop().now();
  ++samplesTaken_;
  landedPhase_ = sample.phase;
  const auto& found = sample.found;
  const double now = sample.uptime;
  if (found.cpu) lastRead_[SystemStatsParts::cpu.rawValue()] = now;
  if (found.memory) lastRead_[SystemStatsParts::memory.rawValue()] = now;
  if (found.network) lastRead_[SystemStatsParts::network.rawValue()] = now;
  if (found.gpu) lastRead_[SystemStatsParts::gpu.rawValue()] = now;
  if (found.disk) lastRead_[SystemStatsParts::disk.rawValue()] = now;

  Snapshot next = snapshot;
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
  const bool recordHistory = sample.phase != Phase::priming && sample.keepsHistory;
  if (recordHistory && !(sample.parts.contains(SystemStatsParts::cpu) && !found.cpu)) {
    if (lastHistoryTime_) {
      const double spacing = std::max(sample.interval, lastHistoryInterval_);
      const auto missed = static_cast<std::int64_t>(std::round((now - *lastHistoryTime_) / spacing)) - 1;
      next.history.appendGaps(missed);
    }
    next.history.append(r, sample.parts);
    lastHistoryTime_ = now;
    lastHistoryInterval_ = sample.interval;
  }
  return next;
}

void SystemStatsSampler::setDemo(std::optional<State> demo) {
  if (!demo && this->demo()) {
    lastHistoryTime_.reset();
    lastDiskTime_ = kNever;
    // The counters kept still under the demo: the next sample primes them again.
    plannedFor_.reset();
  }
  service_.setDemo(std::move(demo));
}

SystemStatsDemandModifier::SystemStatsDemandModifier(SystemStatsSampler::Demand demand, bool active,
                                                     SystemStatsSampler* sampler)
    : demand_(demand), active_(active), sampler_(sampler ? *sampler : SystemStatsSampler::shared()) {}

void SystemStatsDemandModifier::setOnScreen(bool onScreen) {
  if (onScreen == onScreen_) return;
  onScreen_ = onScreen;
  sync(false);
}

void SystemStatsDemandModifier::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  sync(false);
}

void SystemStatsDemandModifier::setDemand(const SystemStatsSampler::Demand& demand) {
  if (demand == demand_) return;
  demand_ = demand;
  sync(true);
}

void SystemStatsDemandModifier::sync(bool demandChanged) {
  if (!onScreen_ || !active_) {
    token_.reset();
  } else if (!token_.holds() || demandChanged) {
    // The new demand is added before the old one goes, so the sampler never stops in between.
    token_ = sampler_.demand(demand_);
  }
}

}  // namespace quorvale
