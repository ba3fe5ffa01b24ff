#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "QuorvaleKit/aiusage/AIUsageEngine.h"
#include "QuorvaleKit/aiusage/AIUsageToolSummary.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using Demand = AIUsageEngine::Demand;
using Tokens = AIUsageEngine::Demand::Tokens;

class FakeReader final : public AIUsageLimitsReader {
 public:
  Limits readLimits(const std::vector<AIUsageTool>& tools, const std::optional<std::string>& hint) override {
    std::unique_lock lock(mutex_);
    gate_.wait(lock, [&] { return open_; });
    ++reads_;
    lastTools_ = tools;
    lastHint_ = hint;
    Limits limits = limits_;  // like the real reader, only the tools asked for
    std::erase_if(limits.installed, [&](AIUsageTool tool) { return std::ranges::find(tools, tool) == tools.end(); });
    return limits;
  }
  void forgetStamps() override {}
  void reset() override {}
  std::optional<std::string> codexExecutable() override { return executable_; }
  std::optional<AIUsageReport> readCodexRateLimits(const std::string&, const std::string& name,
                                                   const std::string&) override {
    std::lock_guard lock(mutex_);
    ++asks_;
    lastClient_ = name;
    return codexAnswer_;
  }

  void set(Limits limits) {
    std::lock_guard lock(mutex_);
    limits_ = std::move(limits);
  }
  void hold(bool closed) {
    {
      std::lock_guard lock(mutex_);
      open_ = !closed;
    }
    gate_.notify_all();
  }
  int reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  int asks() {
    std::lock_guard lock(mutex_);
    return asks_;
  }

  std::optional<std::string> executable_;
  std::optional<AIUsageReport> codexAnswer_;
  std::string lastClient_;
  std::vector<AIUsageTool> lastTools_;
  std::optional<std::string> lastHint_;

 private:
  std::mutex mutex_;
  std::condition_variable gate_;
  bool open_ = true;
  Limits limits_;
  int reads_ = 0;
  int asks_ = 0;
};

class FakeCounter final : public AIUsageTokenCounter {
 public:
  FakeCounter(AIUsageTool tool, std::string folder) : tool_(tool), folder_(std::move(folder)) {}
  AIUsageTool tool() const override { return tool_; }
  Worker& queue() override { return queue_; }
  std::vector<std::string> watchedFolders() const override { return {folder_}; }
  double latency() const override { return 0.2; }
  bool accepts(std::string_view path) const override { return path.ends_with(".log"); }
  AIUsageTokenUse count(const ChangedPaths& changed, TimePoint now) override {
    std::unique_lock lock(mutex_);
    ++started_;
    gate_.wait(lock, [&] { return open_; });
    calls_.push_back(changed);
    AIUsageTokenUse use;
    use.weekStart = now - 100;
    use.week = static_cast<std::int64_t>(calls_.size()) * 10;
    return use;
  }
  void reset() override {
    std::lock_guard lock(mutex_);
    ++resets_;
  }
  std::vector<ChangedPaths> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Counts that began, held or not.
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  void hold(bool closed) {
    {
      std::lock_guard lock(mutex_);
      open_ = !closed;
    }
    gate_.notify_all();
  }

 private:
  AIUsageTool tool_;
  std::string folder_;
  std::mutex mutex_;
  std::condition_variable gate_;
  bool open_ = true;
  int started_ = 0;
  std::vector<ChangedPaths> calls_;
  int resets_ = 0;
  Worker queue_{"test.counter"};
};

// Runs the manual loop until the condition holds: results come back from other threads.
bool settle(test::ManualMainLoop& loop, const std::function<bool()>& condition) {
  for (int i = 0; i < 2000; ++i) {
    loop.runPending();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

struct Rig {
  test::TempDir home;
  test::ManualMainLoop loop{1'000'000};
  std::shared_ptr<ReportedActivitySource> source = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity{source, loop};
  std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>();
  std::map<AIUsageTool, std::shared_ptr<FakeCounter>> counters;
  std::unique_ptr<AIUsageEngine> engine;

  explicit Rig(std::vector<AIUsageTool> tools) {
    test::qtApplication();
    AIUsageEngine::Services services;
    services.home = home.path();
    services.reader = reader;
    services.makeCounter = [this](AIUsageTool tool) -> std::shared_ptr<AIUsageTokenCounter> {
      if (tool == AIUsageTool::codex) return nullptr;
      const fs::path folder = home / std::string(AIUsageTools::rawValue(tool));
      fs::create_directories(folder);
      return counters[tool] = std::make_shared<FakeCounter>(tool, folder.string());
    };
    engine = std::make_unique<AIUsageEngine>(AIUsageEngine::Configuration{tools, "quorvale", "Quorvale"}, loop,
                                             activity, services);
  }
  ~Rig() {
    reader->hold(false);
    for (auto& [tool, counter] : counters) counter->hold(false);
    engine.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop.runPending();
  }
  void installed(std::set<AIUsageTool> tools, std::optional<AIUsageReport> claude = std::nullopt,
                 std::optional<AIUsageReport> codex = std::nullopt) {
    AIUsageLimitsReader::Limits limits;
    limits.installed = std::move(tools);
    limits.claude = claude;
    limits.codex = codex;
    reader->set(limits);
  }
};

AIUsageReport report(AIUsageTool tool, std::vector<AIUsageLimit> limits, std::optional<TimePoint> asOf = {}) {
  AIUsageReport value;
  value.tool = tool;
  value.limits = std::move(limits);
  value.asOf = asOf;
  return value;
}

TEST(AIUsageEngineTest, IdleUntilADemandWhileAwakeThenReadsAtOnce) {
  Rig rig({AIUsageTool::gemini, AIUsageTool::claude});
  EXPECT_EQ(rig.engine->snapshot(), AIUsageSnapshot{});
  EXPECT_EQ(
      rig.engine->diagnostics()[0],
      "engine demanded false tokens never asksCodex false awake true running false tokensCheck false codexReset false");
  rig.activity.pause(ActivityPause::locked);
  DemandToken a = rig.engine->demand(Demand{Tokens::never, false});
  rig.loop.advance(5);
  EXPECT_FALSE(rig.engine->watching());
  EXPECT_EQ(rig.reader->reads(), 0);

  rig.installed({AIUsageTool::claude, AIUsageTool::gemini, AIUsageTool::codex}, report(AIUsageTool::claude, {}));
  rig.activity.resume(ActivityPause::locked);
  EXPECT_TRUE(rig.engine->watching());
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.engine->snapshot().looked; }));
  EXPECT_EQ(rig.reader->reads(), 1);
  EXPECT_EQ(rig.reader->lastTools_, (std::vector{AIUsageTool::gemini, AIUsageTool::claude}));
  const auto& snapshot = rig.engine->snapshot();
  EXPECT_EQ(snapshot.installed, (std::vector{AIUsageTool::gemini, AIUsageTool::claude}));  // configured order
  EXPECT_TRUE(snapshot.reports.contains(AIUsageTool::claude));
  EXPECT_TRUE(snapshot.reports.contains(AIUsageTool::gemini));  // a placeholder
  EXPECT_FALSE(snapshot.reports.contains(AIUsageTool::codex));  // not configured
  EXPECT_FALSE(snapshot.codexChecked);
  EXPECT_TRUE(rig.counters[AIUsageTool::gemini]->calls().empty());  // tokens never wanted

  // The same demand from a second view reads nothing more; the last token gone stops the work.
  DemandToken b = rig.engine->demand(Demand{Tokens::never, false});
  rig.loop.advance(5);
  EXPECT_EQ(rig.reader->reads(), 1);
  a.reset();
  rig.loop.runPending();
  EXPECT_TRUE(rig.engine->watching());
  b.reset();
  rig.loop.runPending();
  EXPECT_FALSE(rig.engine->watching());
  EXPECT_EQ(rig.engine->diagnostics()[0].find("engine demanded false"), 0u);

  // A demand after a rest reads again at once: the files went unwatched meanwhile.
  DemandToken c = rig.engine->demand(Demand{Tokens::never, false});
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.reader->reads() == 2; }));
}

TEST(AIUsageEngineTest, ADemoStandsInForTheSnapshotAndItsEndReadsAgain) {
  Rig rig({AIUsageTool::claude});
  rig.installed({AIUsageTool::claude}, report(AIUsageTool::claude, {}));
  DemandToken view = rig.engine->demand(Demand{Tokens::never, false});
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.engine->snapshot().looked; }));
  EXPECT_TRUE(rig.engine->hasPublished());
  std::vector<AIUsageSnapshot> told;
  const auto subscription = rig.engine->observe([&](const AIUsageSnapshot& snapshot) { told.push_back(snapshot); });

  AIUsageSnapshot demo;
  demo.looked = true;
  demo.installed = {AIUsageTool::gemini};
  rig.engine->setDemo(demo);
  EXPECT_EQ(rig.engine->snapshot(), demo);
  // Nothing is read while it stands in, whatever asks.
  rig.engine->reloadLimits();
  rig.loop.advance(5);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rig.loop.runPending();
  EXPECT_EQ(rig.reader->reads(), 1);
  EXPECT_EQ(rig.engine->snapshot(), demo);

  rig.engine->setDemo(std::nullopt);
  EXPECT_FALSE(rig.engine->hasPublished());
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.engine->snapshot().looked; }));
  EXPECT_EQ(rig.reader->reads(), 2);
  EXPECT_EQ(rig.engine->snapshot().installed, std::vector{AIUsageTool::claude});
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0], demo);
  EXPECT_EQ(told[1], AIUsageSnapshot{});
}

TEST(AIUsageEngineTest, CountsWantedToolsAndFoldsTheirUseIntoTheSnapshot) {
  Rig rig({AIUsageTool::claude, AIUsageTool::gemini, AIUsageTool::droid});
  rig.installed({AIUsageTool::claude, AIUsageTool::gemini}, report(AIUsageTool::claude, {}));
  int published = 0;
  const auto subscription = rig.engine->observe([&](const AIUsageSnapshot&) { ++published; });
  DemandToken view = rig.engine->demand(Demand{Tokens::always, false});
  ASSERT_TRUE(settle(rig.loop, [&] {
    return rig.engine->snapshot().counted == std::set{AIUsageTool::claude, AIUsageTool::gemini};
  }));
  const auto& snapshot = rig.engine->snapshot();
  EXPECT_TRUE(snapshot.counting.empty());
  ASSERT_TRUE(snapshot.reports.at(AIUsageTool::gemini).tokens);
  EXPECT_EQ(snapshot.reports.at(AIUsageTool::gemini).tokens->week, 10);
  EXPECT_EQ(rig.counters[AIUsageTool::gemini]->calls(), std::vector<AIUsageTokenCounter::ChangedPaths>{std::nullopt});
  EXPECT_TRUE(rig.counters[AIUsageTool::droid]->calls().empty());  // not installed
  EXPECT_FALSE(rig.engine->slotActive(AIUsageTool::droid));

  // A publish happens only on a change: a refresh that finds the same limits and counts a new week
  // publishes the new tokens, nothing else.
  const int before = published;
  rig.engine->reloadLimits();
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.reader->reads() == 2; }));
  rig.loop.runPending();
  EXPECT_EQ(published, before);

  // Lowering the demand deactivates every slot but keeps the counted use.
  view = rig.engine->demand(Demand{Tokens::never, false});
  EXPECT_TRUE(rig.engine->slotActive(AIUsageTool::gemini));  // the old token goes later, on the loop
  // Taken in at once, or when a read still under way lands.
  ASSERT_TRUE(settle(rig.loop, [&] { return !rig.engine->slotActive(AIUsageTool::gemini); }));
  EXPECT_TRUE(rig.engine->snapshot().reports.at(AIUsageTool::gemini).tokens);
}

TEST(AIUsageEngineTest, FileEventsAreDebouncedAndCountOnlyAcceptedPaths) {
  Rig rig({AIUsageTool::gemini});
  rig.installed({AIUsageTool::gemini});
  DemandToken view = rig.engine->demand(Demand{Tokens::whenLimitsUnknown, false});
  auto& counter = *rig.counters[AIUsageTool::gemini];
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.engine->snapshot().counted.contains(AIUsageTool::gemini); }));
  const fs::path folder = rig.home / "gemini";
  for (const char* name : {"a.log", "b.log", "c.txt"}) {
    std::ofstream(folder / name) << "x";
    test::spinFor(0.05);  // the watch hears the kernel on the Qt loop
    rig.loop.advance(0.3);
  }
  EXPECT_EQ(counter.calls().size(), 1u);  // 0.5 s after the last accepted batch, not before
  rig.loop.advance(0.5);
  ASSERT_TRUE(settle(rig.loop, [&] { return counter.calls().size() == 2; }));
  EXPECT_EQ(counter.calls()[1], (std::set<std::string>{(folder / "a.log").string(), (folder / "b.log").string()}));

  std::ofstream(folder / "d.txt") << "x";  // not accepted: no count
  test::spinFor(0.05);
  rig.loop.advance(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  rig.loop.runPending();
  EXPECT_EQ(counter.calls().size(), 2u);
}

TEST(AIUsageEngineTest, ClaudeIsCountedOnlyWhileItsLimitsAreUnknown) {
  Rig rig({AIUsageTool::claude});
  const TimePoint now = rig.loop.now();
  rig.installed({AIUsageTool::claude},
                report(AIUsageTool::claude, {{20, 300, now + 600, {}, false}, {30, 10080, now + 86400, {}, false}}));
  DemandToken view = rig.engine->demand(Demand{Tokens::whenLimitsUnknown, false});
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.engine->snapshot().looked; }));
  EXPECT_FALSE(rig.engine->slotActive(AIUsageTool::claude));
  EXPECT_EQ(rig.engine->diagnostics()[0].find("tokensCheck true") != std::string::npos, true);
  rig.loop.advance(600);
  EXPECT_FALSE(rig.engine->slotActive(AIUsageTool::claude));
  rig.loop.advance(1);  // the five-hour window has reset: its limits are no longer known
  EXPECT_TRUE(rig.engine->slotActive(AIUsageTool::claude));
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.engine->snapshot().counted.contains(AIUsageTool::claude); }));
  EXPECT_EQ(rig.counters[AIUsageTool::claude]->calls(), std::vector<AIUsageTokenCounter::ChangedPaths>{std::nullopt});
}

TEST(AIUsageEngineTest, ChangesOfClaudesFilesAreDebouncedIntoOneRead) {
  Rig rig({AIUsageTool::claude});
  rig.installed({AIUsageTool::claude}, report(AIUsageTool::claude, {}));
  std::ofstream(rig.home / ".claude.json") << "{}";
  fs::create_directories(rig.home / ".claude");
  DemandToken view = rig.engine->demand(Demand{});
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.reader->reads() == 1; }));
  EXPECT_NE(rig.engine->diagnostics()[1].find("watching config true settings true"), std::string::npos);
  std::ofstream(rig.home / ".claude.json") << "{\"a\":1}";
  test::spinFor(0.05);
  rig.loop.advance(0.5);
  std::ofstream(rig.home / ".claude.json") << "{\"a\":2}";
  test::spinFor(0.05);
  rig.loop.advance(0.9);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  rig.loop.runPending();
  EXPECT_EQ(rig.reader->reads(), 1);  // re-armed by the second change
  rig.loop.advance(0.1);
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.reader->reads() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  rig.loop.advance(5);
  EXPECT_EQ(rig.reader->reads(), 2);
}

TEST(AIUsageEngineTest, AReadAskedDuringAReadRunsOnceAfterIt) {
  Rig rig({AIUsageTool::claude});
  rig.installed({AIUsageTool::claude}, report(AIUsageTool::claude, {}));
  rig.reader->hold(true);
  DemandToken view = rig.engine->demand(Demand{});
  rig.loop.runPending();  // the first read is now waiting in the reader
  rig.engine->reloadLimits();
  rig.loop.runPending();
  rig.engine->reloadLimits();
  rig.loop.runPending();
  rig.reader->hold(false);
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.reader->reads() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  rig.loop.advance(1);
  EXPECT_EQ(rig.reader->reads(), 2);
}

TEST(AIUsageEngineTest, ResetEmptiesTheSnapshotAndDropsResultsInFlight) {
  Rig rig({AIUsageTool::claude, AIUsageTool::gemini});
  rig.installed({AIUsageTool::claude, AIUsageTool::gemini}, report(AIUsageTool::claude, {}));
  DemandToken view = rig.engine->demand(Demand{Tokens::always, false});
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.engine->snapshot().counted.size() == 2; }));
  rig.reader->hold(true);
  rig.engine->reloadLimits();
  rig.loop.runPending();
  rig.engine->reset();
  EXPECT_EQ(rig.engine->snapshot(), AIUsageSnapshot{});
  rig.reader->hold(false);
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.reader->reads() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  rig.loop.runPending();
  // The old read was dropped (the sessions, counted afresh, may be back already).
  EXPECT_FALSE(rig.engine->snapshot().looked);
  EXPECT_TRUE(rig.engine->snapshot().installed.empty());
  rig.engine->reloadLimits();
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.engine->snapshot().looked; }));
}

// A reset forgets the counted sessions, and a view that still wants them has them counted again from
// the start: they used to stay empty until one of the tools wrote to its logs again.
TEST(AIUsageEngineTest, AResetCountsTheSessionsAgainForAViewThatWantsThem) {
  Rig rig({AIUsageTool::claude, AIUsageTool::gemini});
  rig.installed({AIUsageTool::claude, AIUsageTool::gemini}, report(AIUsageTool::claude, {}));
  DemandToken view = rig.engine->demand(Demand{Tokens::always, false});
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.engine->snapshot().counted.size() == 2; }));
  const int before = rig.counters[AIUsageTool::claude]->started();
  rig.engine->reset();
  EXPECT_EQ(rig.engine->snapshot(), AIUsageSnapshot{});
  EXPECT_TRUE(settle(rig.loop, [&] { return rig.engine->snapshot().counted.size() == 2; }));
  EXPECT_GT(rig.counters[AIUsageTool::claude]->started(), before);
}

// A count whose demand ended while it ran lands nothing, and it used to leave the tool in `counting` for
// good: a later view that counts nothing showed "Counting its sessions…" for Claude.
TEST(AIUsageEngineTest, ACountDroppedByTheDemandsEndIsNoLongerCounting) {
  Rig rig({AIUsageTool::claude});
  rig.installed({AIUsageTool::claude}, report(AIUsageTool::claude, {}));
  auto& counter = *rig.counters[AIUsageTool::claude];
  counter.hold(true);
  DemandToken view = rig.engine->demand(Demand{Tokens::always, false});
  ASSERT_TRUE(settle(rig.loop, [&] { return counter.started() == 1; }));
  EXPECT_TRUE(rig.engine->snapshot().isCounting(AIUsageTool::claude));
  view.reset();
  ASSERT_TRUE(settle(rig.loop, [&] { return !rig.engine->watching(); }));
  counter.hold(false);
  ASSERT_TRUE(settle(rig.loop, [&] { return counter.calls().size() == 1; }));
  ASSERT_TRUE(settle(rig.loop, [&] { return !rig.engine->snapshot().isCounting(AIUsageTool::claude); }));
  EXPECT_FALSE(rig.engine->snapshot().hasCounted(AIUsageTool::claude));  // its result was dropped

  // A view that counts nothing reads the limits again and says nothing is being counted.
  DemandToken later = rig.engine->demand(Demand{Tokens::never, false});
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.reader->reads() == 2; }));
  rig.loop.runPending();
  EXPECT_FALSE(rig.engine->snapshot().isCounting(AIUsageTool::claude));
  for (const auto& row : AIUsageToolSummary::make(AIUsageTool::claude, rig.engine->snapshot(), rig.loop.now()).rows)
    EXPECT_EQ(row.caption.find("Counting"), std::string::npos) << row.caption;
  EXPECT_EQ(counter.started(), 1);
}

TEST(AIUsageEngineTest, CodexIsAskedOnDemandSpacedAndAgainAfterAReset) {
  Rig rig({AIUsageTool::codex});
  const TimePoint now = rig.loop.now();
  rig.reader->executable_ = "/usr/bin/codex";
  rig.reader->codexAnswer_ = report(AIUsageTool::codex, {{40, 300, now + 120, {}, false}}, now);
  rig.installed({AIUsageTool::codex});
  DemandToken a = rig.engine->demand(Demand{Tokens::never, true});
  // Told at once, on the main thread: how many asks were started, and whether one is under way.
  const auto asked = [&](int count) {
    return rig.engine->diagnostics()[3].find(fmt::format("codexAsks {} ", count)) != std::string::npos;
  };
  const auto asking = [&] { return rig.engine->diagnostics()[3].find("askingCodex true") != std::string::npos; };
  EXPECT_TRUE(asked(1));
  EXPECT_TRUE(asking());
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.engine->snapshot().reports.contains(AIUsageTool::codex); }));
  EXPECT_EQ(rig.reader->asks(), 1);
  EXPECT_EQ(rig.reader->lastClient_, "quorvale");
  EXPECT_TRUE(rig.engine->snapshot().codexChecked);

  DemandToken b = rig.engine->demand(Demand{Tokens::never, true});  // a new view, but within 60 s
  EXPECT_TRUE(asked(1));
  // A log report older than the app-server's does not replace it.
  rig.installed({AIUsageTool::codex}, std::nullopt, report(AIUsageTool::codex, {{90, 300, {}, {}, false}}, now - 50));
  rig.engine->reloadLimits();
  // Landed, not only read: a read landing after the clock moved past the reset would arm no timer for it.
  ASSERT_TRUE(settle(
      rig.loop, [&] { return rig.engine->diagnostics()[3].find("reads limits 2 landed 2 ") != std::string::npos; }));
  EXPECT_EQ(rig.reader->reads(), 2);
  EXPECT_EQ(rig.engine->snapshot().reports.at(AIUsageTool::codex).limits[0].used, 40);

  rig.reader->codexAnswer_ = report(AIUsageTool::codex, {{1, 300, now + 20000, {}, true}}, now + 125);
  rig.loop.advance(124);
  EXPECT_TRUE(asked(1));
  rig.loop.advance(1);  // five seconds after the reset, spacing or not
  EXPECT_TRUE(asked(2));
  ASSERT_TRUE(settle(rig.loop, [&] { return !asking(); }));
  EXPECT_EQ(rig.reader->asks(), 2);
  // A limit that has not started arms no timer.
  EXPECT_NE(rig.engine->diagnostics()[0].find("codexReset false"), std::string::npos);
}

// A limits read that lands between a reset and the ask five seconds after it re-plans the ask: it used to
// find the reset past and drop the ask, so the limits stayed those from before the reset.
TEST(AIUsageEngineTest, ALimitsReadLandingJustAfterAResetKeepsItsAsk) {
  Rig rig({AIUsageTool::codex});
  const TimePoint now = rig.loop.now();
  rig.reader->executable_ = "/usr/bin/codex";
  rig.reader->codexAnswer_ = report(AIUsageTool::codex, {{40, 300, now + 120, {}, false}}, now);
  rig.installed({AIUsageTool::codex});
  DemandToken token = rig.engine->demand(Demand{Tokens::never, true});
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.engine->snapshot().reports.contains(AIUsageTool::codex); }));
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.reader->asks() == 1; }));
  const auto landed = [&](int count) {
    return rig.engine->diagnostics()[3].find(fmt::format(" landed {} ", count)) != std::string::npos;
  };
  ASSERT_TRUE(settle(rig.loop, [&] { return landed(1); }));

  rig.reader->hold(true);
  rig.engine->reloadLimits();
  rig.loop.advance(122);  // past the reset, before its ask
  rig.reader->codexAnswer_ = report(AIUsageTool::codex, {{1, 300, now + 20000, {}, true}}, now + 122);
  rig.reader->hold(false);
  ASSERT_TRUE(settle(rig.loop, [&] { return landed(2); }));
  EXPECT_NE(rig.engine->diagnostics()[0].find("codexReset true"), std::string::npos);
  rig.loop.advance(4);
  ASSERT_TRUE(settle(rig.loop, [&] { return rig.reader->asks() == 2; }));
  ASSERT_TRUE(
      settle(rig.loop, [&] { return rig.engine->snapshot().reports.at(AIUsageTool::codex).limits[0].used == 1; }));
}

}  // namespace
}  // namespace quorvale
