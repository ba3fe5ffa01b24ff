#include <gtest/gtest.h>

#include <QDBusConnection>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "QuorvaleKit/shared/linux/DBusSharedChangeNotifier.h"
#include "QuorvaleKit/time/FocusDays.h"
#include "QuorvaleKit/time/SharedTimers.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

nlohmann::json readJson(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return nlohmann::json::parse(s.str(), nullptr, false);
}

class TimekeepingProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
    test::qtApplication();
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    SharedDocuments::setNamespace(std::nullopt);
    connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "observer");
    ASSERT_TRUE(connection.isConnected());
    notifier = std::make_shared<DBusSharedChangeNotifier>(connection, loop);
  }
  void TearDown() override { QDBusConnection::disconnectFromBus("observer"); }

  // Both peers start together and each writes its result file.
  void runPeers(const std::string& mode, int count) {
    for (const std::string label : {"A", "B"}) {
      peers.push_back(std::make_unique<test::ChildProcess>(std::vector<std::string>{
          TIMEKEEPING_PEER, bus.address(), mode, label, std::to_string(count), (dir / ("ready-" + label)).string(),
          (dir / "go").string(), (dir / ("result-" + label + ".json")).string()}));
    }
    ASSERT_TRUE(test::spinUntil([&] { return fs::exists(dir / "ready-A") && fs::exists(dir / "ready-B"); }, 60));
    std::ofstream(dir / "go") << "go";
    ASSERT_TRUE(test::spinUntil([&] { return !peers[0]->running() && !peers[1]->running(); }, 120));
    for (auto& peer : peers) EXPECT_EQ(peer->wait(0), 0);
  }

  test::PrivateDBus bus;
  test::TempDir dir;
  QtMainLoop loop;
  QDBusConnection connection{QString()};
  std::shared_ptr<DBusSharedChangeNotifier> notifier;
  std::vector<std::unique_ptr<test::ChildProcess>> peers;
};

// Two applications record their focus into one document at the same time: neither loses the other's.
TEST_F(TimekeepingProcesses, FocusTalliesOfTwoApplicationsAreBothKept) {
  SharedDocument<SharedFocusDays> observer(SharedFocusDays::name, SharedFocusDays{}, notifier);
  constexpr int kEach = 60;
  runPeers("focus", kEach);
  const auto file = readJson(observer.url());
  ASSERT_TRUE(file.is_object());
  const auto value = file["value"].get<SharedFocusDays>();
  const std::int64_t minutes = 24 * 25 + (kEach - 24) * 25;
  EXPECT_EQ(value.tallies, (std::vector<SharedFocusDays::Tally>{{"2025-03-09", "A", minutes, kEach},
                                                                {"2025-03-09", "B", minutes, kEach}}));
  EXPECT_EQ(file["revision"], 2 * kEach);  // every recorded growth was one write
  EXPECT_TRUE(test::spinUntil([&] { return observer.value() == value; }, 10));
}

// Two processes finish the same timers as they come due: every timer is finished exactly once.
TEST_F(TimekeepingProcesses, EveryDueTimerFinishesOnceAcrossProcesses) {
  SharedDocument<SharedTimers> doc(SharedTimers::name, SharedTimers{}, notifier);
  constexpr int kTimers = 120;
  std::set<std::string> ids;
  doc.update([&](SharedTimers& value) {
    const TimePoint start = systemNow() + 1.0;  // the peers are ready by then
    for (int i = 0; i < kTimers; ++i) {
      SharedTimer t(Uuid::random(), std::nullopt, 0.005 * i + 1, start - 1, Uuid::random());
      ids.insert(t.id.string());
      value.timers.push_back(t);
    }
  });
  runPeers("timers", 20);
  std::multiset<std::string> finished;
  std::map<std::string, std::string> by;
  for (const std::string label : {"A", "B"}) {
    const auto result = readJson(dir / ("result-" + label + ".json"));
    ASSERT_TRUE(result.is_object());
    for (const auto& id : result["finished"]) {
      finished.insert(id.get<std::string>());
      by[id.get<std::string>()] = label;
    }
  }
  EXPECT_EQ(finished.size(), static_cast<std::size_t>(kTimers));            // none twice
  EXPECT_EQ(std::set<std::string>(finished.begin(), finished.end()), ids);  // none lost
  const auto file = readJson(doc.url())["value"].get<SharedTimers>();
  ASSERT_EQ(file.timers.size(), static_cast<std::size_t>(kTimers));
  for (const auto& t : file.timers) {
    EXPECT_EQ(t.phase, SharedTimer::Phase::finished);
    EXPECT_EQ(t.ringer, by[t.id.string()]);  // the file names the one process that finished it
  }
}

}  // namespace
}  // namespace quorvale
