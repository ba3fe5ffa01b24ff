// When the networks' pool may run: the cores this process may use and how idle they were between two
// reads decide, the machine's other cores do not, and anything unclear keeps one thread.

#include <gtest/gtest.h>
#include <sched.h>

#include <deque>
#include <thread>

#include "QuorvaleUnlockCore/models/PoolThreadRule.h"
#include "QuorvaleUnlockCore/models/linux/ProcCoreLoad.h"

namespace quorvale {
namespace {

TEST(PoolThreadRule, ReadsEachProcessorLineOfTheKernelsCounters) {
  const std::string stat =
      "cpu  900 10 300 8000 50 0 20 0 0 0\n"
      "cpu0 100 0 50 1000 10 0 5 0 0 0\n"
      "cpu2 200 10 60 2000 20 1 2 7 3 0\n"  // cpu1 offline
      "cpu3 5 6 7 8\n"                      // an old kernel's four fields
      "cpu4 1 2 3\n"                        // too short: no idle
      "cpux 1 2 3 4 5\n"
      "intr 12345 0 1 2 3\n"
      "ctxt 999\n"
      "cpu5 10 0 0 90 0 0 0 0 0 0";  // no newline at the end
  const std::vector<CoreTicks> expected = {
      {0, 1010, 1165},
      {2, 2020, 2300},
      {3, 8, 26},
      {5, 90, 100},
  };
  EXPECT_EQ(parseCoreTicks(stat), expected);
  EXPECT_TRUE(parseCoreTicks("").empty());
  EXPECT_TRUE(parseCoreTicks("cpu 1 2 3 4\nnothing here\n").empty());
}

// Counters for cores 0..n-1 where each core spent `idle[i]` of 100 ticks idle since `base`.
CoreLoadSample after(const CoreLoadSample& base, const std::vector<std::uint64_t>& idle, double processSeconds,
                     double wall = 1.0) {
  CoreLoadSample s;
  s.wallSeconds = base.wallSeconds + wall;
  s.processSeconds = base.processSeconds + processSeconds;
  for (std::size_t i = 0; i < idle.size(); ++i) {
    const CoreTicks& b = base.cores[i];
    s.cores.push_back({b.core, b.idle + idle[i], b.total + 100});
  }
  return s;
}

CoreLoadSample eightCores() {
  CoreLoadSample s;
  s.wallSeconds = 50;
  s.processSeconds = 3;
  for (int core = 0; core < 8; ++core) s.cores.push_back({core, 4000, 9000});
  return s;
}

TEST(PoolThreadRule, DecidesOnTheCoresTheProcessMayUseAndTheirIdleTime) {
  const CoreLoadSample base = eightCores();
  const std::vector<int> four = {2, 3, 4, 5};
  const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7};
  struct Case {
    const char* what;
    int poolSize;
    std::vector<int> allowed;
    CoreLoadSample later;
    int threads;
  };
  const Case cases[] = {
      {"its four cores idle, the machine's others full", 2, four, after(base, {0, 0, 100, 100, 100, 100, 0, 0}, 0.0),
       2},
      {"its four cores full, the machine's others idle", 2, four, after(base, {100, 100, 0, 0, 0, 0, 100, 100}, 0.0),
       1},
      {"three of its cores' worth idle: room for the pool and one more", 2, four,
       after(base, {0, 0, 75, 75, 75, 75, 0, 0}, 0.0), 2},
      {"two of its cores' worth idle: no room beside the pool", 2, four, after(base, {0, 0, 50, 50, 50, 50, 0, 0}, 0.0),
       1},
      {"its own work counts as room: two idle and one core of its own", 2, four,
       after(base, {0, 0, 50, 50, 50, 50, 0, 0}, 1.0), 2},
      {"its own time cannot make more room than it has cores", 2, four, after(base, {0, 0, 0, 0, 0, 0, 0, 0}, 9.0), 2},
      {"a larger pool needs more room", 4, all, after(base, {60, 60, 60, 60, 60, 60, 60, 60}, 0.0), 1},
      {"a larger pool with room", 4, all, after(base, {70, 70, 70, 70, 70, 70, 70, 70}, 0.2), 4},
      {"no pool", 1, four, after(base, {100, 100, 100, 100, 100, 100, 100, 100}, 0.0), 1},
      {"no cores allowed", 2, {}, after(base, {100, 100, 100, 100, 100, 100, 100, 100}, 0.0), 1},
      {"no time passed", 2, four, after(base, {100, 100, 100, 100, 100, 100, 100, 100}, 0.0, 0.0), 1},
      {"the clock went back", 2, four, after(base, {100, 100, 100, 100, 100, 100, 100, 100}, 0.0, -1.0), 1},
      {"no counters for its cores", 2, {9, 10, 11, 12}, after(base, {100, 100, 100, 100, 100, 100, 100, 100}, 0.0), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(poolThreadsFor(c.poolSize, c.allowed, base, c.later), c.threads);
  }

  // A core gone from the later read counts as busy: three idle cores of four are not room enough for
  // the pool plus one once a fourth is missing.
  CoreLoadSample oneGone = after(base, {0, 0, 100, 100, 100, 100, 0, 0}, 0.0);
  oneGone.cores.erase(oneGone.cores.begin() + 5);
  EXPECT_EQ(poolThreadsFor(2, four, base, oneGone), 2);
  oneGone.cores.erase(oneGone.cores.begin() + 4);
  EXPECT_EQ(poolThreadsFor(2, four, base, oneGone), 1);
  // A counter that went back says nothing of that core.
  CoreLoadSample wentBack = after(base, {0, 0, 100, 100, 100, 100, 0, 0}, 0.0);
  wentBack.cores[2].total = 10;
  wentBack.cores[3].idle = 0;
  EXPECT_EQ(poolThreadsFor(2, four, base, wentBack), 1);
}

// Readings scripted by the test: each sample() takes the next one, and the clock is set by hand.
class ScriptedLoad final : public CoreLoadReading {
 public:
  std::optional<std::vector<int>> allowedCores() override { return allowed; }
  std::optional<CoreLoadSample> sample() override {
    ++reads;
    if (samples.empty()) return std::nullopt;
    CoreLoadSample s = std::move(samples.front());
    samples.pop_front();
    // A sample without counters stands for a read that failed.
    if (s.cores.empty()) return std::nullopt;
    return s;
  }
  double now() override { return clock; }

  std::optional<std::vector<int>> allowed = std::vector<int>{0, 1, 2, 3};
  std::deque<CoreLoadSample> samples;
  double clock = 100;
  int reads = 0;
};

CoreLoadSample at(double wall, std::uint64_t idlePerCore) {
  CoreLoadSample s;
  s.wallSeconds = wall;
  for (int core = 0; core < 4; ++core) s.cores.push_back({core, idlePerCore, std::uint64_t(wall * 100)});
  return s;
}

TEST(PoolThreadRule, ReadsTheCountersAtMostEveryIntervalAndTrustsNoStaleReading) {
  auto load = std::make_shared<ScriptedLoad>();
  PoolThreadRule rule(load, 2, 0.5, 2.0);
  // Idle cores: 95 of every 100 ticks.
  load->samples = {at(100, 9500), at(100.5, 9547), at(101.0, 9547), at(104.0, 9600), at(104.5, 9647)};

  // The first read has nothing to compare with: one thread.
  EXPECT_EQ(rule.threads(), 1);
  EXPECT_EQ(load->reads, 1);
  // Predictions within the interval read nothing.
  load->clock = 100.3;
  EXPECT_EQ(rule.threads(), 1);
  EXPECT_EQ(load->reads, 1);
  load->clock = 100.5;
  EXPECT_EQ(rule.threads(), 2);
  EXPECT_EQ(load->reads, 2);
  load->clock = 100.9;
  EXPECT_EQ(rule.threads(), 2);
  EXPECT_EQ(load->reads, 2);
  // Half a second with the cores full.
  load->clock = 101.0;
  EXPECT_EQ(rule.threads(), 1);
  EXPECT_EQ(load->reads, 3);
  // Three seconds without a prediction: what the counters say over them is not "now".
  load->clock = 104.0;
  EXPECT_EQ(rule.threads(), 1);
  load->clock = 104.5;
  EXPECT_EQ(rule.threads(), 2);
  EXPECT_EQ(load->reads, 5);

  // Counters that cannot be read, or an affinity the kernel will not tell: one thread, still read
  // no more often than the interval.
  load->clock = 105.0;
  load->samples = {CoreLoadSample{}, at(105.5, 10147)};
  EXPECT_EQ(rule.threads(), 1);
  load->clock = 105.2;
  EXPECT_EQ(rule.threads(), 1);
  EXPECT_EQ(load->reads, 6);
  load->clock = 105.5;
  EXPECT_EQ(rule.threads(), 1);  // nothing to compare with
  load->allowed.reset();
  load->samples = {at(106.0, 10194)};
  load->clock = 106.0;
  EXPECT_EQ(rule.threads(), 1);
  EXPECT_EQ(load->reads, 8);

  // No pool: nothing is read at all.
  auto none = std::make_shared<ScriptedLoad>();
  PoolThreadRule alone(none, 1);
  EXPECT_EQ(alone.threads(), 1);
  EXPECT_EQ(none->reads, 0);
}

// The real readings of this machine: the affinity the kernel reports, and counters for each of those
// cores that only grow.
TEST(PoolThreadRule, ReadsThisMachinesAffinityAndCounters) {
  ProcCoreLoad load;
  cpu_set_t mask;
  ASSERT_EQ(::sched_getaffinity(0, sizeof(mask), &mask), 0);
  const auto allowed = load.allowedCores();
  ASSERT_TRUE(allowed.has_value());
  EXPECT_EQ(int(allowed->size()), CPU_COUNT(&mask));
  for (const int core : *allowed) EXPECT_TRUE(CPU_ISSET(core, &mask)) << core;

  const auto first = load.sample();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto second = load.sample();
  ASSERT_TRUE(first && second);
  EXPECT_GT(second->wallSeconds, first->wallSeconds);
  EXPECT_GE(second->processSeconds, first->processSeconds);
  for (const int core : *allowed) {
    const auto find = [&](const CoreLoadSample& s) {
      return std::find_if(s.cores.begin(), s.cores.end(), [&](const CoreTicks& t) { return t.core == core; });
    };
    const auto a = find(*first), b = find(*second);
    ASSERT_NE(a, first->cores.end()) << core;
    ASSERT_NE(b, second->cores.end()) << core;
    EXPECT_GE(b->total, a->total);
    EXPECT_GE(b->idle, a->idle);
    EXPECT_LE(b->idle, b->total);
  }
}

}  // namespace
}  // namespace quorvale
