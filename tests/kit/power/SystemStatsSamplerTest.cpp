#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "QuorvaleKit/power/SystemStatsSampler.h"
#include "tests/kit/power/PowerFixtures.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using P = SystemStatsParts;

// The real probe over a fixture tree whose processor counters move on every read, counting calls.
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
  std::optional<Disk> disk() override {
    ++diskCalls;
    return SystemStatsProbe::disk();
  }
  void reset() override {
    ++resets;
    SystemStatsProbe::reset();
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
};

struct Rig {
  test::TempDir dir;
  test::ManualMainLoop loop{5000.0};
  std::shared_ptr<ReportedActivitySource> source = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity{source, loop};
  FixtureProbe* probe = nullptr;
  std::shared_ptr<SystemStatsSampler> sampler;

  explicit Rig(std::int64_t capacity = 60) {
    auto p = std::make_unique<FixtureProbe>(dir.path());
    probe = p.get();
    sampler = std::make_shared<SystemStatsSampler>(loop, activity, capacity, "stats-test", std::move(p),
                                                   [this] { return loop.now(); });
  }
  // A token's last removal holds its sampler in the loop's posted work: run it while the loop lives.
  ~Rig() {
    sampler.reset();
    loop.runPending();
  }
  // Lets the queue answer: runs posted results until `samples` were applied (or time runs out).
  void settle(std::int64_t samples) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sampler->samplesTaken() < samples && std::chrono::steady_clock::now() < deadline) {
      loop.runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
  r.sampler->setDemand({P::cpu, 2, true}, "a");
  r.sampler->setDemand({P{P::memory, P::disk}, 1, false}, "b");
  ASSERT_TRUE(r.sampler->current());
  EXPECT_EQ(r.sampler->current()->parts.rawValue(), 19);
  EXPECT_EQ(r.sampler->current()->interval, 1);
  EXPECT_TRUE(r.sampler->current()->keepsHistory);
  EXPECT_TRUE(r.sampler->isRunning());
}

TEST(SystemStatsSampler, FirstSampleBringsCpuAndTheFirstHistoryEntry) {
  Rig r;
  r.sampler->setDemand({P{P::cpu, P::memory}, 1, true}, "view");
  r.settle(1);
  EXPECT_EQ(r.sampler->samplesTaken(), 1);
  // The immediate sample primes the counters: memory but no processor figures, no history.
  EXPECT_EQ(r.sampler->snapshot().reading.cpu, std::nullopt);
  EXPECT_EQ(r.sampler->snapshot().reading.memoryUsed, 250u * 1024);
  EXPECT_TRUE(r.sampler->snapshot().history.cpu.empty());

  r.loop.advance(0.12);
  r.settle(2);
  EXPECT_EQ(r.sampler->snapshot().reading.cpu, 0.25);
  EXPECT_EQ(r.sampler->snapshot().history.cpu, (SystemStatsHistory::Series{0.25}));
  EXPECT_EQ(r.sampler->snapshot().history.memory, (SystemStatsHistory::Series{0.25}));

  r.loop.advance(0.88);  // the timer's first tick, one interval after the start
  r.settle(3);
  EXPECT_EQ(r.sampler->snapshot().history.cpu.size(), 2u);
  ASSERT_TRUE(r.sampler->lastSampleDate());
  EXPECT_DOUBLE_EQ(*r.sampler->lastSampleDate(), 5001.0);
}

TEST(SystemStatsSampler, SameDemandDoesNotRestartAndRemovingTheLastStops) {
  Rig r;
  r.sampler->setDemand({P::cpu, 1, false}, "v");
  r.settle(1);
  r.sampler->setDemand({P::cpu, 1, false}, "v");
  r.sampler->removeDemand("nobody");
  r.loop.runPending();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  r.loop.runPending();
  EXPECT_EQ(r.sampler->samplesTaken(), 1);  // no second immediate sample

  r.loop.advance(0.12);
  r.settle(2);
  const auto shown = r.sampler->snapshot();
  ASSERT_TRUE(shown.reading.cpu);
  r.sampler->removeDemand("v");
  EXPECT_FALSE(r.sampler->isRunning());
  const auto resetDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (r.probe->resets == 0 && std::chrono::steady_clock::now() < resetDeadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(r.probe->resets, 1);
  r.loop.advance(10);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  r.loop.runPending();
  EXPECT_EQ(r.sampler->samplesTaken(), 2);
  EXPECT_EQ(r.sampler->snapshot(), shown);  // the last snapshot stays
  EXPECT_EQ(r.loop.pendingTimers(), 0u);
}

TEST(SystemStatsSampler, SlowIntervalsOnlyGetCpuFromTheFirstSample) {
  Rig r;
  r.sampler->setDemand({P::cpu, 10, true}, "v");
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
  r.sampler->setDemand({P::disk, 1, false}, "v");
  r.settle(1);
  EXPECT_EQ(r.probe->diskCalls, 1);
  EXPECT_TRUE(r.sampler->snapshot().reading.diskTotal);
  // The first sample 0.12 s after the start, then one tick a second.
  for (int i = 1; i <= 16; ++i) {
    r.loop.advance(1);
    r.settle(2 + i);
  }
  EXPECT_EQ(r.probe->diskCalls, 2);
  EXPECT_EQ(r.sampler->samplesTaken(), 18);

  // Adding the disk to a running demand reads it at once.
  Rig s;
  s.sampler->setDemand({P::memory, 1, false}, "m");
  s.settle(1);
  s.loop.advance(0.12);
  s.settle(2);
  EXPECT_EQ(s.probe->diskCalls, 0);
  s.sampler->setDemand({P::disk, 1, false}, "d");
  s.settle(3);
  EXPECT_EQ(s.probe->diskCalls, 1);
}

TEST(SystemStatsSampler, NewlyDemandedCpuBlanksOldFigures) {
  Rig r;
  r.sampler->setDemand({P::cpu, 1, false}, "c");
  r.settle(1);
  r.loop.advance(0.12);
  r.settle(2);
  ASSERT_TRUE(r.sampler->snapshot().reading.cpu);
  r.sampler->removeDemand("c");
  r.sampler->setDemand({P::memory, 1, false}, "m");
  r.settle(3);
  r.loop.advance(9);
  r.settle(r.sampler->samplesTaken());
  ASSERT_TRUE(r.sampler->snapshot().reading.cpu);  // still shown while not demanded
  r.sampler->setDemand({P::cpu, 1, false}, "c");
  EXPECT_EQ(r.sampler->snapshot().reading.cpu, std::nullopt);
  EXPECT_TRUE(r.sampler->snapshot().reading.cores.empty());
}

TEST(SystemStatsSampler, PausesLeaveGapsInTheHistory) {
  Rig r;
  r.sampler->setDemand({P::memory, 1, true}, "v");
  r.settle(1);
  r.loop.advance(0.12);
  r.settle(2);
  r.loop.advance(0.88);
  r.settle(3);
  ASSERT_EQ(r.sampler->snapshot().history.memory.size(), 2u);
  r.source->report(ActivityPause::locked, true);
  r.loop.advance(9);
  r.loop.runPending();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  r.loop.runPending();
  EXPECT_EQ(r.sampler->samplesTaken(), 3);  // nothing sampled while locked
  r.source->report(ActivityPause::locked, false);
  r.loop.advance(1);  // ten seconds after the last entry
  r.settle(4);
  const auto& memory = r.sampler->snapshot().history.memory;
  ASSERT_EQ(memory.size(), 2u + 9u + 1u);
  EXPECT_EQ(std::count(memory.begin(), memory.end(), std::nullopt), 9);
  EXPECT_TRUE(memory.back());

  // A pause longer than the whole capacity empties the history first.
  r.source->report(ActivityPause::asleep, true);
  r.loop.advance(300);
  r.source->report(ActivityPause::asleep, false);
  r.loop.advance(1);
  r.settle(5);
  EXPECT_EQ(r.sampler->snapshot().history.memory.size(), 1u);
}

TEST(SystemStatsSampler, DemoStandsInAndLateResultsAreDropped) {
  Rig r;
  SystemStatsSampler::Snapshot demo{SystemStatsReading{}, SystemStatsHistory(60)};
  demo.reading.cpu = 0.42;
  r.sampler->setDemo(demo);
  EXPECT_EQ(r.sampler->snapshot(), demo);
  r.sampler->setDemand({P::memory, 1, false}, "v");
  r.settle(1);
  EXPECT_EQ(r.sampler->samplesTaken(), 1);
  EXPECT_EQ(r.sampler->snapshot(), demo);
  r.sampler->setDemo(std::nullopt);
  EXPECT_EQ(r.sampler->snapshot().reading.cpu, std::nullopt);
  EXPECT_EQ(r.sampler->snapshot().reading.memoryUsed, std::nullopt);
  r.loop.advance(0.12);
  r.settle(2);
  EXPECT_EQ(r.sampler->snapshot().reading.memoryUsed, 250u * 1024);

  // A result that comes back after the demands changed is not applied nor counted.
  Rig s;
  s.sampler->setDemand({P::memory, 1, false}, "v");
  s.sampler->removeDemand("v");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  s.loop.runPending();
  EXPECT_EQ(s.sampler->samplesTaken(), 0);
  EXPECT_EQ(s.sampler->snapshot().reading.memoryUsed, std::nullopt);
}

TEST(SystemStatsDemandModifier, RegistersWhileOnScreenAndActive) {
  Rig r;
  SystemStatsDemandModifier view({P::cpu, 1, false}, false, r.sampler);
  view.setOnScreen(true);
  EXPECT_TRUE(r.sampler->demands().empty());
  view.setActive(true);
  ASSERT_EQ(r.sampler->demands().size(), 1u);
  EXPECT_EQ(r.sampler->demands().begin()->first, view.token().key());
  EXPECT_TRUE(view.token().key().starts_with("view."));
  view.setDemand({P::gpu, 3, true});
  EXPECT_EQ(r.sampler->demands().begin()->second, (SystemStatsSampler::Demand{P::gpu, 3, true}));
  view.setOnScreen(false);
  EXPECT_TRUE(r.sampler->demands().empty());
}

TEST(SystemStatsDemandToken, MovesBetweenSamplersAndLeavesWhenGone) {
  Rig r;
  auto other = std::make_shared<SystemStatsSampler>(r.loop, r.activity, 60, "stats-other",
                                                    std::make_unique<FixtureProbe>(r.dir.path() / "other"),
                                                    [&] { return r.loop.now(); });
  {
    SystemStatsDemandToken token;
    token.update(SystemStatsSampler::Demand{P::cpu, 1, false}, r.sampler);
    EXPECT_EQ(r.sampler->demands().size(), 1u);
    token.update(SystemStatsSampler::Demand{P::cpu, 1, false}, other);
    EXPECT_TRUE(r.sampler->demands().empty());
    EXPECT_EQ(other->demands().size(), 1u);
  }
  EXPECT_EQ(other->demands().size(), 1u);  // removed later, on the main loop
  r.loop.runPending();
  EXPECT_TRUE(other->demands().empty());
  EXPECT_FALSE(other->isRunning());
}

}  // namespace
}  // namespace quorvale
