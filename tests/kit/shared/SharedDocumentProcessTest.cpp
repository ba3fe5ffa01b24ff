#include <gtest/gtest.h>

#include <QDBusConnection>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "QuorvaleKit/shared/SharedDocument.h"
#include "QuorvaleKit/shared/linux/DBusSharedChangeNotifier.h"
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

// Two real processes append to one document at the same time over a real private bus: nothing is lost,
// every write has its own revision, and each process hears every announcement.
TEST(SharedDocumentProcesses, ConcurrentUpdatesLoseNothingAndEveryoneHearsThem) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  test::qtApplication();
  test::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  SharedDocuments::setNamespace(std::nullopt);
  constexpr int kEach = 200;
  const std::vector<std::string> labels{"A", "B"};

  // This process listens too, as a third peer that only reads.
  QtMainLoop loop;
  QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "observer");
  ASSERT_TRUE(connection.isConnected());
  auto notifier = std::make_shared<DBusSharedChangeNotifier>(connection, loop);
  int heard = 0;
  bool listening = false;
  auto sub = notifier->listen([&](const std::string& key) {
    heard += key == "stress";
    listening = listening || key == "ping-observer";
  });
  // The bus adds the match rule asynchronously: hearing its own ping proves this process is listening.
  notifier->post("ping-observer");
  ASSERT_TRUE(test::spinUntil([&] { return listening; }, 20));
  SharedDocument<std::vector<std::string>> observer("stress", {}, notifier);
  std::int64_t lastSeenRevision = 0;
  bool revisionsRose = true;
  observer.setOnChange([&](const auto&, const auto&) {
    revisionsRose = revisionsRose && observer.revision() > lastSeenRevision;
    lastSeenRevision = observer.revision();
  });

  std::vector<std::unique_ptr<test::ChildProcess>> peers;
  for (const auto& label : labels) {
    peers.push_back(std::make_unique<test::ChildProcess>(std::vector<std::string>{
        SHARED_DOCUMENT_PEER, bus.address(), label, std::to_string(kEach), (dir / ("ready-" + label)).string(),
        (dir / "go").string(), (dir / ("result-" + label + ".json")).string(), std::to_string(2 * kEach)}));
  }
  ASSERT_TRUE(test::spinUntil([&] { return fs::exists(dir / "ready-A") && fs::exists(dir / "ready-B"); }, 60));
  std::ofstream(dir / "go") << "go";
  ASSERT_TRUE(test::spinUntil([&] { return !peers[0]->running() && !peers[1]->running() && heard >= 2 * kEach; }, 120));
  for (auto& peer : peers) EXPECT_EQ(peer->wait(0), 0);

  const nlohmann::json file = readJson(observer.url());
  ASSERT_TRUE(file.is_object());
  EXPECT_EQ(file["revision"], 2 * kEach);
  const auto finalValue = file["value"].get<std::vector<std::string>>();
  ASSERT_EQ(finalValue.size(), static_cast<std::size_t>(2 * kEach));

  std::set<std::int64_t> allRevisions;
  for (const auto& label : labels) {
    SCOPED_TRACE(label);
    const nlohmann::json result = readJson(dir / ("result-" + label + ".json"));
    ASSERT_TRUE(result.is_object());
    const auto revisions = result["revisions"].get<std::vector<std::int64_t>>();
    ASSERT_EQ(revisions.size(), static_cast<std::size_t>(kEach));
    for (std::size_t i = 1; i < revisions.size(); ++i) EXPECT_LT(revisions[i - 1], revisions[i]);
    allRevisions.insert(revisions.begin(), revisions.end());
    // Each of its own changes is in the final value, in its own order.
    std::vector<std::string> own;
    for (const auto& entry : finalValue) {
      if (entry.starts_with(label + "-")) own.push_back(entry);
    }
    ASSERT_EQ(own.size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(own[i], label + "-" + std::to_string(i));
    // It heard every announcement, its own and the other's, and caught up with the file.
    EXPECT_EQ(result["heard"], 2 * kEach);
    EXPECT_EQ(result["revision"], 2 * kEach);
    EXPECT_EQ(result["value"].get<std::vector<std::string>>(), finalValue);
  }
  // Every write got a revision of its own: none overwrote another.
  EXPECT_EQ(allRevisions.size(), static_cast<std::size_t>(2 * kEach));
  EXPECT_EQ(*allRevisions.begin(), 1);
  EXPECT_EQ(*allRevisions.rbegin(), 2 * kEach);

  EXPECT_EQ(heard, 2 * kEach);
  EXPECT_TRUE(revisionsRose);
  EXPECT_EQ(observer.revision(), 2 * kEach);
  EXPECT_EQ(observer.value(), finalValue);
  QDBusConnection::disconnectFromBus("observer");
}

}  // namespace
}  // namespace quorvale
