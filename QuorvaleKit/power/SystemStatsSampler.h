#pragma once
// The demand-driven system statistics service: views register keyed demands, one timer samples
// the union of the demanded parts at the shortest interval on a background queue, and the latest
// reading with its history is published on the main thread. Rests while the activity monitor
// holds a pause reason; a demo snapshot can stand in for live data.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/RepeatingTimer.h"
#include "QuorvaleKit/system/SystemStats.h"
#include "QuorvaleKit/system/linux/SystemStatsProbe.h"

namespace quorvale {

class SystemStatsSampler : public std::enable_shared_from_this<SystemStatsSampler> {
 public:
  struct Demand {
    // The interval is kept within 0.5 to 60 seconds.
    Demand(SystemStatsParts parts, double interval, bool keepsHistory);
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

  // `uptime` is the clock all sampling times are compared on (seconds since boot). The loop and
  // the activity monitor (on the same loop) must outlive the sampler.
  SystemStatsSampler(MainLoop& loop, QuorvaleActivity& activity, std::int64_t historyCapacity = 60,
                     std::string queueLabel = "quorvale.stats", std::unique_ptr<SystemStatsProbe> probe = nullptr,
                     std::function<double()> uptime = nullptr);
  ~SystemStatsSampler();
  SystemStatsSampler(const SystemStatsSampler&) = delete;
  SystemStatsSampler& operator=(const SystemStatsSampler&) = delete;

  // The process-wide sampler on the Qt main loop and the shared activity monitor.
  static std::shared_ptr<SystemStatsSampler> shared();

  const Snapshot& snapshot() const { return snapshot_; }
  Subscription observe(std::function<void(const Snapshot&)> observer) { return observers_.add(std::move(observer)); }

  const std::optional<Snapshot>& demo() const { return demo_; }
  void setDemo(std::optional<Snapshot> demo);

  const std::map<std::string, Demand>& demands() const { return demands_; }
  const std::optional<Demand>& current() const { return current_; }
  std::int64_t samplesTaken() const { return samplesTaken_; }
  std::optional<TimePoint> lastSampleDate() const { return lastSampleDate_; }
  std::int64_t historyCapacity() const { return historyCapacity_; }
  bool isRunning() const { return current_.has_value(); }
  MainLoop& loop() const { return loop_; }

  void setDemand(const Demand& demand, const std::string& key);
  void removeDemand(const std::string& key);

 private:
  struct Found {
    std::optional<SystemStatsProbe::CPU> cpu;
    std::optional<SystemStatsProbe::Memory> memory;
    std::optional<SystemStatsProbe::Network> network;
    std::optional<double> gpu;
    std::optional<SystemStatsProbe::Disk> disk;
  };

  std::optional<Demand> combinedDemand() const;
  void reschedule();
  void clearStaleValues(SystemStatsParts newlyDemanded);
  bool isStale(SystemStatsParts part, SystemStatsParts newlyDemanded, double now) const;
  void tick(bool regular);
  void apply(const Found& found, SystemStatsParts parts, bool recordHistory, double now);
  void publish(Snapshot snapshot);

  MainLoop& loop_;
  QuorvaleActivity& activity_;
  std::function<double()> uptime_;
  std::int64_t historyCapacity_;
  Snapshot snapshot_;
  ObserverList<const Snapshot&> observers_;
  std::map<std::string, Demand> demands_;
  std::optional<Demand> current_;
  std::optional<Snapshot> demo_;
  std::int64_t samplesTaken_ = 0;
  std::optional<TimePoint> lastSampleDate_;
  std::unique_ptr<RepeatingTimer> timer_;
  std::shared_ptr<TimerToken> firstSample_;
  std::optional<double> lastHistoryTime_;
  double lastHistoryInterval_ = 1.0;
  double lastDiskTime_;
  std::map<std::int64_t, double> lastRead_;
  std::int64_t generation_ = 0;
  LifetimeGuard guard_;
  std::shared_ptr<SystemStatsProbe> probe_;
  // Last, so it is joined before the probe and the guard go.
  Worker queue_;
};

// One keyed demand of a view on one sampler.
class SystemStatsDemandToken {
 public:
  SystemStatsDemandToken();
  // Removes the demand later on the main loop.
  ~SystemStatsDemandToken();
  SystemStatsDemandToken(const SystemStatsDemandToken&) = delete;
  SystemStatsDemandToken& operator=(const SystemStatsDemandToken&) = delete;

  const std::string& key() const { return key_; }
  // Moves the demand to `sampler` (leaving the previous one) and sets or removes it there.
  void update(const std::optional<SystemStatsSampler::Demand>& demand,
              const std::shared_ptr<SystemStatsSampler>& sampler);

 private:
  std::string key_;
  std::weak_ptr<SystemStatsSampler> sampler_;
};

// Keeps a view's demand registered exactly while it is on screen and active.
class SystemStatsDemandModifier {
 public:
  SystemStatsDemandModifier(SystemStatsSampler::Demand demand, bool active,
                            std::shared_ptr<SystemStatsSampler> sampler = nullptr);
  void setOnScreen(bool onScreen);
  void setActive(bool active);
  void setDemand(const SystemStatsSampler::Demand& demand);
  const SystemStatsDemandToken& token() const { return token_; }

 private:
  void sync();
  SystemStatsSampler::Demand demand_;
  bool active_;
  std::shared_ptr<SystemStatsSampler> sampler_;
  SystemStatsDemandToken token_;
  bool onScreen_ = false;
};

}  // namespace quorvale
