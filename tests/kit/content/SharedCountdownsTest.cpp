#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QLocale>
#include <set>

#include "QuorvaleKit/content/SharedCountdowns.h"
#include "tests/kit/content/ContentTestSupport.h"

namespace quorvale {
namespace {

using nlohmann::json;

Uuid idOf(int n) {
  std::array<std::uint8_t, 16> b{};
  b[14] = static_cast<std::uint8_t>(n >> 8);
  b[15] = static_cast<std::uint8_t>(n);
  return Uuid(b);
}

DayCalendar utc() { return *DayCalendar::gregorian("UTC"); }

json element(int n, json day = "2025-06-01") {
  return json{{"id", idOf(n).string()}, {"title", fmt::format("c{}", n)}, {"day", std::move(day)}, {"created", 5.5}};
}

std::vector<std::string> titles(const SharedCountdowns& c) {
  std::vector<std::string> out;
  for (const auto& k : c.countdowns) out.push_back(k.title);
  return out;
}

TEST(SharedCountdowns, LenientReading) {
  struct Case {
    const char* name;
    json stored;
    std::int64_t version;
    std::vector<std::string> titles;
    std::vector<std::string> imported;
  };
  const std::vector<Case> cases{
      {"empty object", json::object(), 1, {}, {}},
      {"countdowns is text", json{{"countdowns", "x"}, {"version", 2}}, 2, {}, {}},
      {"imported of a wrong type", json{{"imported", {"a", 3}}, {"version", 1.5}}, 1, {}, {}},
      {"imported kept", json{{"imported", {"dock"}}}, 1, {}, {"dock"}},
      {"bad elements dropped",
       json{{"countdowns",
             {element(1), json{{"title", "no id"}, {"day", "2025-01-01"}}, element(2, "31-12"),
              element(3, "2025-13-01"), element(4, 20250101), element(5), 7}}},
       1,
       {"c1", "c5"},
       {}},
      {"repeated id keeps the first",
       json{{"countdowns", {element(1), element(2), element(1, "2026-01-01")}}},
       1,
       {"c1", "c2"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = readCountdowns(c.stored, utc());
    EXPECT_EQ(read.version, c.version);
    EXPECT_EQ(titles(read), c.titles);
    EXPECT_EQ(read.imported, c.imported);
    EXPECT_EQ(readCountdowns(json(read), utc()), read);
  }
  EXPECT_ANY_THROW((void)readCountdowns(json::array(), utc()));
}

TEST(SharedCountdowns, ElementDefaultsAndWrittenForm) {
  const std::string longTitle(200, 't');
  const json stored{{"countdowns",
                     {{{"id", idOf(1).string()},
                       {"day", "2025-06-01"},
                       {"extra", 1},
                       {"repeatsYearly", "yes"},
                       {"from", 12},
                       {"ownerWidget", "nope"}},
                      {{"id", idOf(2).string()},
                       {"day", "2025-06-01"},
                       {"title", longTitle},
                       {"from", "whenever"},
                       {"repeatsYearly", true},
                       {"ownerWidget", idOf(9).string()},
                       {"created", 12.25}}}}};
  const auto read = readCountdowns(stored, utc());
  ASSERT_EQ(read.countdowns.size(), 2u);
  const auto& first = read.countdowns[0];
  EXPECT_EQ(first.title, "Countdown");
  EXPECT_FALSE(first.repeatsYearly);
  EXPECT_FALSE(first.from);
  EXPECT_FALSE(first.ownerWidget);
  EXPECT_EQ(first.created, kDistantPast);
  EXPECT_EQ(json(first), (json{{"id", idOf(1).string()},
                               {"title", "Countdown"},
                               {"day", "2025-06-01"},
                               {"repeatsYearly", false},
                               {"created", -63114076800.0}}));
  const auto& second = read.countdowns[1];
  EXPECT_EQ(second.title, longTitle);
  EXPECT_EQ(second.from, "whenever");  // not checked as a day
  EXPECT_TRUE(second.repeatsYearly);
  EXPECT_EQ(second.ownerWidget, idOf(9));
  EXPECT_EQ(second.created, 12.25);
  EXPECT_EQ(json(second)["ownerWidget"], idOf(9).string());
  // The stored envelope writes the distant past as the exact number other programs expect.
  EXPECT_EQ(*CanonicalJson::write(json(first)["created"]), "-63114076800");
}

TEST(SharedCountdowns, Creating) {
  const DayCalendar berlin = *DayCalendar::gregorian("Europe/Berlin");
  // 2025-03-01 23:30 UTC is already 2 March in Berlin.
  const TimePoint day = fromUnixSeconds(1740871800);
  const auto a = SharedCountdown::make("  \n", day, day - 86400 * 10, true, berlin, 100.0);
  EXPECT_EQ(a.title, "Countdown");
  EXPECT_EQ(a.day, "2025-03-02");
  EXPECT_EQ(a.from, "2025-02-20");
  EXPECT_TRUE(a.repeatsYearly);
  EXPECT_FALSE(a.ownerWidget);
  EXPECT_EQ(a.created, 100.0);
  const auto b = SharedCountdown::make(std::string(100, 'x'), day, day, false, utc());
  EXPECT_EQ(b.title, std::string(80, 'x'));
  EXPECT_EQ(b.day, "2025-03-01");
  EXPECT_NE(a.id, b.id);
}

TEST(SharedCountdowns, UpsertRemoveAndTheLimit) {
  SharedCountdowns doc;
  for (int i = 0; i < 50; ++i) doc.upsert({idOf(i), fmt::format("c{}", i), "2025-01-01", false, {}, {}, 0});
  const auto full = doc;
  doc.upsert({idOf(50), "new", "2025-01-01", false, {}, {}, 0});
  EXPECT_EQ(doc, full);
  doc.upsert({idOf(7), "edited", "2025-02-02", true, {}, {}, 0});
  EXPECT_EQ(doc.countdowns[7].title, "edited");
  EXPECT_EQ(doc.countdowns.size(), 50u);
  EXPECT_EQ(doc.countdown(idOf(7))->day, "2025-02-02");
  EXPECT_FALSE(doc.countdown(idOf(50)));

  // A stored document over the limit is read whole; new ones wait until fewer than fifty remain.
  json stored{{"countdowns", json::array()}};
  for (int i = 0; i < 52; ++i) stored["countdowns"].push_back(element(i));
  auto over = readCountdowns(stored, utc());
  EXPECT_EQ(over.countdowns.size(), 52u);
  over.upsert({idOf(100), "new", "2025-01-01", false, {}, {}, 0});
  EXPECT_EQ(over.countdowns.size(), 52u);
  over.remove(idOf(0));
  over.remove(idOf(1));
  over.remove(idOf(999));
  over.upsert({idOf(100), "new", "2025-01-01", false, {}, {}, 0});
  EXPECT_EQ(over.countdowns.size(), 50u);
  EXPECT_FALSE(over.countdown(idOf(100)));
  over.upsert({idOf(3), "replaced", "2025-01-01", false, {}, {}, 0});
  EXPECT_EQ(over.countdowns[1].title, "replaced");
  over.remove(idOf(2));
  over.upsert({idOf(100), "again", "2025-01-01", false, {}, {}, 0});
  EXPECT_EQ(over.countdowns.size(), 50u);
  EXPECT_EQ(over.countdowns.back().title, "again");
}

DockWidgetRecord record(int n, const std::string& kind, std::map<std::string, std::string> options) {
  return {idOf(n), kind, std::move(options)};
}

TEST(SharedCountdowns, DockImport) {
  SharedCountdowns doc;
  doc.countdowns.push_back({idOf(1), "mine", "2025-01-01", false, {}, idOf(40), 0});
  doc.importDockWidgets(
      {
          record(10, "countdown",
                 {{"date", "2024-2-9"}, {"title", "  Trip  "}, {"repeat", "yearly"}, {"from", "2024-01-01"}}),
          record(10, "countdown", {{"date", "2024-03-01"}}),  // repeated id
          record(11, "Countdown", {{"date", "2024-03-01"}}),  // kind spelled otherwise
          record(12, "countdown", {{"date", "2024-03-01"}, {"repeat", "Yearly"}, {"from", "soon"}}),
          record(13, "countdown", {{"date", "31-12"}}),                                    // not a day
          record(14, "countdown", {}), record(40, "countdown", {{"date", "2024-03-01"}}),  // already owned
      },
      "dock", utc());
  ASSERT_EQ(doc.countdowns.size(), 3u);
  const auto& trip = doc.countdowns[1];
  EXPECT_EQ(trip.id, idOf(10));
  EXPECT_EQ(trip.title, "Trip");
  EXPECT_EQ(trip.day, "2024-2-9");
  EXPECT_TRUE(trip.repeatsYearly);
  EXPECT_EQ(trip.from, "2024-01-01");
  EXPECT_EQ(trip.ownerWidget, idOf(10));
  EXPECT_EQ(trip.created, kDistantPast);
  const auto& plain = doc.countdowns[2];
  EXPECT_EQ(plain.title, "Countdown");
  EXPECT_FALSE(plain.repeatsYearly);
  EXPECT_FALSE(plain.from);
  EXPECT_EQ(doc.imported, std::vector<std::string>{"dock"});
  doc.importDockWidgets({}, "dock", utc());
  EXPECT_EQ(doc.imported, std::vector<std::string>{"dock"});
}

// Two processes add countdowns to one document at the same time: none is lost, and the limit holds.
TEST(SharedCountdowns, TwoWritersThroughTheStore) {
  test::DocumentsFolder folder;
  ::setenv("TZ", "UTC", 1);
  ASSERT_TRUE(test::updateFromProcesses<SharedCountdowns>(
      SharedCountdowns::documentName, SharedCountdowns{}, 2, 30, [](SharedCountdowns& d, int p, int i) {
        d.upsert({idOf(p * 100 + i), fmt::format("p{}i{}", p, i), "2025-01-01", false, {}, {}, 0});
      }));
  SharedDocument<SharedCountdowns> doc(SharedCountdowns::documentName, SharedCountdowns{}, nullptr);
  EXPECT_EQ(doc.value().countdowns.size(), SharedCountdowns::maximumCount);
  // Each process wrote until the list was full; revisions count only the writes that changed something.
  EXPECT_EQ(doc.revision(), 50);
  std::set<Uuid> ids;
  for (const auto& c : doc.value().countdowns) ids.insert(c.id);
  EXPECT_EQ(ids.size(), 50u);
}

}  // namespace
}  // namespace quorvale

namespace quorvale {
namespace {

DayCalendar berlin() { return *DayCalendar::gregorian("Europe/Berlin"); }

// An instant in Berlin given as "YYYY-MM-DD" and an hour of that day.
TimePoint at(const std::string& day, int hour = 0) { return *DayStamp::date(day, berlin()) + hour * 3600.0; }

SharedCountdown countdownFor(const std::string& day, bool yearly, std::optional<std::string> from = {}) {
  return {Uuid::random(), "c", day, yearly, std::move(from), std::nullopt, 0};
}

TEST(CountdownCalendar, DaysBetween) {
  const std::vector<std::tuple<TimePoint, TimePoint, std::int64_t>> cases{
      {at("2025-03-01", 23) + 59 * 60, at("2025-03-02") + 60, 1},
      {at("2025-03-29", 12), at("2025-03-31", 1), 2},  // across the spring change
      {at("2025-10-25", 12), at("2025-10-27", 0), 2},  // across the autumn change
      {at("2025-01-10"), at("2025-01-03", 22), -7},
      {at("2024-01-01"), at("2025-01-01"), 366},
      {at("2025-05-05", 1), at("2025-05-05", 23), 0},
  };
  for (const auto& [a, b, days] : cases) EXPECT_EQ(CountdownCalendar::daysBetween(a, b, berlin()), days);
}

TEST(CountdownCalendar, YearlyTargets) {
  struct Case {
    const char* day;
    TimePoint now;
    const char* target;
    std::int64_t left;
  };
  const std::vector<Case> cases{
      {"2020-12-24", at("2025-12-24", 18), "2025-12-24", 0},  {"2020-12-24", at("2025-12-25", 9), "2026-12-24", 364},
      {"2020-12-24", at("2027-12-25", 9), "2028-12-24", 365}, {"2024-02-29", at("2025-03-01"), "2026-02-28", 364},
      {"2024-02-29", at("2027-03-01"), "2028-02-29", 365},    {"2024-02-29", at("2025-02-28", 20), "2025-02-28", 0},
  };
  for (const auto& c : cases) {
    const auto countdown = countdownFor(c.day, true);
    EXPECT_EQ(countdown.targetDate(c.now, berlin()), at(c.target)) << c.day << " " << c.target;
    EXPECT_EQ(countdown.daysLeft(c.now, berlin()), c.left) << c.day << " " << c.target;
  }
  EXPECT_FALSE(countdownFor("2024-02", true).targetDate(at("2025-01-01"), berlin()));
  EXPECT_EQ(countdownFor("2025-06-01", false).daysLeft(at("2025-06-02", 8), berlin()), -1);
}

TEST(CountdownCalendar, Progress) {
  const TimePoint day = at("2025-06-11");
  struct Case {
    const char* name;
    SharedCountdown countdown;
    TimePoint now;
    std::optional<double> progress;
  };
  const std::vector<Case> cases{
      {"from equals day", countdownFor("2025-06-11", false, "2025-06-11"), day, 1.0},
      {"halfway", countdownFor("2025-06-11", false, "2025-06-01"), at("2025-06-06", 15), 0.5},
      {"before from", countdownFor("2025-06-11", false, "2025-06-01"), at("2025-05-20"), 0.0},
      {"after the day", countdownFor("2025-06-11", false, "2025-06-01"), at("2025-07-20"), 1.0},
      {"no from", countdownFor("2025-06-11", false), day, std::nullopt},
      {"unreadable from", countdownFor("2025-06-11", false, "soon"), day, std::nullopt},
      {"yearly, five days before", countdownFor("2020-06-11", true), at("2025-06-06"), (365.0 - 5) / 365.0},
      {"yearly over a leap day", countdownFor("2020-03-10", true), at("2028-03-05"), (366.0 - 5) / 366.0},
  };
  for (const auto& c : cases) {
    const auto p = c.countdown.progress(c.now, berlin());
    ASSERT_EQ(p.has_value(), c.progress.has_value()) << c.name;
    if (p) {
      EXPECT_DOUBLE_EQ(*p, *c.progress) << c.name;
    }
  }
}

TEST(CountdownCalendar, DisplayOrder) {
  SharedCountdowns doc;
  const auto make = [](const char* title, const char* day, bool yearly) {
    return SharedCountdown{Uuid::random(), title, day, yearly, std::nullopt, std::nullopt, 0};
  };
  doc.countdowns = {make("past7", "2025-06-03", false), make("soon a", "2025-06-12", false),
                    make("bad", "2024-02", false),      make("yesterday", "2025-06-09", false),
                    make("today", "2019-06-10", true),  make("soon b", "2025-06-12", false),
                    make("later", "2025-09-01", false)};
  std::vector<std::string> titles;
  for (const auto& c : doc.ordered(at("2025-06-10", 13), berlin())) titles.push_back(c.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"today", "soon a", "soon b", "later", "yesterday", "past7"}));
}

TEST(CountdownCalendar, DayLabelsAndNewYear) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const std::vector<std::pair<std::int64_t, std::string>> cases{{-1, "Yesterday"},        {0, "Today"},
                                                                {1, "Tomorrow"},          {2, "2 days to go"},
                                                                {-2, "2 days ago"},       {1234, "1,234 days to go"},
                                                                {-1234, "1,234 days ago"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(SharedCountdown::dayLabel(n), text) << n;
  EXPECT_EQ(CountdownCalendar::nextNewYear(at("2026-01-01", 15), berlin()), at("2026-01-01"));
  EXPECT_EQ(CountdownCalendar::nextNewYear(at("2026-01-02"), berlin()), at("2027-01-01"));
  EXPECT_EQ(CountdownCalendar::nextNewYear(at("2026-12-31", 23), berlin()), at("2027-01-01"));
}

}  // namespace
}  // namespace quorvale
