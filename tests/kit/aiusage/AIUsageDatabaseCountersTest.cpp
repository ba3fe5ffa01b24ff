#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "QuorvaleKit/aiusage/AIUsageDatabase.h"
#include "QuorvaleKit/aiusage/AIUsageDatabaseCounters.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

// A writable connection of the test, as the tool itself would hold one.
class Writer {
 public:
  explicit Writer(const fs::path& file, bool wal = false) {
    fs::create_directories(file.parent_path());
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    if (wal) exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
  }
  ~Writer() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    sqlite3_free(error);
  }

 private:
  sqlite3* db_ = nullptr;
};

double unixNow() { return static_cast<double>(std::time(nullptr)); }

std::string message(const std::string& id, const std::string& session, std::int64_t createdMs,
                    const std::string& data) {
  return "INSERT OR REPLACE INTO message (id, session_id, time_created, data) VALUES (" + id + ", '" + session + "', " +
         std::to_string(createdMs) + ", '" + data + "');";
}

TEST(AIUsageDatabaseTest, OpensReadOnlyByAnEncodedUriAndNeverCreatesAFile) {
  test::TempDir dir;
  const fs::path odd = dir / "a b?c#d%" / "opencode.db";
  EXPECT_EQ(AIUsageDatabase::readOnlyUri("/x y/a?b#c%d/é.db"), "file:/x%20y/a%3Fb%23c%25d/%C3%A9.db?mode=ro");
  EXPECT_EQ(AIUsageDatabase::open(odd), nullptr);
  EXPECT_FALSE(fs::exists(odd));
  {
    Writer writer(odd);
    writer.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1);");
  }
  const auto database = AIUsageDatabase::open(odd);
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(database->tableExists("t"));
  EXPECT_FALSE(database->tableExists("u"));
  EXPECT_FALSE(database->query("INSERT INTO t VALUES (2)", {}, [](sqlite3_stmt*) {}));  // read-only
  EXPECT_FALSE(database->query("SELECT nonsense FROM", {}, [](sqlite3_stmt*) {}));
  int rows = 0;
  EXPECT_TRUE(database->query("SELECT x FROM t WHERE x >= ?1", {1}, [&](sqlite3_stmt*) { ++rows; }));
  EXPECT_EQ(rows, 1);
}

// SQLite opens the journal and the write-ahead log by name after any check of ours, and the database
// too: a FIFO another program puts in any of those places never holds up a read.
TEST(AIUsageDatabaseTest, AFifoWhereSQLiteOpensAFileIsNeverWaitedOn) {
  for (const std::string place : {"", "-journal", "-wal"}) {
    SCOPED_TRACE("a FIFO at the database" + place);
    test::TempDir dir;
    const fs::path file = dir / "opencode.db";
    { Writer(file).exec("CREATE TABLE t (x); INSERT INTO t VALUES (1);"); }
    {
      const auto database = AIUsageDatabase::open(file);
      ASSERT_NE(database, nullptr);
      EXPECT_TRUE(database->tableExists("t"));
    }
    const fs::path fifo = file.string() + place;
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    bool found = false;
    EXPECT_TRUE(test::returnsDespiteFifo(
        fifo,
        [&] {
          if (const auto database = AIUsageDatabase::open(file)) found = database->tableExists("t");
        },
        30));
    EXPECT_FALSE(found) << "a database whose files cannot all be read was read";
  }
}

// The race another program can run: the database is swapped for a FIFO right after our check opened
// it and before SQLite opens it by name. Made certain here with a permission event of fanotify, which
// holds our check's open until the swap is done (root only, as CI runs).
TEST(AIUsageDatabaseTest, ADatabaseSwappedForAFifoAfterItsCheckIsNeverWaitedOn) {
  test::TempDir dir;
  const fs::path file = dir / "opencode.db";
  const fs::path fifo = dir / "fifo";
  { Writer(file).exec("CREATE TABLE t (x); INSERT INTO t VALUES (1);"); }
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
  const bool marked = watch >= 0 && ::fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) == 0;
  if (!marked && watch >= 0) ::close(watch);
  QUORVALE_REQUIRE(marked, "fanotify permission events (as root)");

  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    while (!stop) {
      pollfd ready{watch, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      alignas(fanotify_event_metadata) char buffer[4096];
      const ssize_t length = ::read(watch, buffer, sizeof buffer);
      if (length <= 0) continue;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (event->mask & FAN_OPEN_PERM) {
          // The opener holds the database's file; its name now leads to the FIFO.
          if (swaps++ == 0) ::rename(fifo.c_str(), file.c_str());
          const fanotify_response allow{event->fd, FAN_ALLOW};
          EXPECT_EQ(::write(watch, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
        }
        if (event->fd >= 0) ::close(event->fd);
      }
    }
  });
  bool found = false;
  EXPECT_TRUE(test::returnsDespiteFifo(
      file,
      [&] {
        if (const auto database = AIUsageDatabase::open(file)) found = database->tableExists("t");
      },
      30));
  stop = true;
  swapper.join();
  ::close(watch);
  EXPECT_GE(swaps.load(), 1) << "the check never opened the database";
  EXPECT_FALSE(found) << "a FIFO was read as the database";
}

TEST(AIUsageOpenCodeCounterTest, CountsEachAssistantMessageOnceAtItsLatestTokens) {
  test::TempDir home;
  const fs::path file = home / ".local" / "share" / "open code?" / "opencode.db";
  const double t0 = std::floor(unixNow() / 60) * 60;
  const auto ms = [&](double offset) { return static_cast<std::int64_t>((t0 + offset) * 1000); };
  const TimePoint now = fromUnixSeconds(t0 + 60);
  Writer writer(file, true);  // stays open, its changes in the write-ahead log
  writer.exec(
      "CREATE TABLE session (id TEXT PRIMARY KEY, time_updated INTEGER);"
      "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER, data TEXT);");
  writer.exec("INSERT INTO session VALUES ('s1', " + std::to_string(ms(0)) + "), ('s2', " + std::to_string(ms(0)) +
              ");");
  writer.exec(message("'m1'", "s1", ms(0), R"({"role":"assistant","tokens":{"input":60,"output":40}})"));
  writer.exec(
      message("'m2'", "s2", ms(0),
              R"({"role":"assistant","tokens":{"input":1,"output":2,"reasoning":3,"cache":{"read":4,"write":5}}})"));
  writer.exec(message("'u1'", "s1", ms(0), R"({"role":"user","tokens":{"input":999}})"));
  writer.exec(message("NULL", "s1", ms(0), R"({"role":"assistant","tokens":{"input":999}})"));
  writer.exec(message("'m0'", "s1", ms(0), R"({"role":"assistant"})"));
  writer.exec(message("'old'", "s1", ms(-9 * 86400), R"({"role":"assistant","tokens":{"input":999}})"));

  AIUsageOpenCodeCounter counter(file);
  EXPECT_TRUE(counter.accepts(file.string() + "-wal"));
  EXPECT_FALSE(counter.accepts(file.string() + "-shm"));
  EXPECT_EQ(counter.watchedFolders(), std::vector{file.parent_path().string()});
  EXPECT_EQ(counter.count(std::nullopt, now).window, 115);

  // m1 grows and its session moves on; s2 is not touched again.
  writer.exec(message("'m1'", "s1", ms(0), R"({"role":"assistant","tokens":{"input":150,"output":100}})"));
  writer.exec(message("'m2'", "s2", ms(0), R"({"role":"assistant","tokens":{"input":500}})"));
  writer.exec("UPDATE session SET time_updated = " + std::to_string(ms(30)) + " WHERE id = 's1';");
  writer.exec("UPDATE session SET time_updated = " + std::to_string(ms(-3600)) + " WHERE id = 's2';");
  const std::set<std::string> changed{file.string() + "-wal"};
  EXPECT_EQ(counter.count(changed, now).window, 250 + 15);  // s2's earlier reply stays as it was
  EXPECT_EQ(counter.count(std::nullopt, now).window, 250 + 500);
  counter.reset();
  EXPECT_EQ(counter.count(changed, now).window, 750);
}

TEST(AIUsageOpenCodeCounterTest, AMissingOrForeignDatabaseKeepsWhatWasCounted) {
  test::TempDir home;
  const fs::path file = home / "opencode.db";
  AIUsageOpenCodeCounter counter(file);
  const TimePoint now = fromUnixSeconds(unixNow());
  EXPECT_TRUE(counter.count(std::nullopt, now).isEmpty());
  EXPECT_FALSE(fs::exists(file));
  { Writer(file).exec("CREATE TABLE other (x);"); }
  EXPECT_TRUE(counter.count(std::nullopt, now).isEmpty());
}

// Runs `work` on a thread of its own; when it has not returned after a generous wait, the fault is
// back and the test program ends rather than hang.
void returnsOrEnds(const std::function<void()>& work) {
  std::promise<void> done;
  auto finished = done.get_future();
  std::thread runner([&] {
    work();
    done.set_value();
  });
  if (finished.wait_for(std::chrono::minutes(3)) != std::future_status::ready) {
    std::fprintf(stderr, "A query on a hostile database never returned.\n");
    std::_Exit(1);
  }
  runner.join();
}

TEST(AIUsageOpenCodeCounterTest, AHostileDatabaseIsStoppedAtItsLimits) {
  test::TempDir home;
  const double t0 = std::floor(unixNow() / 60) * 60;
  const std::string created = std::to_string(static_cast<std::int64_t>(t0 * 1000));
  const std::string session = "CREATE TABLE session (id TEXT PRIMARY KEY, time_updated INTEGER);";
  struct Case {
    std::string name;
    std::string view;
  };
  const std::vector<Case> cases = {
      {"endless rows, each a new message",
       "CREATE VIEW message AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
       "SELECT 'm' || n AS id, 's' AS session_id, " +
           created + R"( AS time_created, '{"role":"assistant","tokens":{"input":1}}' AS data FROM r;)"},
      {"a recursion that never yields a row and keeps every step",
       "CREATE VIEW message AS WITH RECURSIVE r(n) AS (SELECT 1 UNION SELECT n + 1 FROM r) "
       "SELECT 'm' || n AS id, 's' AS session_id, " +
           created + " AS time_created, '{}' AS data FROM r WHERE n < 0;"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = home / std::to_string(++number) / "opencode.db";
    { Writer(file).exec(session + c.view); }
    AIUsageOpenCodeCounter counter(file);
    AIUsageTokenUse use;
    returnsOrEnds([&] { use = counter.count(std::nullopt, fromUnixSeconds(t0 + 60)); });
    EXPECT_LE(use.window, AIUsageDatabase::kMostRows);
  }
}

TEST(AIUsageCopilotCounterTest, ReadsEachEventRowOnce) {
  test::TempDir home;
  const fs::path file = home / ".copilot" / "session-store.db";
  const double t0 = std::floor(unixNow() / 60) * 60;
  const auto at = [&](double offset) {
    const auto whole = static_cast<std::time_t>(t0 + offset);
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[32];
    std::strftime(text, sizeof text, "'%Y-%m-%d %H:%M:%S'", &parts);
    return std::string(text);
  };
  const TimePoint now = fromUnixSeconds(t0 + 60);
  Writer writer(file);
  AIUsageCopilotCounter counter(file);
  EXPECT_TRUE(counter.count(std::nullopt, now).isEmpty());  // no database yet
  writer.exec("CREATE TABLE unrelated (x);");
  EXPECT_TRUE(counter.count(std::nullopt, now).isEmpty());  // no table
  writer.exec(
      "CREATE TABLE assistant_usage_events (id INTEGER PRIMARY KEY, created_at TEXT, input_tokens INTEGER, "
      "output_tokens INTEGER);");
  writer.exec("INSERT INTO assistant_usage_events VALUES (1, " + at(0) + ", 10, 20), (2, " + at(0) +
              ", NULL, 5), (3, " + at(0) + ", NULL, NULL), (4, 'not a date', 1000, 0), (5, " + at(-9 * 86400) +
              ", 7000, 0);");
  const auto first = counter.count(std::nullopt, now);
  EXPECT_EQ(first.window, 35);
  const std::set<std::string> changed{file.string()};
  EXPECT_EQ(counter.count(changed, now), first);
  writer.exec("INSERT INTO assistant_usage_events VALUES (6, " + at(30) + ", 1, 1);");
  EXPECT_EQ(counter.count(changed, now).window, 37);
  EXPECT_EQ(counter.count(std::nullopt, now).window, 37);  // read again from row 0, not doubled

  // A writer holding an exclusive lock: the read gives up after its busy timeout and keeps what it had.
  writer.exec("BEGIN EXCLUSIVE; INSERT INTO assistant_usage_events VALUES (7, " + at(30) + ", 100, 0);");
  EXPECT_EQ(counter.count(changed, now).window, 37);
  writer.exec("COMMIT;");
  EXPECT_EQ(counter.count(changed, now).window, 137);
}

}  // namespace
}  // namespace quorvale
