#include <gtest/gtest.h>

#include "QuorvaleKit/time/SharedStopwatches.h"

namespace quorvale {
namespace {

using nlohmann::json;
using Precision = SharedStopwatch::Precision;

const Uuid kA = *Uuid::parse("00000000-0000-4000-8000-00000000000A");
const Uuid kB = *Uuid::parse("00000000-0000-4000-8000-00000000000B");
const Uuid kC = *Uuid::parse("00000000-0000-4000-8000-00000000000C");
constexpr TimePoint kT = 763189200;

SharedStopwatch withSplits(std::vector<double> laps) {
  auto s = SharedStopwatch::fresh(kA);
  s.banked = laps.empty() ? 1 : laps.back();
  s.laps = std::move(laps);
  return s;
}

TEST(SharedStopwatch, RunsLapsAndResets) {
  SharedStopwatches doc;
  auto toggle = [](TimePoint at) { return [at](SharedStopwatch& s) { s.toggle(at); }; };
  // Started and stopped at once: nothing gathered, so nothing stored.
  doc.update(kA, toggle(kT));
  EXPECT_TRUE(doc.stopwatch(kA).isRunning());
  doc.update(kA, toggle(kT));
  EXPECT_TRUE(doc.stopwatches.empty());

  doc.update(kA, toggle(kT));
  doc.update(kA, [](SharedStopwatch& s) { s.reset(); });  // running: no reset
  doc.update(kA, [](SharedStopwatch& s) { s.lap(kT + 10); });
  EXPECT_EQ(doc.stopwatch(kA).currentLap(kT + 12.5), 2.5);
  doc.update(kA, toggle(kT + 15));
  const auto stopped = doc.stopwatch(kA);
  EXPECT_EQ(stopped.banked, 15);
  EXPECT_EQ(stopped.laps, std::vector<double>{10});
  EXPECT_EQ(stopped.elapsed(kT + 999), 15);
  doc.update(kA, [](SharedStopwatch& s) { s.lap(kT + 20); });  // stopped: no lap
  EXPECT_EQ(doc.stopwatch(kA).laps.size(), 1u);
  // A clock set back before the start banks nothing.
  doc.update(kA, toggle(kT + 20));
  EXPECT_EQ(doc.stopwatch(kA).elapsed(kT + 19), 15);
  doc.update(kA, toggle(kT + 10));
  EXPECT_EQ(doc.stopwatch(kA).banked, 15);
  doc.update(kA, [](SharedStopwatch& s) { s.reset(); });
  EXPECT_TRUE(doc.stopwatches.empty());
}

TEST(SharedStopwatch, LapListsAndExtremes) {
  const struct {
    std::vector<double> splits;
    std::optional<std::pair<std::int64_t, std::int64_t>> extremes;
  } cases[] = {
      {{10, 20, 30}, std::nullopt},
      {{10, 15, 25, 28}, std::pair<std::int64_t, std::int64_t>{4, 1}},
      {{10}, std::nullopt},
      {{5, 15, 20}, std::pair<std::int64_t, std::int64_t>{1, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withSplits(c.splits).lapExtremes(), c.extremes) << c.splits.size();
  }
  const auto laps = withSplits({10, 15, 25}).lapList();
  EXPECT_EQ(laps, (std::vector<SharedStopwatch::Lap>{{1, 10}, {2, 5}, {3, 10}}));
}

TEST(SharedStopwatch, TextsAndRefreshAnchor) {
  const struct {
    double seconds;
    const char *whole, *hundredths;
  } cases[] = {{0, "0:00", "0:00.00"},          {61.234, "1:01", "1:01.23"},      {59.999, "0:59", "0:59.99"},
               {3599.999, "59:59", "59:59.99"}, {3600, "1:00:00", "1:00:00"},     {36000, "10:00:00", "10:00:00"},
               {-5, "0:00", "0:00.00"},         {std::nan(""), "0:00", "0:00.00"}};
  for (const auto& c : cases) {
    EXPECT_EQ(SharedStopwatch::format(c.seconds, Precision::seconds), c.whole) << c.seconds;
    EXPECT_EQ(SharedStopwatch::format(c.seconds, Precision::hundredths), c.hundredths) << c.seconds;
  }
  EXPECT_EQ(SharedStopwatch::format(61.234, Precision::hundredths, SharedStopwatch::decimalSeparator("de_DE")),
            "1:01,23");
  EXPECT_EQ(SharedStopwatch::decimalSeparator("en_US"), ".");
  EXPECT_FALSE(SharedStopwatch::format(1e300, Precision::hundredths).empty());
  EXPECT_EQ(SharedStopwatch::sampleTexts(Precision::hundredths, ","),
            (std::vector<std::string>{"00:00,00", "0:00:00"}));
  EXPECT_EQ(SharedStopwatch::sampleTexts(Precision::seconds), (std::vector<std::string>{"00:00", "0:00:00"}));

  auto s = SharedStopwatch::fresh(kA);
  EXPECT_FALSE(s.refreshAnchor(1));
  s.banked = 2.5;
  s.startedAt = kT;
  EXPECT_DOUBLE_EQ(*s.refreshAnchor(1), kT + 0.505);
}

TEST(SharedStopwatches, ShownPrefersItsOwnThenTheLatestRunning) {
  SharedStopwatches doc;
  auto stoppedA = SharedStopwatch::fresh(kA);
  stoppedA.banked = 4;
  auto runB = SharedStopwatch::fresh(kB);
  runB.startedAt = kT;
  auto runC = SharedStopwatch::fresh(kC);
  runC.startedAt = kT;
  doc.stopwatches = {stoppedA, runB, runC};
  EXPECT_EQ(doc.shown(kA), stoppedA);
  const Uuid other = Uuid::random();
  EXPECT_EQ(doc.shown(other).id, kB);  // equal starts: first in order
  doc.stopwatches[2].startedAt = kT + 1;
  EXPECT_EQ(doc.shown(other).id, kC);
  doc.stopwatches = {stoppedA};
  EXPECT_EQ(doc.shown(other).id, kA);
  doc.stopwatches.clear();
  EXPECT_EQ(doc.shown(other), SharedStopwatch::fresh(other));
}

TEST(SharedStopwatches, JsonRoundTripAndLenientReading) {
  SharedStopwatches doc;
  auto a = SharedStopwatch::fresh(kA);
  a.startedAt = kT;
  auto b = SharedStopwatch::fresh(kB);
  b.banked = 3.25;
  b.laps = {1, 2};
  b.ownerWidget = kC;
  doc.stopwatches = {a, b};
  doc.imported = {"dock"};
  const json j = doc;
  EXPECT_EQ(j.get<SharedStopwatches>(), doc);
  EXPECT_FALSE(j["stopwatches"][0].contains("ownerWidget"));
  EXPECT_EQ(j["stopwatches"][0]["laps"], json::array());
  EXPECT_EQ(j["stopwatches"][0]["banked"], 0);
  EXPECT_FALSE(j["stopwatches"][1].contains("startedAt"));

  const auto read = json::parse(R"({"stopwatches":[
      {"id":"00000000-0000-4000-8000-00000000000A","laps":[3,1,5,-2,7],"banked":-4,"startedAt":null},
      {"id":"abc","banked":2},
      {"id":"00000000-0000-4000-8000-00000000000A","banked":9},
      {"id":"00000000-0000-4000-8000-00000000000B","laps":[2,"x"],"banked":1,"ownerWidget":"zz"}],
      "imported":"dock"})")
                        .get<SharedStopwatches>();
  EXPECT_EQ(read.version, 1);
  ASSERT_EQ(read.stopwatches.size(), 2u);
  EXPECT_EQ(read.stopwatches[0].laps, (std::vector<double>{3, 5, 7}));
  EXPECT_EQ(read.stopwatches[0].banked, 0);
  EXPECT_FALSE(read.stopwatches[0].startedAt);
  EXPECT_TRUE(read.stopwatches[1].laps.empty());
  EXPECT_FALSE(read.stopwatches[1].ownerWidget);
  EXPECT_TRUE(read.imported.empty());
  EXPECT_THROW(json::parse("[]").get<SharedStopwatches>(), std::exception);
}

DockWidgetRecord record(Uuid id, std::string kind, std::optional<std::string> run) {
  DockWidgetRecord r{id, std::move(kind), {}};
  if (run) r.options["run"] = *run;
  return r;
}

TEST(SharedStopwatches, ImportsTheDockWidgetsOnce) {
  SharedStopwatches doc;
  auto present = SharedStopwatch::fresh(Uuid::random());
  present.banked = 1;
  present.ownerWidget = kC;
  doc.stopwatches = {present};
  const Uuid d = Uuid::random(), e = Uuid::random();
  doc.importDock({record(kA, "stopwatch", R"({"banked":0})"),                  // nothing to show
                  record(kB, "stopwatch", R"({"banked":12.5,"laps":[5,3]})"),  // kept unfiltered
                  record(kC, "stopwatch", R"({"banked":4})"),                  // already present as owner
                  record(kB, "stopwatch", R"({"banked":4})"),                  // added earlier here
                  record(d, "timer", R"({"banked":4})"),                       // another kind
                  record(e, "stopwatch", R"({"banked":"4"})"),                 // a key of another kind
                  record(Uuid::random(), "stopwatch", std::nullopt),           // no run
                  record(Uuid::random(), "stopwatch", R"(not json)")},
                 "dock");
  ASSERT_EQ(doc.stopwatches.size(), 2u);
  EXPECT_EQ(doc.stopwatches[1].id, kB);
  EXPECT_EQ(doc.stopwatches[1].ownerWidget, kB);
  EXPECT_EQ(doc.stopwatches[1].laps, (std::vector<double>{5, 3}));
  EXPECT_EQ(json(doc).get<SharedStopwatches>().stopwatches[1].laps, std::vector<double>{5});
  doc.importDock({record(d, "timer", "{}")}, "dock");
  doc.importDock({}, "island");
  EXPECT_EQ(doc.imported, (std::vector<std::string>{"dock", "island"}));
}

}  // namespace
}  // namespace quorvale
