#pragma once
// Whether the networks' thread pool may run a prediction: decided from the cores this process may run
// on and how much of them was idle (or ours) between two reads of the kernel's counters; one thread when unsure.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvale {

// One processor's counters from /proc/stat, in clock ticks since boot.
struct CoreTicks {
  int core = 0;
  std::uint64_t idle = 0;   // idle and waiting for I/O: time another thread could have had
  std::uint64_t total = 0;  // every state, stolen time included
  friend bool operator==(const CoreTicks&, const CoreTicks&) = default;
};

// What one read saw: every processor's counters, this process's processor time and the wall clock.
struct CoreLoadSample {
  std::vector<CoreTicks> cores;
  double processSeconds = 0;
  double wallSeconds = 0;
  friend bool operator==(const CoreLoadSample&, const CoreLoadSample&) = default;
};

// The per-processor lines ("cpu3 …") of /proc/stat; the total line and anything unreadable are left out.
std::vector<CoreTicks> parseCoreTicks(std::string_view procStat);

// Threads a prediction may use: `poolSize` when the `allowed` cores had room for the pool and one core
// more (idle time, or time this process used itself) between the two samples, else 1. A core missing
// from a sample counts as busy; samples that say nothing (no time passed, no counters) give 1.
int poolThreadsFor(int poolSize, const std::vector<int>& allowed, const CoreLoadSample& before,
                   const CoreLoadSample& after);

// The readings behind the rule, so that tests can script them.
class CoreLoadReading {
 public:
  virtual ~CoreLoadReading() = default;
  // The processors this process may run on; none when the kernel would not say.
  virtual std::optional<std::vector<int>> allowedCores() = 0;
  // The counters now; none when they cannot be read.
  virtual std::optional<CoreLoadSample> sample() = 0;
  // A steady clock, in seconds.
  virtual double now() = 0;
};

// The rule as predictions ask it, from any thread: the counters are read at most every `interval`, never
// on the way of a prediction that finds another thread reading; a decision older than `staleAfter`
// (a look that starts after a quiet spell) is not trusted, and the next read starts afresh.
class PoolThreadRule {
 public:
  PoolThreadRule(std::shared_ptr<CoreLoadReading> reading, int poolSize, double interval = 0.5,
                 double staleAfter = 2.0);
  int threads();

 private:
  std::shared_ptr<CoreLoadReading> reading_;
  const int poolSize_;
  const double interval_;
  const double staleAfter_;
  std::mutex lock_;
  std::optional<CoreLoadSample> last_;
  std::optional<double> lastAt_;
  std::atomic<int> decided_{1};
};

}  // namespace quorvale
