#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "QuorvaleKit/shared/SharedChangeNotifier.h"
#include "QuorvaleKit/time/SharedTimers.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using nlohmann::json;
using Phase = SharedTimer::Phase;

const Uuid kA = *Uuid::parse("00000000-0000-4000-8000-00000000000A");
const Uuid kB = *Uuid::parse("00000000-0000-4000-8000-00000000000B");
const Uuid kC = *Uuid::parse("00000000-0000-4000-8000-00000000000C");
const Uuid kW = *Uuid::parse("00000000-0000-4000-8000-0000000000EE");
constexpr TimePoint kNow = 763189200;  // 2025-03-09 05:00 UTC

SharedTimer running(Uuid id, Duration length, TimePoint now, std::optional<Uuid> owner = std::nullopt) {
  return SharedTimer(id, std::nullopt, length, now, owner);
}

SharedTimers read(const std::string& text) { return json::parse(text).get<SharedTimers>(); }

TEST(SharedTimer, ClockTexts) {
  const std::pair<std::int64_t, const char*> cases[] = {{0, "0:00"},          {59, "0:59"},      {3599, "59:59"},
                                                        {3600, "1:00:00"},    {3725, "1:02:05"}, {-5, "0:00"},
                                                        {360000, "100:00:00"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(SharedTimer::remainingText(seconds), text) << seconds;
}

TEST(SharedTimer, RemainingOvertimeAndTextFollowThePhase) {
  auto t = running(kA, 100, kNow);
  EXPECT_EQ(t.remainingSeconds(kNow + 100 - 59.005), 59);
  EXPECT_EQ(t.remainingSeconds(kNow + 100 - 59.02), 60);
  EXPECT_DOUBLE_EQ(t.progress(kNow + 25), 0.25);
  // Ran out but not yet marked: shows 0:00 and full progress.
  EXPECT_EQ(t.text(kNow + 175), "0:00");
  EXPECT_EQ(t.progress(kNow + 175), 1);
  EXPECT_EQ(t.overtimeSeconds(kNow + 175), 0);
  EXPECT_TRUE(t.finishIfDue(kNow + 100, "bell"));
  EXPECT_EQ(t.ringer, "bell");
  EXPECT_EQ(t.finishedAt, kNow + 100);
  EXPECT_EQ(t.endDate, kNow + 100);
  EXPECT_EQ(t.text(kNow + 175), "+1:15");
  EXPECT_FALSE(t.isStale(kNow + 100 + 3600));
  EXPECT_TRUE(t.isStale(kNow + 100 + 3600.5));

  auto p = running(kB, 100, kNow);
  EXPECT_TRUE(p.pause(kNow + 70));
  EXPECT_EQ(p.text(kNow + 5000), "0:30");
  EXPECT_FALSE(p.pause(kNow + 71));
  EXPECT_TRUE(p.resume(kNow + 200));
  EXPECT_EQ(p.endDate, kNow + 230);
  EXPECT_FALSE(p.resume(kNow + 201));
}

TEST(SharedTimer, DueWithinTheSlack) {
  auto t = running(kA, 10, kNow);
  EXPECT_FALSE(t.isDue(kNow + 9.98));
  EXPECT_TRUE(t.isDue(kNow + 9.995));
  EXPECT_FALSE(t.finishIfDue(kNow + 9.98, ""));
  EXPECT_EQ(t.phase, Phase::running);
}

TEST(SharedTimer, AddAndSubtractKeepTheirBounds) {
  struct Case {
    const char* name;
    Phase phase;
    bool add;
    double amount, bound;
    bool answer;
    double duration, left;
  };
  // Each case starts from a 100 s timer 40 s in (60 s left), paused or running.
  const Case cases[] = {
      {"add running", Phase::running, true, 30, 600, true, 130, 90},
      {"add capped by limit", Phase::running, true, 300, 100, true, 140, 100},
      {"add at the limit", Phase::running, true, 30, 60, false, 100, 60},
      {"add nothing", Phase::running, true, 0, 600, false, 100, 60},
      {"add not a number", Phase::running, true, std::nan(""), 600, false, 100, 60},
      {"add paused", Phase::paused, true, 30, 600, true, 130, 90},
      {"subtract running", Phase::running, false, 30, 10, true, 70, 30},
      {"subtract below floor", Phase::running, false, 55, 10, false, 100, 60},
      {"subtract paused", Phase::paused, false, 30, 0, true, 70, 30},
      {"subtract to zero length", Phase::paused, false, 100, -1000, false, 100, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = running(kA, 100, kNow);
    if (c.phase == Phase::paused) t.pause(kNow + 40);
    const bool answer = c.add ? t.add(c.amount, c.bound, kNow + 40) : t.subtract(c.amount, c.bound, kNow + 40);
    EXPECT_EQ(answer, c.answer);
    EXPECT_DOUBLE_EQ(t.duration, c.duration);
    EXPECT_DOUBLE_EQ(t.remaining(kNow + 40), c.left);
    EXPECT_EQ(t.phase, c.phase);
    EXPECT_TRUE(t.isValid());
  }
}

TEST(SharedTimer, AddingToAFinishedTimerRunsItAgainAndRestartReturnsToTheFirstLength) {
  auto t = running(kA, 100, kNow);
  t.finishIfDue(kNow + 100, "x");
  EXPECT_FALSE(t.subtract(10, 0, kNow + 120));
  EXPECT_TRUE(t.add(500, 300, kNow + 120));
  EXPECT_EQ(t.phase, Phase::running);
  EXPECT_EQ(t.duration, 300);
  EXPECT_EQ(t.endDate, kNow + 420);
  EXPECT_FALSE(t.finishedAt);
  EXPECT_FALSE(t.ringer);
  EXPECT_EQ(t.initialDuration, 100);
  // A limit that leaves no time refuses instead of making a timer that the next read would drop.
  auto u = running(kB, 100, kNow);
  u.finishIfDue(kNow + 100, "x");
  EXPECT_FALSE(u.add(10, 0, kNow + 120));
  EXPECT_EQ(u.phase, Phase::finished);
  EXPECT_TRUE(t.restart(kNow + 500));
  EXPECT_EQ(t.duration, 100);
  EXPECT_EQ(t.endDate, kNow + 600);
}

TEST(SharedTimers, RoundTripsItsJson) {
  SharedTimers value;
  auto a = running(kA, 90.5, kNow, kW);
  a.label = "tea / 2";
  auto b = running(kB, 60, kNow);
  b.pause(kNow + 10);
  auto c = running(kC, 5, kNow);
  c.finishIfDue(kNow + 6, "dock");
  value.timers = {a, b, c};
  value.imported = {"app.kelpmarrows.dock"};
  const json j = value;
  EXPECT_EQ(j.get<SharedTimers>(), value);
  // Absent optionals are absent keys, never null.
  EXPECT_FALSE(j["timers"][1].contains("endDate"));
  EXPECT_FALSE(j["timers"][1].contains("ownerWidget"));
  EXPECT_EQ(j["timers"][1]["phase"], "paused");
  EXPECT_EQ(j["timers"][0]["ownerWidget"], "00000000-0000-4000-8000-0000000000EE");
}

TEST(SharedTimers, ReadsLeniently) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t count;
    std::function<void(const SharedTimers&)> check;
  };
  const Case cases[] = {
      {"no phase, end and finish: finished, paused time dropped",
       R"({"timers":[{"id":"00000000-0000-4000-8000-00000000000A","duration":10,"endDate":5,"finishedAt":6,
          "pausedRemaining":3,"createdAt":1}]})",
       1,
       [](const SharedTimers& v) {
         EXPECT_EQ(v.timers[0].phase, Phase::finished);
         EXPECT_FALSE(v.timers[0].pausedRemaining);
       }},
      {"no phase, paused time only: paused",
       R"({"timers":[{"id":"00000000-0000-4000-8000-00000000000A","duration":10,"pausedRemaining":3}]})", 1,
       [](const SharedTimers& v) {
         EXPECT_EQ(v.timers[0].phase, Phase::paused);
         EXPECT_EQ(v.timers[0].createdAt, kDistantPast);
       }},
      {"neither: paused without time, dropped",
       R"({"timers":[{"id":"00000000-0000-4000-8000-00000000000A","duration":10}]})", 0, nullptr},
      {"only duration: same initial length; created from the end",
       R"({"version":2,"timers":[{"id":"00000000-0000-4000-8000-00000000000A","duration":10,"endDate":50,
          "label":7}]})",
       1,
       [](const SharedTimers& v) {
         EXPECT_EQ(v.version, 2);
         EXPECT_EQ(v.timers[0].initialDuration, 10);
         EXPECT_EQ(v.timers[0].createdAt, 40);
         EXPECT_EQ(v.timers[0].phase, Phase::running);
         EXPECT_FALSE(v.timers[0].label);
       }},
      {"one malformed element among good ones",
       R"({"timers":[{"id":"nope","duration":10,"endDate":5},
          {"id":"00000000-0000-4000-8000-00000000000B","duration":10,"endDate":5},
          "text",
          {"id":"00000000-0000-4000-8000-00000000000C","duration":-1,"endDate":5}],
          "imported":["a",1]})",
       1,
       [](const SharedTimers& v) {
         EXPECT_EQ(v.timers[0].id, kB);
         EXPECT_TRUE(v.imported.empty());
         EXPECT_EQ(v.version, 1);
       }},
      {"timers not an array", R"({"timers":{"a":1},"imported":["x"]})", 0,
       [](const SharedTimers& v) { EXPECT_EQ(v.imported, std::vector<std::string>{"x"}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = read(c.text);
    ASSERT_EQ(v.timers.size(), c.count);
    if (c.check) c.check(v);
  }
  EXPECT_THROW(read("[1,2]"), std::exception);
}

TEST(SharedTimers, DisplayOrderAndLookups) {
  SharedTimers v;
  auto fin = running(kA, 10, kNow);
  fin.finishIfDue(kNow + 10, "");
  auto late = running(kB, 500, kNow);
  auto soon = running(kC, 100, kNow);
  auto older = running(*Uuid::parse("00000000-0000-4000-8000-000000000001"), 100, kNow - 50);
  older.pause(kNow);
  auto newer = running(*Uuid::parse("00000000-0000-4000-8000-000000000002"), 100, kNow);
  newer.pause(kNow);
  v.timers = {older, late, newer, soon, fin};
  std::vector<Uuid> ids;
  for (const auto& t : v.ordered()) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<Uuid>{kA, kC, kB, newer.id, older.id}));
  EXPECT_EQ(v.visible(kNow + 20, 2).size(), 2u);
  EXPECT_EQ(v.visible(kNow + 20, -1).size(), 0u);
  // Stale timers are hidden: the preferred stale one gives way to the first live one.
  EXPECT_EQ(v.shown(kA, kNow + 20)->id, kA);
  EXPECT_EQ(v.shown(kA, kNow + 10 + 3601)->id, kC);
  EXPECT_FALSE(SharedTimers{}.shown(std::nullopt, kNow));
}

TEST(SharedTimers, StartKeepsTheLimitOfFourFreeStandingTimers) {
  SharedTimers v;
  const std::pair<double, double> lengths[] = {{0.4, 1}, {2.5, 3}, {90000, 86400}};
  for (const auto& [asked, made] : lengths) {
    auto t = v.start(asked, 86400, "x", kNow);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->duration, made);
    EXPECT_EQ(t->endDate, kNow + made);
  }
  EXPECT_FALSE(v.start(0, 100, std::nullopt, kNow));
  EXPECT_FALSE(v.start(std::nan(""), 100, std::nullopt, kNow));
  v.timers.push_back(running(kW, 10, kNow, kW));  // an owned one does not count
  EXPECT_TRUE(v.canStart());
  ASSERT_TRUE(v.start(60, 100, std::nullopt, kNow));
  EXPECT_FALSE(v.canStart());
  EXPECT_FALSE(v.start(60, 100, std::nullopt, kNow));
  EXPECT_FALSE(v.start(60, 100, std::nullopt, kNow, kW));  // owned timers are not replaced
  const Uuid first = v.timers[0].id;
  auto replacement = v.start(60, 100, std::nullopt, kNow, first);
  ASSERT_TRUE(replacement);
  EXPECT_NE(replacement->id, first);
  EXPECT_FALSE(v.timer(first));
  EXPECT_EQ(v.timers.back().id, replacement->id);
  EXPECT_EQ(v.unowned().size(), 4u);
}

TEST(SharedTimers, DueChecksPruningAndNextChange) {
  SharedTimers v;
  v.timers = {running(kA, 10, kNow), running(kB, 20, kNow), running(kC, 5, kNow, kW)};
  EXPECT_EQ(v.nextChange(kNow), kNow + 5);
  const auto finished = v.finishDue(kNow + 12, "r", std::set<Uuid>{kA, kC});
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(finished[0].id, kA);
  EXPECT_EQ(finished[1].id, kC);
  EXPECT_EQ(v.timer(kB)->phase, Phase::running);
  // The owned finished timer contributes nothing; the unowned one its prune time.
  EXPECT_EQ(v.nextChange(kNow + 12), kNow + 20);
  v.finishDue(kNow + 20, "r");
  EXPECT_EQ(v.nextChange(kNow + 20), kNow + 10 + 3601);
  EXPECT_EQ(v.nextChange(kNow + 99999), kNow + 99999);
  EXPECT_FALSE(v.dropStale(kNow + 10 + 3600));
  EXPECT_TRUE(v.dropStale(kNow + 10 + 3601));
  EXPECT_FALSE(v.timer(kA));
  EXPECT_TRUE(v.dropStale(kNow + 1e6));
  ASSERT_EQ(v.timers.size(), 1u);
  EXPECT_EQ(v.timers[0].id, kC);  // owned: never pruned
  EXPECT_FALSE(v.nextChange(kNow));
  SharedTimers paused;
  paused.timers = {running(kA, 10, kNow)};
  paused.timers[0].pause(kNow);
  EXPECT_FALSE(paused.nextChange(kNow));
}

TEST(SharedTimers, TimelineWalksFinishesAndPrunes) {
  SharedTimers v;
  v.timers = {running(kA, 100, kNow), running(kB, 400, kNow)};
  const auto entries = v.timeline(kNow, kNow + 100 + 3601, 50);
  std::vector<TimePoint> dates;
  for (const auto& [d, s] : entries) dates.push_back(d);
  EXPECT_EQ(dates, (std::vector<TimePoint>{kNow, kNow + 100, kNow + 400, kNow + 100 + 3601}));
  EXPECT_EQ(entries[1].second.timer(kA)->phase, Phase::finished);
  EXPECT_EQ(entries[1].second.timer(kA)->ringer, "");
  EXPECT_EQ(entries[2].second.timer(kB)->phase, Phase::finished);
  EXPECT_FALSE(entries[3].second.timer(kA));
  EXPECT_EQ(v.timeline(kNow, kNow + 1e6, 50).size(), 5u);
  EXPECT_EQ(v.timeline(kNow, kNow + 1e6, 1).size(), 1u);
  EXPECT_EQ(v.timeline(kNow, kNow + 1e6, 0).size(), 1u);
  EXPECT_EQ(v.timeline(kNow, kNow + 1e6, 3).size(), 3u);
  // The first snapshot already shows what is due at the start.
  EXPECT_EQ(v.timeline(kNow + 150, kNow + 150, 5)[0].second.timer(kA)->phase, Phase::finished);
}

TEST(SharedTimers, MergeKeepsTheNewestTimerOfEachWidgetOldestFirst) {
  SharedTimers v;
  v.timers = {running(kA, 10, kNow + 5)};
  auto clash = running(kA, 99, kNow + 50);
  auto oldOfWidget = running(kB, 10, kNow, kW);
  auto newOfWidget = running(kC, 10, kNow + 10, kW);
  v.merge({clash, newOfWidget, oldOfWidget});
  ASSERT_EQ(v.timers.size(), 2u);
  EXPECT_EQ(v.timers[0].id, kA);
  EXPECT_EQ(v.timers[0].duration, 10);  // the one already present wins
  EXPECT_EQ(v.timers[1].id, kC);
}

// A document holding the older applications' timers, read from real defaults bytes.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(SharedTimersImport, ConvertsDockRuns) {
  struct Case {
    const char* run;
    std::optional<Phase> phase;
    double duration = 0, initial = 0;
    std::optional<TimePoint> end, created;
    std::optional<double> paused;
  };
  const TimePoint in100 = kNow + 100;
  const Case cases[] = {
      {R"({"duration":300,"extra":60,"endsAt":763189300})", Phase::running, 360, 300, in100, in100 - 360, {}},
      {R"({"duration":300,"extra":-400,"endsAt":763189300})", Phase::running, 300, 300, in100, in100 - 300, {}},
      {R"({"duration":300,"endsAt":763189100})", Phase::finished, 300, 300, kNow - 100, kNow - 400, {}},
      {R"({"duration":300,"pausedLeft":400})", Phase::paused, 400, 300, {}, kNow, 400},
      {R"({"duration":300})", {}, 0, 0, {}, {}, {}},
      {R"({"duration":300,"finished":true})", Phase::finished, 300, 300, kDistantPast, kDistantPast, {}},
      {R"({"endsAt":763189300})", Phase::running, 1500, 1500, in100, in100 - 1500, {}},
      {R"({"duration":0,"endsAt":763189300})", {}, 0, 0, {}, {}, {}},
      {R"([1])", {}, 0, 0, {}, {}, {}},
      {R"({"duration":"x","extra":9223372036854775807,"endsAt":763189300})",
       Phase::running,
       9223372036854775807.0 + 1500,
       1500,
       in100,
       in100 - (9223372036854775807.0 + 1500),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    const auto t = SharedTimer::fromDockRun(c.run, kW, kNow);
    ASSERT_EQ(t.has_value(), c.phase.has_value());
    if (!t) continue;
    EXPECT_EQ(t->phase, *c.phase);
    EXPECT_EQ(t->id, kW);
    EXPECT_EQ(t->ownerWidget, kW);
    EXPECT_DOUBLE_EQ(t->duration, c.duration);
    EXPECT_EQ(t->initialDuration, c.initial);
    EXPECT_EQ(t->endDate, c.end);
    EXPECT_EQ(t->createdAt, *c.created);
    EXPECT_EQ(t->pausedRemaining, c.paused);
    EXPECT_TRUE(t->isValid());
  }
}

TEST(SharedTimersImport, ReadsBothOlderStoresLeniently) {
  const std::string dock = R"([
    {"kind":"timer","options":{"run":"{\"duration\":60,\"endsAt\":763189300}"}},
    {"id":"00000000-0000-4000-8000-00000000000A","kind":"countdown","options":{"run":"{\"duration\":60,\"endsAt\":763189300}"}},
    {"id":"00000000-0000-4000-8000-00000000000B","kind":"timer","options":{}},
    {"id":"00000000-0000-4000-8000-00000000000C","kind":"timer","options":{"run":"{\"duration\":60,\"endsAt\":763189300}"}},
    {"id":"00000000-0000-4000-8000-00000000000C","kind":"timer","options":{"run":"{\"duration\":90,\"endsAt\":763189300}"}}
  ])";
  const std::string island = R"([
    {"id":"00000000-0000-4000-8000-00000000000C","duration":10,"endDate":763189300,"phase":"running"},
    {"id":"00000000-0000-4000-8000-000000000001","duration":10,"endDate":763182000,"phase":"running"},
    {"id":"00000000-0000-4000-8000-000000000002","duration":10,"pausedRemaining":4,"phase":"paused","createdAt":1},
    "junk"
  ])";
  const auto both = SharedTimers::legacyTimers(bytes(dock), bytes(island), kNow);
  ASSERT_EQ(both.size(), 2u);
  // Oldest first: the paused island timer (created at 1), then the widget's timer; the dock one wins the id.
  EXPECT_EQ(both[0].id, *Uuid::parse("00000000-0000-4000-8000-000000000002"));
  EXPECT_EQ(both[1].id, kC);
  EXPECT_EQ(both[1].duration, 60);
  EXPECT_EQ(both[1].ownerWidget, kC);
  EXPECT_TRUE(SharedTimers::legacyTimers(bytes("{}"), bytes("7"), kNow).empty());

  InMemoryDefaultsStore defaults;
  ASSERT_TRUE(defaults.set("widgets", DefaultsValue::data(bytes(dock))));
  ASSERT_TRUE(defaults.set("timer.timers", DefaultsValue::data(bytes(island))));
  EXPECT_EQ(SharedTimers::legacyData(SharedTimers::App::dock, defaults, kNow).size(), 1u);
  EXPECT_EQ(SharedTimers::legacyData(SharedTimers::App::island, defaults, kNow).size(), 2u);
  ASSERT_TRUE(defaults.set("widgets", DefaultsValue::string(dock)));  // not data: nothing
  EXPECT_TRUE(SharedTimers::legacyData(SharedTimers::App::dock, defaults, kNow).empty());
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The opener imports once per application into a real document file; later openings leave the file alone.
TEST(SharedTimersImport, OpeningImportsOncePerApplication) {
  test::TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  SharedDocuments::setNamespace(std::nullopt);
  test::ManualMainLoop loop(kNow);
  auto notifier = std::make_shared<InProcessChangeNotifier>(loop);
  InMemoryDefaultsStore defaults;
  ASSERT_TRUE(defaults.set("widgets", DefaultsValue::data(bytes(
                                          R"([{"id":"00000000-0000-4000-8000-00000000000C","kind":"timer",
                                          "options":{"run":"{\"duration\":60,\"endsAt\":763189300}"}}])"))));
  auto clock = [] { return kNow; };
  {
    auto doc = SharedTimers::openDocument(SharedTimers::App::dock, {}, notifier, &defaults, clock);
    ASSERT_EQ(doc->value().timers.size(), 1u);
    EXPECT_EQ(doc->value().imported, std::vector<std::string>{"app.kelpmarrows.dock"});
    EXPECT_EQ(doc->revision(), 1);
  }
  ASSERT_TRUE(defaults.set("widgets", DefaultsValue::data(bytes(
                                          R"([{"id":"00000000-0000-4000-8000-00000000000A","kind":"timer",
                                          "options":{"run":"{\"duration\":60,\"endsAt\":763189300}"}}])"))));
  auto again = SharedTimers::openDocument(SharedTimers::App::dock, {}, notifier, &defaults, clock);
  EXPECT_EQ(again->revision(), 1);
  ASSERT_EQ(again->value().timers.size(), 1u);
  EXPECT_EQ(again->value().timers[0].id, kC);
  // Another application imports its own once, from its source, even when it finds nothing.
  int asked = 0;
  auto island = SharedTimers::openDocument(
      SharedTimers::App::island,
      [&] {
        ++asked;
        return std::vector<SharedTimer>{};
      },
      notifier, &defaults, clock);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(island->revision(), 2);
  EXPECT_EQ(island->value().imported, (std::vector<std::string>{"app.kelpmarrows.dock", "app.kelpmarrows.island"}));
  const json file = json::parse(readFile(island->url()));
  EXPECT_EQ(file["value"]["timers"][0]["id"], "00000000-0000-4000-8000-00000000000C");
  EXPECT_EQ(SharedTimers::app("app.kelpmarrows.island"), SharedTimers::App::island);
  EXPECT_FALSE(SharedTimers::app("app.kelpmarrows.other"));
}

}  // namespace
}  // namespace quorvale

namespace quorvale {
namespace {

// The shared due check rings only for what it stored: a change that could not be written (a ringer text
// that is not UTF-8 cannot be encoded) rings nothing and leaves the timers due for the next check.
TEST(SharedTimersDocument, DueCheckRingsOnlyWhatItStored) {
  test::TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  SharedDocuments::setNamespace(std::nullopt);
  test::ManualMainLoop loop(kNow);
  SharedDocument<SharedTimers> doc(SharedTimers::name, SharedTimers{}, std::make_shared<InProcessChangeNotifier>(loop));
  doc.update([](SharedTimers& v) { v.timers = {running(kA, 10, kNow), running(kB, 100, kNow)}; });
  EXPECT_TRUE(SharedTimers::finishDue(doc, kNow + 10, "\xff\xfe").empty());
  EXPECT_EQ(doc.value().timer(kA)->phase, Phase::running);
  const auto rung = SharedTimers::finishDue(doc, kNow + 10, "bell");
  ASSERT_EQ(rung.size(), 1u);
  EXPECT_EQ(rung[0].id, kA);
  EXPECT_EQ(rung[0].ringer, "bell");
  EXPECT_TRUE(SharedTimers::finishDue(doc, kNow + 11, "bell").empty());  // never twice
  SharedDocument<SharedTimers> reread(SharedTimers::name, SharedTimers{}, nullptr);
  EXPECT_EQ(reread.value().timer(kA), rung[0]);
}

}  // namespace
}  // namespace quorvale
