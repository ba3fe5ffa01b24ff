#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "QuorvaleKit/power/SystemStatsSampler.h"
#include "QuorvaleKit/system/Activity.h"
#include "tests/kit/power/PowerFixtures.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using P = SystemStatsParts;

// The real probe over a fixture tree whose processor counters move on every read, counting calls; a test
// can hold its memory read on the worker.
class FixtureProbe final : public SystemStatsProbe {
 public:
  explicit FixtureProbe(const std::filesystem::path& root)
      : SystemStatsProbe({root / "proc", root / "sys", root}), root_(root) {
    writeStat();
    test::writeFixture(root / "proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 750 kB\n");
  }
  std::optional<CPU> cpu(double now) override {
    ++cpuCalls;
    writeStat();
    return SystemStatsProbe::cpu(now);
  }
  std::optional<Memory> memory() override {
    {
      std::unique_lock lock(mutex_);
      opened_.wait_for(lock, std::chrono::seconds(60), [this] { return !held_; });
    }
    return SystemStatsProbe::memory();
  }
  std::optional<Disk> disk() override {
    ++diskCalls;
    return SystemStatsProbe::disk();
  }
  void reset() override {
    ++resets;
    SystemStatsProbe::reset();
  }
  void hold(bool held) {
    {
      std::lock_guard lock(mutex_);
      held_ = held;
    }
    opened_.notify_all();
  }
  std::atomic<int> cpuCalls{0};
  std::atomic<int> diskCalls{0};
  std::atomic<int> resets{0};

 private:
  // Each read adds 1 busy and 3 idle ticks: a steady quarter load.
  void writeStat() {
    ++step_;
    test::writeFixture(root_ / "proc/stat", fmt::format("cpu0 {} 0 0 {}\n", step_, 3 * step_));
  }
  std::filesystem::path root_;
  std::uint64_t step_ = 0;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool held_ = false;
};

struct Rig {
  test::TempDir dir;
  test::ManualMainLoop loop{5000.0};
  std::shared_ptr<ReportedActivitySource> source = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity{source, loop};
  FixtureProbe* probe = nullptr;
  std::unique_ptr<SystemStatsSampler> sampler;

  explicit Rig(std::int64_t capacity = 60) {
    auto p = std::make_unique<FixtureProbe>(dir.path());
    probe = p.get();
    sampler = std::make_unique<SystemStatsSampler>(loop, activity, capacity, "stats-test", std::move(p),
                                                   [this] { return loop.now(); });
  }
  // Lets the worker answer: runs posted results until `samples` were applied (or time runs out).
  void settle(std::int64_t samples) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sampler->samplesTaken() < samples && std::chrono::steady_clock::now() < deadline) {
      loop.runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    loop.runPending();
    ASSERT_GE(sampler->samplesTaken(), samples);
  }
  // Lets a sample that should not happen come back.
  void quiet() {
    loop.runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop.runPending();
  }
};

TEST(SystemStatsSamplerDemand, ClampsTheInterval) {
  EXPECT_EQ(SystemStatsSampler::Demand(P::cpu, 0.1, false).interval, 0.5);
  EXPECT_EQ(SystemStatsSampler::Demand(P::cpu, 120, false).interval, 60);
  EXPECT_EQ(SystemStatsSampler::Demand(P::cpu, 2, false).interval, 2);
}

TEST(SystemStatsSampler, CombinesDemandsAndStartsWithAPrimingSample) {
  Rig r;
  DemandToken a = r.sampler->demand({P::cpu, 2, true});
  DemandToken b = r.sampler->demand({P{P::memory, P::disk}, 1, false});
  ASSERT_TRUE(r.sampler->current());
  EXPECT_EQ(r.sampler->current()->parts.rawValue(), 19);
  EXPECT_EQ(r.sampler->current()->interval, 1);
  EXPECT_TRUE(r.sampler->current()->keepsHistory);
  EXPECT_TRUE(r.sampler->isRunning());
  EXPECT_TRUE(r.sampler->isSampling());
}

TEST(SystemStatsSampler, FirstSampleBringsCpuAndTheFirstHistoryEntry) {
  Rig r;
  DemandToken view = r.sampler->demand({P{P::cpu, P::memory}, 1, true});
  r.settle(1);
  EXPECT_EQ(r.sampler->samplesTaken(), 1);
  // The immediate sample primes the counters: memory but no processor figures, no history.
  EXPECT_EQ(r.sampler->snapshot().reading.cpu, std::nullopt);
  EXPECT_EQ(r.sampler->snapshot().reading.memoryUsed, 250u * 1024);
  EXPECT_TRUE(r.sampler->snapshot().history.cpu.empty());

  r.loop.advance(0.11);
  r.quiet();
  EXPECT_EQ(r.sampler->samplesTaken(), 1);
  r.loop.advance(0.01);
  r.settle(2);
  EXPECT_EQ(r.sampler->snapshot().reading.cpu, 0.25);
  EXPECT_EQ(r.sampler->snapshot().history.cpu, (SystemStatsHistory::Series{0.25}));
  EXPECT_EQ(r.sampler->snapshot().history.memory, (SystemStatsHistory::Series{0.25}));

  r.loop.advance(0.88);  // one interval after the start
  r.settle(3);
  EXPECT_EQ(r.sampler->snapshot().history.cpu.size(), 2u);
  ASSERT_TRUE(r.sampler->lastSampleDate());
  EXPECT_DOUBLE_EQ(*r.sampler->lastSampleDate(), 5001.0);
}

TEST(SystemStatsSampler, SameDemandDoesNotRestartAndRemovingTheLastStops) {
  Rig r;
  DemandToken view = r.sampler->demand({P::cpu, 1, false});
  r.settle(1);
  // A second view asking the same changes nothing: no second immediate sample.
  DemandToken same = r.sampler->demand({P::cpu, 1, false});
  EXPECT_FALSE(r.sampler->isSampling());
  r.quiet();
  EXPECT_EQ(r.sampler->samplesTaken(), 1);

  r.loop.advance(0.12);
  r.settle(2);
  const auto shown = r.sampler->snapshot();
  ASSERT_TRUE(shown.reading.cpu);
  view.reset();
  r.loop.runPending();
  EXPECT_TRUE(r.sampler->isRunning());
  same.reset();
  r.loop.runPending();
  EXPECT_FALSE(r.sampler->isRunning());
  EXPECT_FALSE(r.sampler->current());
  const auto resetDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (r.probe->resets == 0 && std::chrono::steady_clock::now() < resetDeadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(r.probe->resets, 1);
  r.loop.advance(10);
  r.quiet();
  EXPECT_EQ(r.sampler->samplesTaken(), 2);
  EXPECT_EQ(r.sampler->snapshot(), shown);  // the last snapshot stays
  EXPECT_EQ(r.loop.pendingTimers(), 0u);
}

TEST(SystemStatsSampler, SlowIntervalsOnlyGetCpuFromTheFirstSample) {
  Rig r;
  DemandToken view = r.sampler->demand({P::cpu, 10, true});
  r.settle(1);
  r.loop.advance(0.12);
  r.settle(2);
  EXPECT_EQ(r.sampler->snapshot().reading.cpu, 0.25);
  for (int i = 0; i < 3; ++i) {
    r.loop.advance(10);
    r.settle(3 + i);
  }
  EXPECT_EQ(r.sampler->samplesTaken(), 5);
  EXPECT_EQ(r.sampler->snapshot().history.cpu.size(), 1u);  // later ticks bring no processor figures
  EXPECT_EQ(r.sampler->snapshot().reading.cpu, 0.25);
}

TEST(SystemStatsSampler, DiskIsReadAtStartThenEveryFifteenSeconds) {
  Rig r;
  DemandToken view = r.sampler->demand({P::disk, 1, false});
  r.settle(1);
  EXPECT_EQ(r.probe->diskCalls, 1);
  EXPECT_TRUE(r.sampler->snapshot().reading.diskTotal);
  // The first sample 0.12 s after the start, then one a second.
  r.loop.advance(0.12);
  r.settle(2);
  for (int i = 1; i <= 16; ++i) {
    r.loop.advance(i == 1 ? 0.88 : 1);
    r.settle(2 + i);
  }
  EXPECT_EQ(r.probe->diskCalls, 2);
  EXPECT_EQ(r.sampler->samplesTaken(), 18);

  // Adding the disk to a running demand reads it at once.
  Rig s;
  DemandToken memory = s.sampler->demand({P::memory, 1, false});
  s.settle(1);
  s.loop.advance(0.12);
  s.settle(2);
  EXPECT_EQ(s.probe->diskCalls, 0);
  DemandToken disk = s.sampler->demand({P::disk, 1, false});
  s.settle(3);
  EXPECT_EQ(s.probe->diskCalls, 1);
}

TEST(SystemStatsSampler, NewlyDemandedCpuBlanksOldFigures) {
  Rig r;
  DemandToken cpu = r.sampler->demand({P::cpu, 1, false});
  r.settle(1);
  r.loop.advance(0.12);
  r.settle(2);
  ASSERT_TRUE(r.sampler->snapshot().reading.cpu);
  cpu.reset();
  DemandToken memory = r.sampler->demand({P::memory, 1, false});
  r.settle(3);
  r.loop.advance(9);
  r.settle(r.sampler->samplesTaken());
  ASSERT_EQ(r.sampler->current(), (SystemStatsSampler::Demand{P::memory, 1, false}));
  ASSERT_TRUE(r.sampler->snapshot().reading.cpu);  // still shown while not demanded
  cpu = r.sampler->demand({P::cpu, 1, false});
  EXPECT_EQ(r.sampler->snapshot().reading.cpu, std::nullopt);
  EXPECT_TRUE(r.sampler->snapshot().reading.cores.empty());
}

TEST(SystemStatsSampler, RecentFiguresStayWhenDemandedAgain) {
  Rig r;
  DemandToken cpu = r.sampler->demand({P::cpu, 1, false});
  r.settle(1);
  r.loop.advance(0.12);
  r.settle(2);
  cpu.reset();
  r.loop.runPending();
  ASSERT_FALSE(r.sampler->isRunning());
  r.loop.advance(7);
  cpu = r.sampler->demand({P::cpu, 1, false});
  EXPECT_EQ(r.sampler->snapshot().reading.cpu, 0.25);
}

TEST(SystemStatsSampler, PausesLeaveGapsInTheHistory) {
  Rig r;
  DemandToken view = r.sampler->demand({P::memory, 1, true});
  r.settle(1);
  r.loop.advance(0.12);
  r.settle(2);
  r.loop.advance(0.88);
  r.settle(3);
  ASSERT_EQ(r.sampler->snapshot().history.memory.size(), 2u);
  r.source->report(ActivityPause::locked, true);
  r.loop.advance(9);
  r.quiet();
  EXPECT_EQ(r.sampler->samplesTaken(), 3);  // nothing sampled while locked
  // The wake samples at once, nine seconds after the last entry: eight gaps between them.
  r.source->report(ActivityPause::locked, false);
  EXPECT_TRUE(r.sampler->isSampling());
  r.settle(4);
  const auto& memory = r.sampler->snapshot().history.memory;
  ASSERT_EQ(memory.size(), 2u + 8u + 1u);
  EXPECT_EQ(std::count(memory.begin(), memory.end(), std::nullopt), 8);
  EXPECT_TRUE(memory.back());
  r.loop.advance(1);
  r.settle(5);
  EXPECT_EQ(r.sampler->snapshot().history.memory.size(), 12u);
  EXPECT_TRUE(r.sampler->snapshot().history.memory.back());

  // A pause longer than the whole capacity empties the history first.
  r.source->report(ActivityPause::asleep, true);
  r.loop.advance(300);
  r.source->report(ActivityPause::asleep, false);
  r.settle(6);
  EXPECT_EQ(r.sampler->snapshot().history.memory.size(), 1u);
}

TEST(SystemStatsSampler, DemoStandsInAndLateResultsAreDropped) {
  Rig r;
  SystemStatsSampler::Snapshot demo{SystemStatsReading{}, SystemStatsHistory(60)};
  demo.reading.cpu = 0.42;
  r.sampler->setDemo(demo);
  EXPECT_EQ(r.sampler->snapshot(), demo);
  DemandToken view = r.sampler->demand({P::memory, 1, false});
  // No sample is taken while the demo stands in, however long.
  EXPECT_FALSE(r.sampler->isSampling());
  r.loop.advance(5);
  r.quiet();
  EXPECT_EQ(r.sampler->samplesTaken(), 0);
  EXPECT_EQ(r.sampler->snapshot(), demo);
  r.sampler->setDemo(std::nullopt);
  EXPECT_EQ(r.sampler->snapshot().reading.cpu, std::nullopt);
  EXPECT_EQ(r.sampler->snapshot().reading.memoryUsed, std::nullopt);
  r.settle(1);
  EXPECT_EQ(r.sampler->snapshot().reading.memoryUsed, 250u * 1024);

  // A demo set while a sample is under way drops it.
  r.probe->hold(true);
  r.loop.advance(0.12);
  ASSERT_TRUE(r.sampler->isSampling());
  r.sampler->setDemo(demo);
  r.probe->hold(false);
  ASSERT_TRUE(r.loop.waitForPosted());
  r.quiet();
  EXPECT_EQ(r.sampler->samplesTaken(), 1);
  EXPECT_EQ(r.sampler->snapshot(), demo);

  // A result that comes back after the last demand went is not applied nor counted.
  Rig s;
  s.probe->hold(true);
  DemandToken gone = s.sampler->demand({P::memory, 1, false});
  ASSERT_TRUE(s.sampler->isSampling());
  gone.reset();
  s.loop.runPending();
  ASSERT_FALSE(s.sampler->isRunning());
  s.probe->hold(false);
  ASSERT_TRUE(s.loop.waitForPosted());
  s.quiet();
  EXPECT_EQ(s.sampler->samplesTaken(), 0);
  EXPECT_EQ(s.sampler->snapshot().reading.memoryUsed, std::nullopt);
}

TEST(SystemStatsDemandModifier, HoldsADemandWhileOnScreenAndActive) {
  Rig r;
  SystemStatsDemandModifier view({P::cpu, 1, false}, false, r.sampler.get());
  view.setOnScreen(true);
  EXPECT_FALSE(view.holds());
  EXPECT_FALSE(r.sampler->current());
  view.setActive(true);
  EXPECT_TRUE(view.holds());
  EXPECT_EQ(r.sampler->current(), (SystemStatsSampler::Demand{P::cpu, 1, false}));
  view.setDemand({P::gpu, 3, true});
  // The old demand goes later, on the main loop; the sampler keeps running in between.
  r.loop.runPending();
  EXPECT_EQ(r.sampler->current(), (SystemStatsSampler::Demand{P::gpu, 3, true}));
  EXPECT_TRUE(r.sampler->isRunning());
  view.setOnScreen(false);
  EXPECT_FALSE(view.holds());
  r.loop.runPending();
  EXPECT_FALSE(r.sampler->current());
  EXPECT_FALSE(r.sampler->isRunning());
}

TEST(SystemStatsSampler, ATokenLeavesLaterAndOutlivesItsSampler) {
  Rig r;
  DemandToken outlives;
  {
    DemandToken token = r.sampler->demand({P::cpu, 1, false});
    outlives = r.sampler->demand({P::memory, 1, false});
  }
  EXPECT_EQ(r.sampler->current()->parts, (P{P::cpu, P::memory}));  // removed later, on the main loop
  r.loop.runPending();
  EXPECT_EQ(r.sampler->current()->parts, P::memory);
  EXPECT_TRUE(r.sampler->isRunning());
  r.sampler.reset();
  EXPECT_FALSE(outlives.holds());
  outlives.reset();
  r.loop.runPending();
}

}  // namespace
}  // namespace quorvale
