#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "QuorvaleKit/devices/ScreenTime.h"
#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/system/KitContext.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Access = MacScreenTimeAccess;

// A usage-knowledge database written by the test, with the tables and columns the reader asks for.
class KnowledgeDatabase {
 public:
  explicit KnowledgeDatabase(std::filesystem::path path, bool withSources = true) : path_(std::move(path)) {
    sqlite3_open(path_.c_str(), &db_);
    exec(
        "CREATE TABLE ZOBJECT (Z_PK INTEGER PRIMARY KEY, ZSTREAMNAME VARCHAR, ZVALUESTRING VARCHAR, "
        "ZSTARTDATE TIMESTAMP, ZENDDATE TIMESTAMP, ZSOURCE INTEGER)");
    if (withSources) {
      exec("CREATE TABLE ZSOURCE (Z_PK INTEGER PRIMARY KEY, ZDEVICEID VARCHAR)");
      exec("INSERT INTO ZSOURCE VALUES (1, NULL), (2, ''), (3, 'PHONE-UUID')");
    }
  }
  ~KnowledgeDatabase() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  void add(const std::string& id, double start, double end, int source = 1, const std::string& stream = "/app/usage") {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_,
                       "INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUESTRING, ZSTARTDATE, ZENDDATE, ZSOURCE) "
                       "VALUES (?, ?, ?, ?, ?)",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, stream.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(s, 3, start);
    sqlite3_bind_double(s, 4, end);
    sqlite3_bind_int(s, 5, source);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
};

std::vector<std::string> idsOf(const std::vector<MacScreenTimeRecord>& records) {
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.bundleID);
  return ids;
}

constexpr double kNow = 750'000'000;  // seconds since 2001, in 2024

TEST(ScreenTimeAccessTest, ProbeReadsTheHeader) {
  test::TempDir dir;
  EXPECT_EQ(MacScreenTime::probeAccess(dir / "missing.db"), Access::unavailable);
  EXPECT_EQ(MacScreenTime::probeAccess({}), Access::unavailable);
  std::ofstream(dir / "text.db") << "not a database at all, just text";
  EXPECT_EQ(MacScreenTime::probeAccess(dir / "text.db"), Access::unavailable);
  std::ofstream(dir / "short.db") << "SQLite format";
  EXPECT_EQ(MacScreenTime::probeAccess(dir / "short.db"), Access::unavailable);
  { KnowledgeDatabase db(dir / "k.db"); }
  EXPECT_EQ(MacScreenTime::probeAccess(dir / "k.db"), Access::granted);
  if (::geteuid() != 0) {  // the superuser opens anything
    std::filesystem::permissions(dir / "k.db", std::filesystem::perms::none);
    EXPECT_EQ(MacScreenTime::probeAccess(dir / "k.db"), Access::needsFullDiskAccess);
  }
  // The shared one belongs to the kit context a program's main makes.
  KitContext kit;
  EXPECT_EQ(MacScreenTime::shared().access(), Access::unavailable);
  EXPECT_FALSE(MacScreenTime::shared().recentDays(7, *CivilCalendar::gregorian("UTC")).has_value());
}

TEST(ScreenTimeAccessTest, AccessIsCachedForFiveSeconds) {
  test::TempDir dir;
  { KnowledgeDatabase db(dir / "k.db"); }
  double now = kNow;
  MacScreenTime service(dir / "k.db", [&] { return now; });
  EXPECT_EQ(service.access(), Access::granted);
  std::filesystem::remove(dir / "k.db");
  now += 4.9;
  EXPECT_EQ(service.access(), Access::granted);
  now += 0.1;
  EXPECT_EQ(service.access(), Access::unavailable);
  { KnowledgeDatabase db(dir / "k.db"); }
  now -= 1;  // the clock set back before the probe: probe again
  EXPECT_EQ(service.access(), Access::granted);
  std::filesystem::remove(dir / "k.db");
  service.resetCache();
  EXPECT_EQ(service.access(), Access::unavailable);
}

TEST(ScreenTimeRecordsTest, OnlyThisComputersWellFormedRecordsInTheSpan) {
  test::TempDir dir;
  KnowledgeDatabase db(dir / "k.db");
  db.add("com.example.editor", kNow - 600, kNow - 300, 1);
  db.add("com.example.blank", kNow - 600, kNow - 300, 2);
  db.add("com.example.phone", kNow - 600, kNow - 300, 3);                // another device
  db.add("com.example.web", kNow - 600, kNow - 300, 1, "/app/inFocus");  // another stream
  db.add("com.example.early", kNow - 9000, kNow - 8000);                 // before the span
  db.add("com.example.zero", 0, kNow - 300);
  db.add("com.example.backwards", kNow - 300, kNow - 600);
  db.add("com.example.future", kNow - 600, kNow + 86400);
  db.add("com.example.nearfuture", kNow - 600, kNow + 86399);
  db.add("com.example space", kNow - 600, kNow - 300);
  db.add("com.example\ttab", kNow - 600, kNow - 300);
  db.add("com.example\xE2\x80\x8Bzw", kNow - 600, kNow - 300);  // a zero-width space (Cf)
  db.add(std::string(256, 'a'), kNow - 600, kNow - 300);
  db.add(std::string(255, 'b'), kNow - 600, kNow - 300);
  db.exec(
      "INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUESTRING, ZSTARTDATE, ZENDDATE, ZSOURCE) "
      "VALUES ('/app/usage', X'6162', " +
      std::to_string(kNow - 600) + ", " + std::to_string(kNow - 300) + ", 1)");
  db.exec(
      "INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUESTRING, ZSTARTDATE, ZENDDATE, ZSOURCE) "
      "VALUES ('/app/usage', 'com.example.textdate', 'yesterday', " +
      std::to_string(kNow - 300) + ", 1)");
  const auto records = MacScreenTime::readUsageRecords(db.path(), kNow - 3600, kNow, kNow);
  ASSERT_TRUE(records.has_value());
  EXPECT_EQ(idsOf(*records), (std::vector<std::string>{"com.example.editor", "com.example.blank",
                                                       "com.example.nearfuture", std::string(255, 'b')}));
  EXPECT_EQ(records->front(), (MacScreenTimeRecord{"com.example.editor", kNow - 600, kNow - 300}));

  // Nothing in the span is an empty list, not a failure.
  const auto none = MacScreenTime::readUsageRecords(db.path(), kNow - 100000, kNow - 99990, kNow);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(MacScreenTime::readUsageRecords(dir / "missing.db", kNow - 10, kNow, kNow).has_value());
}

TEST(ScreenTimeRecordsTest, WithoutTheSourceTableEveryDevicesRecordsCount) {
  test::TempDir dir;
  KnowledgeDatabase db(dir / "k.db", false);
  db.add("com.example.editor", kNow - 600, kNow - 300, 3);
  const auto records = MacScreenTime::readUsageRecords(db.path(), kNow - 3600, kNow, kNow);
  ASSERT_TRUE(records.has_value());
  EXPECT_EQ(idsOf(*records), (std::vector<std::string>{"com.example.editor"}));
}

class ScreenTimeSummaryTest : public ::testing::Test {
 protected:
  // 2024-03-05 00:00 UTC in seconds since 2001.
  static constexpr double kDay = 1709596800.0 - kReferenceDateUnixSeconds;
  CivilCalendar utc_ = *CivilCalendar::gregorian("UTC", "en_US");
};

TEST_F(ScreenTimeSummaryTest, SpansMergeAndHoursSplit) {
  EXPECT_EQ(MacScreenTime::mergedSpans({{5, 6}, {1, 3}, {3, 4}, {2, 2.5}}),
            (std::vector<MacScreenTime::Span>{{1, 4}, {5, 6}}));
  const auto pieces = MacScreenTime::hourPieces(utc_, kDay + 10 * 3600 + 50 * 60, kDay + 11 * 3600 + 10 * 60);
  EXPECT_EQ(pieces, (std::vector<std::pair<int, double>>{{10, 600}, {11, 600}}));
  EXPECT_TRUE(MacScreenTime::hourPieces(utc_, 5, 5).empty());
}

TEST_F(ScreenTimeSummaryTest, DaySummaryCountsOverlapsOnceAndLeavesExcludedOut) {
  const double ten = kDay + 10 * 3600;
  const std::vector<MacScreenTimeRecord> records{{"com.example.a", ten, ten + 1800},
                                                 {"com.example.a", ten + 900, ten + 2700},
                                                 {"com.example.b", ten, ten + 2700},
                                                 {"app.kelpmarrows.unlock", ten - 3600, ten + 7200},
                                                 {"com.example.late", kDay + 23.5 * 3600, kDay + 24.5 * 3600}};
  const auto day = MacScreenTime::summarizeDay(records, kDay, kDay + 86400, utc_, MacScreenTime::excludedBundleIDs());
  EXPECT_EQ(day.apps, (std::vector<MacScreenTimeApp>{
                          {"com.example.a", 2700}, {"com.example.b", 2700}, {"com.example.late", 1800}}));
  EXPECT_DOUBLE_EQ(day.totalSeconds, 2700 + 1800);
  EXPECT_DOUBLE_EQ(day.hourlySeconds[10], 2700);
  EXPECT_DOUBLE_EQ(day.hourlySeconds[23], 1800);
  EXPECT_DOUBLE_EQ(day.hourlySeconds[9], 0);
  EXPECT_EQ(day.lastRecorded, kDay + 86400);
  EXPECT_DOUBLE_EQ(day.seconds(2), 5400);
  EXPECT_DOUBLE_EQ(day.seconds(0), 0);
  EXPECT_DOUBLE_EQ(day.seconds(10), 7200);

  const auto next = MacScreenTime::summarizeDay(records, kDay + 86400, kDay + 2 * 86400, utc_, {});
  EXPECT_DOUBLE_EQ(next.hourlySeconds[0], 1800);
  EXPECT_EQ(next.apps, (std::vector<MacScreenTimeApp>{{"com.example.late", 1800}}));

  const auto empty = MacScreenTime::summarizeDay({}, kDay, kDay, utc_, {});
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_FALSE(empty.lastRecorded.has_value());
  EXPECT_EQ(MacScreenTime::averageSeconds({empty}), 0);
  EXPECT_EQ(MacScreenTime::averageSeconds({empty, day}), day.totalSeconds);
}

TEST_F(ScreenTimeSummaryTest, ClockChangesFoldIntoTheClockHours) {
  const auto berlin = *CivilCalendar::gregorian("Europe/Berlin", "en_US");
  // 2024-10-27: 03:00 summer time becomes 02:00 winter time. 01:30 to 03:30 local is 3 hours.
  const double autumn = 1729985400.0 - kReferenceDateUnixSeconds;  // 01:30 CEST = 23:30 UTC
  std::array<double, 24> hours{};
  for (const auto& [h, s] : MacScreenTime::hourPieces(berlin, autumn, autumn + 3 * 3600)) hours[h] += s;
  EXPECT_DOUBLE_EQ(hours[1], 1800);
  EXPECT_DOUBLE_EQ(hours[2], 7200);
  EXPECT_DOUBLE_EQ(hours[3], 1800);
  // 2024-03-31: 02:00 never happens.
  const double spring = 1711845000.0 - kReferenceDateUnixSeconds;  // 01:30 CET = 00:30 UTC
  hours = {};
  for (const auto& [h, s] : MacScreenTime::hourPieces(berlin, spring, spring + 3600)) hours[h] += s;
  EXPECT_DOUBLE_EQ(hours[1], 1800);
  EXPECT_DOUBLE_EQ(hours[2], 0);
  EXPECT_DOUBLE_EQ(hours[3], 1800);
}

TEST_F(ScreenTimeSummaryTest, SummariesComeFromTheDatabaseAndStayFreshThirtySeconds) {
  test::TempDir dir;
  KnowledgeDatabase db(dir / "k.db");
  double now = kDay + 12 * 3600;
  db.add("com.example.a", kDay + 9 * 3600, kDay + 10 * 3600);
  db.add("com.example.running", kDay + 11 * 3600, kDay + 13 * 3600);  // clipped to now
  db.add("com.example.old", kDay - 86400 + 3600, kDay - 86400 + 7200);
  MacScreenTime service(db.path(), [&] { return now; });
  auto today = service.summary(now, utc_);
  ASSERT_TRUE(today.has_value());
  EXPECT_EQ(today->day, kDay);
  EXPECT_DOUBLE_EQ(today->totalSeconds, 7200);
  EXPECT_EQ(today->lastRecorded, now);
  EXPECT_EQ(service.access(), Access::granted);

  db.add("com.example.new", kDay + 8 * 3600, kDay + 8.5 * 3600);
  now += 29;
  EXPECT_EQ(service.summary(now, utc_), today);  // from the cache
  now += 1;
  EXPECT_DOUBLE_EQ(service.summary(now, utc_)->totalSeconds, 7200 + 1800 + 30);

  const auto days = service.recentDays(2, utc_);
  ASSERT_TRUE(days.has_value());
  ASSERT_EQ(days->size(), 2u);
  EXPECT_EQ(days->front().day, kDay - 86400);
  EXPECT_DOUBLE_EQ(days->front().totalSeconds, 3600);
  EXPECT_EQ(service.recentDays(0, utc_)->size(), 1u);
  EXPECT_EQ(service.recentDays(40, utc_)->size(), 28u);

  // A future day has nothing in it.
  const auto future = service.summary(now + 3 * 86400, utc_);
  ASSERT_TRUE(future.has_value());
  EXPECT_TRUE(future->isEmpty());
  EXPECT_EQ(future->totalSeconds, 0);

  // The asynchronous form answers from the worker.
  std::promise<std::optional<MacScreenTimeDay>> answered;
  service.resetCache();
  service.summary(now, utc_, [&](std::optional<MacScreenTimeDay> day) { answered.set_value(std::move(day)); });
  const auto async = answered.get_future().get();
  ASSERT_TRUE(async.has_value());
  EXPECT_EQ(async->day, kDay);

  std::filesystem::remove(db.path());
  service.resetCache();
  EXPECT_FALSE(service.summary(now, utc_).has_value());
  EXPECT_EQ(service.access(), Access::unavailable);
}

class ScreenTimeBreaksTest : public ::testing::Test {
 protected:
  // Clock times of 2024-03-05 in UTC, as seconds since 2001.
  static double at(int hour, int minute) {
    return 1709596800.0 - kReferenceDateUnixSeconds + hour * 3600 + minute * 60;
  }
  using Interval = MacScreenTimeBreaks::Interval;
};

TEST_F(ScreenTimeBreaksTest, RunsSplitAtTheThreshold) {
  const std::vector<MacScreenTimeRecord> records{
      {"a", at(9, 0), at(9, 20)}, {"b", at(9, 29), at(9, 40)}, {"a", at(9, 50), at(10, 0)}};
  const auto breaks = MacScreenTimeBreaks::build(records, at(8, 0), at(10, 0), {}, 0);
  EXPECT_EQ(breaks.runs, (std::vector<Interval>{{at(9, 0), at(9, 40)}, {at(9, 50), at(10, 0)}}));
  EXPECT_EQ(breaks.breaks, (std::vector<Interval>{{at(9, 40), at(9, 50)}}));
  EXPECT_EQ(breaks.firstUse, at(9, 0));
  EXPECT_EQ(breaks.runStart, at(9, 50));
  EXPECT_FALSE(breaks.awaySince.has_value());
  EXPECT_EQ(breaks.longestBreak(), 600);
}

TEST_F(ScreenTimeBreaksTest, UseStillGoingOnAndAway) {
  const std::vector<MacScreenTimeRecord> records{{"a", at(9, 30), at(10, 0)}};
  const auto present = MacScreenTimeBreaks::build(records, at(8, 0), at(10, 20), {}, 30);
  EXPECT_EQ(present.runs, (std::vector<Interval>{{at(9, 30), at(10, 20)}}));
  EXPECT_EQ(present.runStart, at(9, 30));
  EXPECT_FALSE(present.longestBreak().has_value());

  const auto away = MacScreenTimeBreaks::build(records, at(8, 0), at(10, 20), {}, 900);
  EXPECT_EQ(away.runs, (std::vector<Interval>{{at(9, 30), at(10, 5)}}));
  EXPECT_FALSE(away.runStart.has_value());
  EXPECT_EQ(away.awaySince, at(10, 5));

  const auto nothing = MacScreenTimeBreaks::build({}, at(8, 0), at(10, 20), {}, 900);
  EXPECT_TRUE(nothing.runs.empty());
  EXPECT_FALSE(nothing.firstUse.has_value());
  EXPECT_EQ(nothing.awaySince, at(10, 5));
  EXPECT_FALSE(MacScreenTimeBreaks::build({}, at(8, 0), at(10, 20), {}, 0).runStart.has_value());

  // The lock screen until 08:00, then the user present: one run from 08:00 on.
  const auto locked = MacScreenTimeBreaks::build({{"com.apple.loginwindow", at(6, 0), at(8, 0)}}, at(7, 0), at(10, 0),
                                                 MacScreenTime::excludedBundleIDs(), 0);
  EXPECT_EQ(locked.runs, (std::vector<Interval>{{at(8, 0), at(10, 0)}}));
}

TEST_F(ScreenTimeBreaksTest, HourlySharesScaleOverlapsDown) {
  const auto utc = *CivilCalendar::gregorian("UTC", "en_US");
  auto key = [](const std::string& id) { return id.substr(0, 1); };
  const auto together = MacScreenTime::hourlyShares(
      {{"a.app", at(10, 0), at(10, 30)}, {"b.app", at(10, 0), at(10, 30)}, {"a.helper", at(10, 0), at(10, 30)}},
      at(0, 0), at(23, 0), utc, {}, key);
  // Keys a (two applications, 3600 s) and b (1800 s) over 1800 s of use.
  EXPECT_DOUBLE_EQ(together[10].at("a"), 1200);
  EXPECT_DOUBLE_EQ(together[10].at("b"), 600);
  EXPECT_TRUE(together[9].empty());
  const auto apart = MacScreenTime::hourlyShares({{"a.app", at(10, 0), at(10, 30)}, {"b.app", at(10, 30), at(11, 0)}},
                                                 at(0, 0), at(23, 0), utc, {}, key);
  EXPECT_DOUBLE_EQ(apart[10].at("a"), 1800);
  EXPECT_DOUBLE_EQ(apart[10].at("b"), 1800);
}

TEST(ScreenTimeStreamsTest, CensusAndRawRecords) {
  test::TempDir dir;
  KnowledgeDatabase db(dir / "k.db");
  for (int i = 0; i < 3; ++i) db.add("com.example.a", kNow - 900 + i, kNow - 100);
  db.add("com.example.a", kNow - 900, kNow - 100, 1, "/app/inFocus");
  db.exec("INSERT INTO ZOBJECT (ZSTREAMNAME) VALUES (NULL)");
  double now = kNow;
  MacScreenTime service(db.path(), [&] { return now; });
  EXPECT_EQ(service.streamCounts(), (std::vector<MacKnowledgeStream>{{"/app/usage", 3}, {"/app/inFocus", 1}}));
  const auto raw = service.records(kNow - 500, kNow - 200);
  ASSERT_TRUE(raw.has_value());
  ASSERT_EQ(raw->size(), 3u);
  EXPECT_EQ(raw->front().start, kNow - 900);  // not clipped to the span
  std::promise<std::optional<std::vector<MacKnowledgeStream>>> counted;
  service.streamCounts([&](auto streams) { counted.set_value(std::move(streams)); });
  EXPECT_EQ(counted.get_future().get()->size(), 2u);

  MacScreenTime none(dir / "missing.db", [&] { return now; });
  EXPECT_FALSE(none.streamCounts().has_value());
  EXPECT_FALSE(none.records(kNow - 500, kNow).has_value());
}

}  // namespace
}  // namespace quorvale
