#include <gtest/gtest.h>

#include <QDBusConnection>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>

#include "QuorvaleKit/devices/NetworkConnection.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/linux/NetworkPath.h"
#include "QuorvaleKit/system/linux/SysfsText.h"
#include "tests/kit/devices/MockService.h"
#include "tests/kit/devices/WatchToken.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/PretendReads.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Medium = NetworkConnection::Medium;

TEST(NetworkConnectionTest, OfflineHasNoMediumAndTitlesFollowTheRules) {
  EXPECT_EQ(NetworkConnection::make(false, Medium::cellular, true, true).medium, Medium::none);
  EXPECT_TRUE(NetworkConnection::make(false, Medium::cellular, true, true).isExpensive);
  struct Case {
    NetworkConnection connection;
    std::string title;
  };
  for (const Case& c : {Case{NetworkConnection::offline(), "Offline"},
                        Case{NetworkConnection::make(true, Medium::wifi, true, false), "Personal Hotspot"},
                        Case{NetworkConnection::make(true, Medium::cellular, true, false), "Cellular"},
                        Case{NetworkConnection::make(true, Medium::wifi, false, false), "Wi-Fi"},
                        Case{NetworkConnection::make(true, Medium::wired, false, false), "Ethernet"},
                        Case{NetworkConnection::make(true, Medium::other, false, false), "Online"}}) {
    EXPECT_EQ(c.connection.title(), c.title);
  }
  EXPECT_EQ(NetworkConnection::mediumFromRaw("wired"), Medium::wired);
  EXPECT_FALSE(NetworkConnection::mediumFromRaw("ethernet").has_value());
  EXPECT_FALSE(NetworkConnection::mediumFromRaw("Wifi").has_value());
}

TEST(NetworkConnectionTest, FromPathFacts) {
  NetworkPathFacts facts;
  facts.expensive = true;
  EXPECT_EQ(facts.connection(), NetworkConnection::offline());  // not satisfied: nothing else counts
  facts.satisfied = true;
  facts.expensive = false;
  facts.used = {Medium::wired, Medium::wifi};
  EXPECT_EQ(facts.connection().medium, Medium::wifi);
  facts.used = {};
  facts.available = {Medium::cellular, Medium::wired};
  EXPECT_EQ(facts.connection().medium, Medium::wired);
  facts.available = {};
  EXPECT_EQ(facts.connection().medium, Medium::other);
  EXPECT_EQ(facts.connection().title(), "Online");
}

TEST(NetworkSpeedTextTest, NumbersAndUnits) {
  using P = std::pair<std::string, std::string>;
  for (double zero : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::nan(""), 49.0}) {
    EXPECT_EQ(NetworkSpeedText::parts(zero, "en_US"), (P{"0", "KB/s"})) << zero;
  }
  EXPECT_EQ(NetworkSpeedText::parts(50, "en_US"), (P{"0.1", "KB/s"}));
  EXPECT_EQ(NetworkSpeedText::parts(1'234'567, "en_US"), (P{"1.2", "MB/s"}));
  EXPECT_EQ(NetworkSpeedText::parts(2.5e12, "en_US"), (P{"2,500", "GB/s"}));
  EXPECT_EQ(NetworkSpeedText::parts(999'400, "en_US"), (P{"999", "KB/s"}));
  EXPECT_EQ(NetworkSpeedText::parts(999'500, "en_US"), (P{"1.0", "MB/s"}));
  EXPECT_EQ(NetworkSpeedText::parts(99'940, "en_US"), (P{"99.9", "KB/s"}));
  EXPECT_EQ(NetworkSpeedText::parts(99'960, "en_US"), (P{"100", "KB/s"}));
  EXPECT_EQ(NetworkSpeedText::text(1'500, "de_DE"), "1,5 KB/s");
}

TEST(NetworkGraphScaleTest, Top) {
  EXPECT_EQ(NetworkGraphScale::top({}), 20000);
  EXPECT_EQ(NetworkGraphScale::top({{std::nullopt}}), 20000);
  EXPECT_EQ(NetworkGraphScale::top({{-100, 19999}}), 20000);
  EXPECT_EQ(NetworkGraphScale::top({{350000, std::nan("")}}), 350000);
}

// A machine's links and routes written by the test.
class KernelPathTest : public ::testing::Test {
 protected:
  void link(const std::string& name, int index, const std::string& state, const std::string& kind) {
    const auto dir = dir_ / "net" / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "ifindex") << index << "\n";
    std::ofstream(dir / "operstate") << state << "\n";
    std::ofstream(dir / "type") << (kind == "loopback" ? "772" : "1") << "\n";
    if (kind != "virtual" && kind != "loopback") std::filesystem::create_directories(dir / "device");
    if (kind == "wifi") std::filesystem::create_directories(dir / "wireless");
    std::ofstream(dir / "uevent") << "INTERFACE=" << name << "\n" << (kind == "wwan" ? "DEVTYPE=wwan\n" : "");
  }
  void routes(const std::string& v4, const std::string& v6 = "") {
    std::filesystem::create_directories(dir_ / "proc" / "net");
    std::ofstream(dir_ / "proc" / "net" / "route")
        << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        << v4;
    std::ofstream(dir_ / "proc" / "net" / "ipv6_route") << v6;
  }
  NetworkPathFacts read() const { return kernelNetworkPath({dir_ / "proc", dir_ / "net"}); }
  test::TempDir dir_;
};

TEST_F(KernelPathTest, DefaultRouteDecidesAndSysfsNamesTheMedium) {
  link("lo", 1, "unknown", "loopback");
  link("enp3s0", 2, "up", "wired");
  link("wlp4s0", 3, "up", "wifi");
  link("wwan0", 4, "down", "wwan");
  link("docker0", 5, "up", "virtual");
  routes(
      "wlp4s0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "enp3s0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
  auto facts = read();
  EXPECT_TRUE(facts.satisfied);
  EXPECT_EQ(facts.used, (std::set<Medium>{Medium::wifi}));
  EXPECT_EQ(facts.available, (std::vector<Medium>{Medium::wired, Medium::wifi}));
  EXPECT_EQ(facts.connection(), NetworkConnection::make(true, Medium::wifi, false, false));

  // Only an IPv6 default route, through the modem; the unreachable one on the loopback does not count.
  routes("", std::string(32, '0') + " 00 " + std::string(32, '0') + " 00 " + std::string(32, '0') +
                 " ffffffff 00000001 00000000 00200200 lo\n" + std::string(32, '0') + " 00 " + std::string(32, '0') +
                 " 00 fe800000000000000000000000000001 00000400 00000001 00000000 00000003 "
                 "wwan0\n");
  facts = read();
  EXPECT_TRUE(facts.satisfied);
  EXPECT_EQ(facts.connection().medium, Medium::cellular);

  routes("");
  EXPECT_EQ(read().connection(), NetworkConnection::offline());
}

TEST_F(KernelPathTest, RouteTablesAndLinkFilesAreNeverWaitedOnNorReadBeyondTheirCap) {
  link("enp3s0", 2, "up", "wired");
  link("wwan0", 4, "up", "wwan");
  const std::string v4 =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "enp3s0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  const std::string v6 = std::string(32, '0') + " 00 " + std::string(32, '0') + " 00 " +
                         "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 wwan0\n";
  routes(v4, v6);
  const auto proc = dir_ / "proc";
  const auto uses = [&](Medium medium) { return read().used.contains(medium); };
  test::expectOutsideFilesRefused({
      {"the IPv4 routes", proc / "net" / "route",
       [&] { return defaultRouteInterfaces(proc).contains("enp3s0") && hasUsableNetwork(proc) && uses(Medium::wired); },
       v4, sysfs::kLargestText},
      {"the IPv6 routes", proc / "net" / "ipv6_route",
       [&] { return defaultRouteInterfaces(proc).contains("wwan0") && uses(Medium::cellular); }, v6,
       sysfs::kLargestText},
      {"a link's device type", dir_ / "net" / "wwan0" / "uevent", [&] { return uses(Medium::cellular); },
       "INTERFACE=wwan0\nDEVTYPE=wwan\n", sysfs::kLargestText},
      {"a link's hardware type", dir_ / "net" / "enp3s0" / "type", [&] { return uses(Medium::wired); }, "1\n",
       sysfs::kLargestText},
  });
}

class NetworkManagerPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApplication();
    QUORVALE_REQUIRE(bus_.ok(), "dbus-daemon");
    QUORVALE_REQUIRE(test::haveDbusMock(), "python3-dbusmock");
  }
  std::optional<NetworkPathFacts> read(const std::string& parameters) {
    const auto fake = (test::sourceDir() / "tests/kit/devices/fakes/networkmanager_state.py").string();
    test::MockService mock(bus_, fake, parameters, QStringLiteral("org.freedesktop.NetworkManager"));
    EXPECT_TRUE(mock.ok());
    auto bus = QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), QStringLiteral("nm-client"));
    auto facts = networkManagerPath(bus);
    QDBusConnection::disconnectFromBus(QStringLiteral("nm-client"));
    return facts;
  }
  test::PrivateDBus bus_;
};

TEST_F(NetworkManagerPathTest, PrimaryConnectionActiveOnesAndMetering) {
  auto facts = read(R"({"State": 70, "Metered": 3, "primary": "wifi0",
                        "active": {"vpn0": "vpn", "eth0": "802-3-ethernet", "wifi0": "802-11-wireless"}})");
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->connection(), NetworkConnection::make(true, Medium::wifi, true, false));
  EXPECT_EQ(facts->connection().title(), "Personal Hotspot");
  EXPECT_EQ(facts->available, (std::vector<Medium>{Medium::wired, Medium::wifi}));

  // A tunnel as the primary connection: the medium under it comes from the active ones.
  facts = read(R"({"State": 70, "primary": "vpn0", "active": {"vpn0": "wireguard", "m0": "gsm"}})");
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->connection().medium, Medium::cellular);

  facts = read(R"({"State": 50, "primary": "eth0", "active": {"eth0": "802-3-ethernet"}})");
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->connection(), NetworkConnection::offline());
}

TEST_F(NetworkManagerPathTest, NoManagerGivesNothing) {
  auto bus = QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), QStringLiteral("nm-empty"));
  EXPECT_FALSE(networkManagerPath(bus).has_value());
  QDBusConnection::disconnectFromBus(QStringLiteral("nm-empty"));
}

TEST_F(NetworkManagerPathTest, TheMonitorFollowsNetworkManagersSignals) {
  const auto fake = (test::sourceDir() / "tests/kit/devices/fakes/networkmanager_state.py").string();
  test::MockService mock(bus_, fake, R"({"State": 70, "primary": "eth0", "active": {"eth0": "802-3-ethernet"}})",
                         QStringLiteral("org.freedesktop.NetworkManager"));
  ASSERT_TRUE(mock.ok());
  auto bus = QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), QStringLiteral("nm-monitor"));
  {
    QtMainLoop loop;
    QuorvaleActivity activity(std::make_shared<ReportedActivitySource>(), loop);
    NetworkConnectionMonitor monitor(loop, activity, NetworkConnectionMonitor::busServices(bus));
    DemandToken view = monitor.demand();
    ASSERT_TRUE(test::spinUntil(
        [&] { return monitor.connection() == NetworkConnection::make(true, Medium::wired, false, false); }, 10));
    ASSERT_TRUE(test::updateMockProperties(
        bus, QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
        QStringLiteral("org.freedesktop.NetworkManager"), {{QStringLiteral("State"), QVariant::fromValue(20u)}}));
    EXPECT_TRUE(test::spinUntil([&] { return monitor.connection() == NetworkConnection::offline(); }, 10));
    view.reset();
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("nm-monitor"));
}

class NetworkConnectionMonitorTest : public ::testing::Test {
 protected:
  NetworkConnectionMonitorTest() : activity_(source_, loop_) {}
  NetworkConnectionMonitor::Services services() {
    NetworkConnectionMonitor::Services s;
    s.read = [this] {
      std::unique_lock lock(mutex_);
      ++reads_;
      opened_.wait(lock, [this] { return !held_; });
      return current_;
    };
    s.watch = [this](std::function<void()> changed) { return test::watchToken(changed_, std::move(changed)); };
    return s;
  }
  void hold(bool held) {
    {
      std::lock_guard lock(mutex_);
      held_ = held;
    }
    opened_.notify_all();
  }
  void set(NetworkConnection connection) {
    std::lock_guard lock(mutex_);
    current_ = connection;
  }
  int reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  // Runs posted results until the condition holds or a generous limit passes.
  bool until(const std::function<bool()>& condition) { return test::runPostedUntil(loop_, condition); }
  void quiet() { test::runPostedBriefly(loop_); }
  test::ManualMainLoop loop_;
  std::shared_ptr<ReportedActivitySource> source_ = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity_;
  std::function<void()> changed_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool held_ = false;
  NetworkConnection current_ = NetworkConnection::make(true, Medium::wired, false, false);
  int reads_ = 0;
};

TEST_F(NetworkConnectionMonitorTest, FollowsChangesWhileWantedAndKeepsTheLastAfter) {
  NetworkConnectionMonitor monitor(loop_, activity_, services());
  EXPECT_FALSE(monitor.connection().has_value());
  DemandToken view = monitor.demand();
  ASSERT_TRUE(
      until([&] { return monitor.connection() == NetworkConnection::make(true, Medium::wired, false, false); }));
  int told = 0;
  auto sub = monitor.observe([&] { ++told; });
  changed_();
  ASSERT_TRUE(until([&] { return reads() == 2; }));
  quiet();
  EXPECT_EQ(told, 0);  // the same path again is not published
  set(NetworkConnection::offline());
  changed_();
  ASSERT_TRUE(until([&] { return monitor.connection() == NetworkConnection::offline(); }));
  EXPECT_EQ(told, 1);
  // A change announced while the computer rests is read when it wakes.
  source_->report(ActivityPause::asleep, true);
  set(NetworkConnection::make(true, Medium::wifi, false, false));
  changed_();
  quiet();
  EXPECT_EQ(reads(), 3);
  source_->report(ActivityPause::asleep, false);
  ASSERT_TRUE(until([&] { return monitor.connection() == NetworkConnection::make(true, Medium::wifi, false, false); }));
  view.reset();
  loop_.runPending();
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_FALSE(changed_);
  EXPECT_EQ(monitor.connection(), NetworkConnection::make(true, Medium::wifi, false, false));
}

TEST_F(NetworkConnectionMonitorTest, DemoDropsAnUpdateOnItsWayAndClearingWatchesAgain) {
  NetworkConnectionMonitor monitor(loop_, activity_, services());
  hold(true);
  DemandToken view = monitor.demand();
  ASSERT_TRUE(until([&] { return reads() == 1; }));  // a read is on its way
  const auto demo = NetworkConnection::make(true, Medium::cellular, true, false);
  monitor.setDemo(demo);
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_FALSE(changed_);
  hold(false);
  quiet();
  EXPECT_EQ(monitor.connection(), demo);

  monitor.setDemo(std::nullopt);
  EXPECT_FALSE(monitor.connection().has_value());
  EXPECT_TRUE(monitor.isRunning());
  EXPECT_TRUE(changed_);
  ASSERT_TRUE(
      until([&] { return monitor.connection() == NetworkConnection::make(true, Medium::wired, false, false); }));
  EXPECT_EQ(reads(), 2);
}

}  // namespace
}  // namespace quorvale
