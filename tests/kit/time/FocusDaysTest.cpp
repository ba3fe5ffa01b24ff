#include <gtest/gtest.h>

#include <cstdlib>

#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/shared/SharedChangeNotifier.h"
#include "QuorvaleKit/time/FocusDays.h"
#include "QuorvaleKit/time/PomodoroEngine.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using nlohmann::json;
using Tally = SharedFocusDays::Tally;
using Total = SharedFocusDays::Total;

DayCalendar zone(const char* id) { return *DayCalendar::gregorian(id); }
const DayCalendar kNY = zone("America/New_York");

PomodoroRun runOf(const char* day, std::int64_t count, std::vector<std::int64_t> minutes, std::int64_t focus = 25) {
  PomodoroRun run;
  run.day = day;
  run.count = count;
  run.lengths.focus = focus;
  for (auto m : minutes) run.sessions.push_back({0, m});
  return run;
}

TEST(SharedFocusDays, TotalsOfRuns) {
  const struct {
    const char* name;
    std::vector<PomodoroRun> runs;
    Total total;
  } cases[] = {
      {"three sessions", {runOf("2024-03-09", 3, {25, 25, 50})}, {100, 3}},
      {"sessions beyond the kept 24", {runOf("2024-03-09", 30, std::vector<std::int64_t>(24, 25))}, {750, 30}},
      {"missing sessions at a focus length of 0",
       {runOf("2024-03-09", 30, std::vector<std::int64_t>(24, 25), 0)},
       {606, 30}},
      {"two runs of the day add up", {runOf("2024-03-09", 2, {25, 25}), runOf("2024-03-09", 1, {30})}, {80, 3}},
      {"negative minutes count as 0", {runOf("2024-03-09", 1, {-40})}, {0, 1}},
      {"no count, no day", {runOf("2024-03-09", 0, {25}), PomodoroRun::fresh()}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto totals = SharedFocusDays::totals(c.runs);
    const auto it = totals.find("2024-03-09");
    EXPECT_EQ(it == totals.end() ? Total::zero() : it->second, c.total);
  }
}

TEST(SharedFocusDays, MergeOnlyRaisesAndTrimKeepsSevenCalendarDays) {
  const auto utc = zone("UTC");
  SharedFocusDays v({{"2024-03-09", "b", 75, 1}});
  v.merge("2024-03-09", "b", 50, 2, "2024-03-09", utc);
  EXPECT_EQ(v.tallies, (std::vector<Tally>{{"2024-03-09", "b", 75, 2}}));
  v.merge("2024-03-08", "z", 0, 0, "2024-03-09", utc);
  EXPECT_EQ(v.tallies.size(), 1u);
  v.merge("2024-03-08", "z", -5, 1, "2024-03-09", utc);
  v.merge("2024-03-09", "a", 10, 1, "2024-03-09", utc);
  v.merge("2024-03-03", "a", 10, 1, "2024-03-09", utc);
  v.merge("2024-03-02", "a", 10, 1, "2024-03-09", utc);
  v.merge("2024-03-10", "a", 10, 1, "2024-03-09", utc);
  std::vector<std::pair<std::string, std::string>> order;
  for (const auto& t : v.tallies) order.emplace_back(t.day, t.app);
  EXPECT_EQ(
      order,
      (std::vector<std::pair<std::string, std::string>>{
          {"2024-03-03", "a"}, {"2024-03-08", "z"}, {"2024-03-09", "a"}, {"2024-03-09", "b"}, {"2024-03-10", "a"}}));
  EXPECT_EQ(v.tallies[1].minutes, 0);
  EXPECT_EQ(v.total("2024-03-09"), (Total{85, 3}));
  EXPECT_EQ(v.total("2024-01-01"), Total::zero());
  // A today that names no day leaves everything as it is, the merge still happening.
  SharedFocusDays loose({{"2024-03-09", "b", 1, 1}, {"1999-01-01", "a", 1, 1}});
  loose.merge("2024-03-09", "b", 5, 1, "soon", utc);
  EXPECT_EQ(loose.tallies, (std::vector<Tally>{{"2024-03-09", "b", 5, 1}, {"1999-01-01", "a", 1, 1}}));
}

// Six days back from a day after the clocks went forward is still a calendar date, not six times 86,400 s:
// counting seconds would reach into the day before and keep a tally too many.
TEST(SharedFocusDays, TrimCountsCalendarDaysAcrossDaylightSaving) {
  const struct {
    const char* zoneId;
    const char* today;
    const char* oldestKept;
    const char* firstDropped;
  } cases[] = {
      {"America/New_York", "2025-03-10", "2025-03-04", "2025-03-03"},
      {"America/New_York", "2025-11-05", "2025-10-30", "2025-10-29"},
      {"Europe/London", "2025-03-31", "2025-03-25", "2025-03-24"},
      {"Australia/Lord_Howe", "2025-04-07", "2025-04-01", "2025-03-31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoneId);
    SharedFocusDays v({{c.oldestKept, "a", 1, 1}, {c.firstDropped, "a", 1, 1}});
    v.trim(c.today, zone(c.zoneId));
    ASSERT_EQ(v.tallies.size(), 1u);
    EXPECT_EQ(v.tallies[0].day, c.oldestKept);
  }
}

TEST(SharedFocusDays, WeekView) {
  SharedFocusDays v({{"2025-11-05", "a", 50, 2}, {"2025-11-05", "b", 25, 1}, {"2025-11-02", "a", 5, 1}});
  struct Case {
    const char* name;
    TimePoint date;
    WeekCalendar calendar;
    std::vector<std::string> keys;
    int today;
  };
  const TimePoint wednesday = 784054800;  // 2025-11-05 12:00 in New York
  const Case cases[] = {
      {"Sunday first, over the fall-back day",
       wednesday,
       {kNY, "en_US"},
       {"2025-11-02", "2025-11-03", "2025-11-04", "2025-11-05", "2025-11-06", "2025-11-07", "2025-11-08"},
       3},
      {"Monday first",
       wednesday,
       {kNY, "en_GB"},
       {"2025-11-03", "2025-11-04", "2025-11-05", "2025-11-06", "2025-11-07", "2025-11-08", "2025-11-09"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto week = v.week(c.date, c.calendar);
    ASSERT_EQ(week.size(), 7u);
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(week[i].key, c.keys[i]);
      EXPECT_EQ(week[i].isToday, i == c.today);
      EXPECT_EQ(week[i].isAhead, i > c.today);
      // Each day starts at its own local midnight.
      EXPECT_EQ(CivilCalendar::gregorian(kNY.timeZoneId())->startOfDay(week[i].date), week[i].date);
      EXPECT_EQ(DayStamp::string(week[i].date, kNY), week[i].key);
    }
    EXPECT_EQ(week[c.today].total, (Total{75, 3}));
  }
  // The fall-back Sunday is 25 hours long.
  const auto week = v.week(wednesday, {kNY, "en_US"});
  EXPECT_EQ(week[1].date - week[0].date, 25 * 3600);
  EXPECT_EQ(week[0].total, (Total{5, 1}));
}

TEST(SharedFocusDays, JsonRoundTripAndLenientReading) {
  SharedFocusDays v({{"2024-03-09", "a", 5, 1}});
  EXPECT_EQ(json(v).get<SharedFocusDays>(), v);
  const auto odd = json::parse(R"({"version":2,"tallies":[{"day":"2024-03-09","app":"a","minutes":5},
      {"day":"2024-03-09","app":"b","minutes":5,"rounds":1.0},7]})")
                       .get<SharedFocusDays>();
  EXPECT_EQ(odd.version, 2);
  EXPECT_EQ(odd.tallies, (std::vector<Tally>{{"2024-03-09", "b", 5, 1}}));
  EXPECT_EQ(json::parse(R"({"tallies":3})").get<SharedFocusDays>(), SharedFocusDays{});
  EXPECT_THROW(json::parse("3").get<SharedFocusDays>(), std::exception);
}

// The recorder follows an engine and writes only what grew, into a real document.
TEST(FocusDaysRecorder, WritesGrownTotalsOnly) {
  test::TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  SharedDocuments::setNamespace(std::nullopt);
  constexpr TimePoint kT = 763189200;
  test::ManualMainLoop loop(kT);
  auto notifier = std::make_shared<InProcessChangeNotifier>(loop);
  SharedDocument<SharedFocusDays> doc(SharedFocusDays::name, SharedFocusDays{}, notifier);
  InMemoryDefaultsStore defaults;
  auto nyZone = [] { return kNY; };
  PomodoroEngine engine(
      defaults, "runs", [&] { return loop.now(); }, loop, nullptr, nyZone);
  FocusDaysRecorder recorder(
      engine, doc, "app.one", [&] { return loop.now(); }, nyZone);
  EXPECT_EQ(doc.revision(), 0);
  const Uuid a = Uuid::random(), b = Uuid::random();
  engine.toggle(a);
  engine.toggle(b);
  loop.advance(1500.05);
  EXPECT_EQ(doc.value().tallies, (std::vector<Tally>{{"2025-03-09", "app.one", 50, 2}}));
  const auto revision = doc.revision();
  engine.toggle(a);  // published again, nothing grew
  engine.toggle(a);
  EXPECT_EQ(doc.revision(), revision);
  // Rounds alone growing writes.
  PomodoroRun grown = engine.run(b);
  grown.count += 1;
  grown.sessions.push_back({loop.now(), 0});
  engine.put(grown, b);
  EXPECT_EQ(doc.value().tallies, (std::vector<Tally>{{"2025-03-09", "app.one", 50, 3}}));
  // A second recorder of the same application, started afresh, writes nothing new.
  FocusDaysRecorder later(
      engine, doc, "app.one", [&] { return loop.now(); }, nyZone);
  EXPECT_EQ(doc.revision(), revision + 1);
}

}  // namespace
}  // namespace quorvale
