#pragma once
// The demand-driven system statistics service: views hold demand tokens, the service samples the union of
// the demanded parts at the shortest interval on its own worker, and publishes the latest reading with its
// history on the main thread. Rests while the activity monitor holds a pause; a demo can stand in.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/system/DemandService.h"
#include "QuorvaleKit/system/PublishedState.h"
#include "QuorvaleKit/system/SystemStats.h"
#include "QuorvaleKit/system/linux/SystemStatsProbe.h"

namespace quorvale {

class QuorvaleActivity;

class SystemStatsSampler : public PublishedState<SystemStatsSampler> {
 public:
  struct Demand {
    // Nothing demanded, at the slowest interval.
    Demand() : Demand(SystemStatsParts(), 60, false) {}
    // The interval is kept within 0.5 to 60 seconds.
    Demand(SystemStatsParts parts, double interval, bool keepsHistory);
    // Every view's parts, at the shortest interval, with history when any view keeps one.
    static Demand combined(const std::vector<Demand>& all);
    SystemStatsParts parts;
    double interval;
    bool keepsHistory;
    friend bool operator==(const Demand&, const Demand&) = default;
  };

  struct Snapshot {
    SystemStatsReading reading;
    SystemStatsHistory history;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };

  // A read shortly after a demand changes, so the processor figures (which need two reads) come at once.
  static constexpr Duration firstSampleDelay = 0.12;

  // `uptime` is the clock all sampling times are compared on (seconds since boot). The loop and the activity
  // monitor (on the same loop) must outlive the sampler.
  SystemStatsSampler(MainLoop& loop, QuorvaleActivity& activity, std::int64_t historyCapacity = 60,
                     std::string workerName = "kit.stats", std::unique_ptr<SystemStatsProbe> probe = nullptr,
                     std::function<double()> uptime = nullptr);
  ~SystemStatsSampler();
  SystemStatsSampler(const SystemStatsSampler&) = delete;
  SystemStatsSampler& operator=(const SystemStatsSampler&) = delete;

  // The kit context's sampler, on its loop and activity monitor; made on first ask.
  static SystemStatsSampler& shared();

  // Samples at once, shortly after, then at the demand's interval, until the token goes; parts newly demanded
  // whose figures are old are blanked at once.
  [[nodiscard]] DemandToken demand(const Demand& demand);

  using State = Snapshot;
  // Once a sample has brought figures (the first only primes the processor counters), or a demo stands in.
  bool hasPublished() const { return service_.demo() || samplesTaken_ > 1; }
  // A demo stands in at once and no sample is taken while it does; leaving it samples again.
  void setDemo(std::optional<State> demo);

  const Snapshot& snapshot() const { return state(); }

  // The views' demands combined, while there is one.
  const std::optional<Demand>& current() const { return service_.live(); }
  // The samples that reached the state.
  std::int64_t samplesTaken() const { return samplesTaken_; }
  bool isSampling() const { return service_.isReading(); }
  std::optional<TimePoint> lastSampleDate() const { return lastSampleDate_; }
  std::int64_t historyCapacity() const { return historyCapacity_; }
  bool isRunning() const { return service_.isRunning(); }
  MainLoop& loop() const { return service_.loop(); }

 private:
  struct Found {
    std::optional<SystemStatsProbe::CPU> cpu;
    std::optional<SystemStatsProbe::Memory> memory;
    std::optional<SystemStatsProbe::Network> network;
    std::optional<double> gpu;
    std::optional<SystemStatsProbe::Disk> disk;
    friend bool operator==(const Found&, const Found&) = default;
  };
  // Where a sample falls after the demand it serves began: the first primes the counters and keeps no
  // history, the second comes shortly after it, the rest keep the demand's pace from its start.
  enum class Phase : std::uint8_t { priming, first, steady };
  // One sample as the worker took it, with what the main thread needs to fold it in.
  struct Sample {
    Found found;
    SystemStatsParts parts;
    Phase phase = Phase::steady;
    double uptime = 0;
    double interval = 1;
    bool keepsHistory = false;
    friend bool operator==(const Sample&, const Sample&) = default;
  };

  DemandService<Snapshot, Demand, Sample>::ReadStep plan(const Demand& demand);
  Duration next(const Demand& live) const;
  void running(bool on);
  void clearStaleValues(SystemStatsParts newlyDemanded);
  bool isStale(SystemStatsParts part, SystemStatsParts newlyDemanded, double now) const;
  Snapshot fold(const Snapshot& snapshot, const Sample& sample);

  std::function<double()> uptime_;
  std::int64_t historyCapacity_;
  std::optional<TimePoint> lastSampleDate_;
  std::int64_t samplesTaken_ = 0;
  // The phase of the last sample that landed, which paces the next.
  Phase landedPhase_ = Phase::steady;
  // The demand the last planned sample served; none since the service stopped or a demo ended.
  std::optional<Demand> plannedFor_;
  Phase lastPhase_ = Phase::steady;
  std::optional<double> lastHistoryTime_;
  double lastHistoryInterval_ = 1.0;
  double lastDiskTime_;
  std::map<std::int64_t, double> lastRead_;
  std::shared_ptr<SystemStatsProbe> probe_;
  friend PublishedState<SystemStatsSampler>;
  // Last, so its worker is joined before the probe goes.
  DemandService<Snapshot, Demand, Sample> service_;
};

// Keeps a view's demand on one sampler exactly while the view is on screen and active.
class SystemStatsDemandModifier {
 public:
  // `sampler` (the shared one unless given) must outlive the modifier.
  SystemStatsDemandModifier(SystemStatsSampler::Demand demand, bool active, SystemStatsSampler* sampler = nullptr);
  void setOnScreen(bool onScreen);
  void setActive(bool active);
  void setDemand(const SystemStatsSampler::Demand& demand);
  // Whether the view's demand is held now.
  bool holds() const { return token_.holds(); }

 private:
  void sync(bool demandChanged);
  SystemStatsSampler::Demand demand_;
  bool active_;
  SystemStatsSampler& sampler_;
  DemandToken token_;
  bool onScreen_ = false;
};

}  // namespace quorvale
