#include <gtest/gtest.h>

#include "QuorvaleKit/time/PomodoroEngine.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using nlohmann::json;
using enum PomodoroPhase;

constexpr TimePoint kT = 763189200;  // 2025-03-09 00:00 in New York
const Uuid kA = *Uuid::parse("00000000-0000-4000-8000-00000000000A");
const Uuid kB = *Uuid::parse("00000000-0000-4000-8000-00000000000B");
const std::string kKey = "pomodoro.runs";

// The loop's timers count like the kernel's monotonic clock: they stand still while the computer sleeps,
// and the wall clock can be set apart from them. `offset` is how far the wall clock is from the loop.
struct Rig {
  test::ManualMainLoop loop{kT};
  double offset = 0;
  std::shared_ptr<ReportedTimeChangeEvents> events = std::make_shared<ReportedTimeChangeEvents>();
  std::vector<std::tuple<Uuid, PomodoroPhase, TimePoint>> ends;

  TimePoint wall() const { return loop.now() + offset; }
  std::unique_ptr<PomodoroEngine> engine(DefaultsStore& defaults) {
    auto e = std::make_unique<PomodoroEngine>(
        defaults, kKey, [this] { return wall(); }, loop, events,
        [] { return *DayCalendar::gregorian("America/New_York"); });
    e->setOnPhaseEnd([this](const Uuid& id, PomodoroPhase p, const PomodoroRun&) { ends.emplace_back(id, p, wall()); });
    return e;
  }
  void sleep(Duration seconds) { offset += seconds; }
};

json saved(const DefaultsStore& defaults) {
  const auto data = defaults.data(kKey);
  if (!data) return nullptr;
  return json::parse(std::string(data->begin(), data->end()));
}

TEST(PomodoroEngine, CommandsPublishSaveAndArmOneTimer) {
  Rig rig;
  InMemoryDefaultsStore defaults;
  auto engine = rig.engine(defaults);
  std::vector<std::size_t> published;
  auto sub = engine->observeRuns([&](const PomodoroEngine::Runs& runs) { published.push_back(runs.size()); });
  EXPECT_EQ(published, std::vector<std::size_t>{0});
  EXPECT_EQ(engine->run(kA), PomodoroRun::fresh());
  EXPECT_TRUE(engine->runs().empty());
  EXPECT_FALSE(engine->alarm());

  engine->toggle(kA);
  EXPECT_EQ(published, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(saved(defaults)[kA.string()]["endsAt"], kT + 1500);
  EXPECT_EQ(engine->alarm(), kT + 1500.05);
  engine->setMinutes(5, focus, kB);
  engine->toggle(kB);
  EXPECT_EQ(engine->alarm(), kT + 300.05);
  EXPECT_EQ(rig.loop.pendingTimers(), 1u);

  rig.loop.advance(300.05);
  ASSERT_EQ(rig.ends.size(), 1u);
  EXPECT_EQ(rig.ends[0], std::make_tuple(kB, focus, kT + 300.05));
  // B's break (5 min) ends before A's focus.
  EXPECT_EQ(engine->run(kB).phase, shortBreak);
  EXPECT_EQ(engine->alarm(), kT + 600.05 + 0.05);
  rig.loop.advance(1500);
  ASSERT_EQ(rig.ends.size(), 3u);
  EXPECT_EQ(std::get<1>(rig.ends[1]), shortBreak);
  EXPECT_EQ(std::get<0>(rig.ends[2]), kA);
  EXPECT_EQ(engine->run(kB).phase, focus);
  EXPECT_FALSE(engine->run(kB).isActive());
  // Pausing every running widget leaves no timer.
  engine->toggle(kA);
  EXPECT_FALSE(engine->alarm());
  EXPECT_EQ(rig.loop.pendingTimers(), 0u);
}

// Runs set from outside are shown but neither saved nor timed; a host may give commands from the callback.
TEST(PomodoroEngine, OutsideAssignmentPublishesOnlyAndCallbacksMayCommand) {
  Rig rig;
  InMemoryDefaultsStore defaults;
  auto engine = rig.engine(defaults);
  int told = 0, seen = 0;
  auto will = engine->observeWillChange([&] { ++told; });
  auto sub = engine->observeRuns([&](const PomodoroEngine::Runs&) { ++seen; });
  PomodoroRun run;
  run.endsAt = kT + 5;
  engine->setRuns({{kA, run}});
  EXPECT_EQ(told, 1);
  EXPECT_EQ(seen, 2);
  EXPECT_FALSE(defaults.contains(kKey));
  EXPECT_FALSE(engine->alarm());
  engine->setRuns({});

  // Every break that ends starts the next focus at once.
  engine->setOnPhaseEnd([&](const Uuid& id, PomodoroPhase p, const PomodoroRun&) {
    rig.ends.emplace_back(id, p, rig.wall());
    if (p != focus) engine->toggle(id);
  });
  engine->toggle(kB);
  rig.loop.advance(1500.05 + 300.05);
  ASSERT_EQ(rig.ends.size(), 2u);
  EXPECT_TRUE(engine->run(kB).isRunning());
  EXPECT_EQ(engine->run(kB).phase, focus);
  EXPECT_EQ(engine->alarm(), engine->run(kB).endsAt.value() + 0.05);
}

TEST(PomodoroEngine, FreshRunsAreNotSavedAndKeepOnlyForgetsWidgets) {
  Rig rig;
  InMemoryDefaultsStore defaults;
  auto engine = rig.engine(defaults);
  engine->toggle(kA);
  engine->toggle(kB);
  engine->reset(kA);
  engine->toggle(kB);
  engine->reset(kB);
  EXPECT_FALSE(defaults.contains(kKey));  // both exactly fresh again
  EXPECT_EQ(engine->runs().size(), 2u);

  engine->toggle(kA);
  engine->toggle(kB);
  int publications = 0;
  auto sub = engine->observeRuns([&](const auto&) { ++publications; });
  engine->keepOnly({kA, kB});
  EXPECT_EQ(publications, 1);  // only the delivery on subscribing
  engine->keepOnly({kA});
  EXPECT_EQ(engine->runs().size(), 1u);
  EXPECT_FALSE(saved(defaults).contains(kB.string()));
  engine->keepOnly({});
  EXPECT_FALSE(defaults.contains(kKey));
  EXPECT_FALSE(engine->alarm());
}

TEST(PomodoroEngine, LoadsLenientlyAndDropsWhatItCannotRead) {
  struct Case {
    const char* name;
    std::string stored;
    std::size_t runs;
    bool keyKept;
  };
  const Case cases[] = {
      {"a bad key beside a good entry", R"({"nope":{"phase":"shortBreak"},")" + kA.string() + R"(":{"pausedLeft":5}})",
       1, true},
      {"not an object", "[1,2]", 0, false},
      {"a run that is not an object", R"({")" + kA.string() + R"(":7})", 0, false},
      {"not JSON", "{", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    InMemoryDefaultsStore defaults;
    ASSERT_TRUE(defaults.set(kKey, DefaultsValue::data({c.stored.begin(), c.stored.end()})));
    auto engine = rig.engine(defaults);
    EXPECT_EQ(engine->runs().size(), c.runs);
    EXPECT_EQ(defaults.contains(kKey), c.keyKept);
    if (c.keyKept) {
      EXPECT_EQ(saved(defaults).size(), 1u);
    }
  }
}

// A process that quits while a focus runs: the next one ends what ran out meanwhile quietly and arms
// its timer for what still runs, from a real defaults file.
TEST(PomodoroEngine, RestartsEndOverduePhasesQuietlyAndReArm) {
  test::TempDir dir;
  Rig rig;
  {
    auto defaults = FileDefaultsStore::open("app.kelpmarrows.test", dir.path()).value();
    auto engine = rig.engine(*defaults);
    engine->toggle(kA);
    rig.loop.advance(600);
    engine->toggle(kB);  // ends at kT + 2100
  }
  EXPECT_EQ(rig.loop.pendingTimers(), 0u);  // the engine's timer went with it
  rig.sleep(1500 + 600);                    // gone for a while: A is 20 min over, B 10 min
  auto defaults = FileDefaultsStore::open("app.kelpmarrows.test", dir.path()).value();
  auto engine = rig.engine(*defaults);
  EXPECT_TRUE(rig.ends.empty());
  const auto a = engine->run(kA);
  EXPECT_EQ(a.phase, shortBreak);
  EXPECT_FALSE(a.isActive());
  ASSERT_EQ(a.sessions.size(), 1u);
  EXPECT_EQ(a.sessions[0].end, kT + 1500);
  EXPECT_EQ(saved(*defaults)[kA.string()]["phase"], "shortBreak");
  // B is late as well: nothing is left running.
  EXPECT_EQ(engine->run(kB).phase, shortBreak);
  EXPECT_FALSE(engine->alarm());

  // A run that still has time is armed anew and ends on time.
  engine->toggle(kA);  // a 5 min break from now
  auto again = std::make_unique<PomodoroEngine>(
      *defaults, kKey, [&] { return rig.wall(); }, rig.loop, rig.events,
      [] { return *DayCalendar::gregorian("America/New_York"); });
  engine.reset();
  EXPECT_EQ(again->alarm(), rig.wall() + 300.05);
  int calls = 0;
  again->setOnPhaseEnd([&](const Uuid& id, PomodoroPhase p, const PomodoroRun& run) {
    ++calls;
    EXPECT_EQ(id, kA);
    EXPECT_EQ(p, shortBreak);
    EXPECT_EQ(run.phase, focus);
  });
  rig.loop.advance(301);
  EXPECT_EQ(calls, 1);
  rig.loop.advance(3600);
  EXPECT_EQ(calls, 1);  // never twice
}

// While the computer sleeps the loop's timer stands still; the wake looks again.
TEST(PomodoroEngine, WakeEndsWhatRanOutDuringSleep) {
  const struct {
    const char* name;
    Duration pastEnd;
    bool told;
  } cases[] = {{"30 s after the break's end", 30, true}, {"3 min after it", 180, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    InMemoryDefaultsStore defaults;
    auto engine = rig.engine(defaults);
    PomodoroRun run;
    run.phase = shortBreak;
    run.duration = 300;
    run.endsAt = kT + 300;
    engine->put(run, kA);
    rig.loop.advance(100);
    rig.sleep(200 + c.pastEnd);
    rig.events->reportWake();
    EXPECT_EQ(rig.ends.size(), c.told ? 1u : 0u);
    EXPECT_EQ(engine->run(kA).phase, focus);
    EXPECT_FALSE(engine->run(kA).isActive());
    // The timer armed before the sleep finds nothing more to end.
    rig.loop.advance(1000);
    EXPECT_EQ(rig.ends.size(), c.told ? 1u : 0u);
  }
}

// The wall clock set forward while a focus runs: told at once, the end is on time; without the report the
// old timer would fire a whole phase later and find it late.
TEST(PomodoroEngine, ClockChangesReArmTheTimer) {
  Rig rig;
  InMemoryDefaultsStore defaults;
  auto engine = rig.engine(defaults);
  engine->toggle(kA);
  rig.loop.advance(10);
  rig.offset += 1500;  // set forward: the focus ended 10 s ago
  rig.events->reportClockChange();
  ASSERT_EQ(rig.ends.size(), 1u);
  EXPECT_EQ(engine->run(kA).phase, shortBreak);
  EXPECT_EQ(engine->run(kA).sessions[0].end, rig.wall());
  EXPECT_EQ(engine->alarm(), rig.wall() + 300.05);
  // Set back by an hour: the break's timer moves an hour later in loop time, and nothing ends early.
  rig.offset -= 3600;
  rig.events->reportClockChange();
  EXPECT_EQ(engine->alarm(), engine->run(kA).endsAt.value() + 0.05);
  rig.loop.advance(301);
  EXPECT_EQ(rig.ends.size(), 1u);
  rig.loop.advance(3600);
  ASSERT_EQ(rig.ends.size(), 2u);
  EXPECT_EQ(std::get<1>(rig.ends[1]), shortBreak);
}

// Through midnight and the spring-forward hour: runs end on absolute time, sessions land on local days.
TEST(PomodoroEngine, RunsAcrossMidnightAndTheDaylightSavingChange) {
  Rig rig;
  rig.loop.advance(0);
  rig.offset = -600;  // 23:50 on 8 March, New York
  InMemoryDefaultsStore defaults;
  auto engine = rig.engine(defaults);
  engine->toggle(kA);
  rig.loop.advance(1500.05);
  ASSERT_EQ(rig.ends.size(), 1u);
  EXPECT_EQ(engine->run(kA).day, "2025-03-09");
  // At 01:50 EST a focus starts; 25 minutes later it is 03:15 EDT, still 9 March.
  // (Skipping the running break goes straight on into a running focus.)
  rig.offset += (kT + 6600) - rig.wall();
  engine->skip(kA);
  rig.loop.advance(1500.05);
  ASSERT_EQ(rig.ends.size(), 2u);
  EXPECT_DOUBLE_EQ(std::get<2>(rig.ends[1]), kT + 6600 + 1500.05);
  EXPECT_EQ(DayStamp::string(std::get<2>(rig.ends[1]), *DayCalendar::gregorian("America/New_York")), "2025-03-09");
  EXPECT_EQ(engine->run(kA).count, 2);
  EXPECT_EQ(engine->run(kA).day, "2025-03-09");
}

}  // namespace
}  // namespace quorvale
