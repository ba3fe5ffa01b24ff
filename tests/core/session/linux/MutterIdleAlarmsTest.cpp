#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/session/linux/MutterIdleAlarms.h"
#include "tests/support/MainThreadBus.h"
#include "tests/support/PretendLogind.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

const QString kPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString kInterface = QStringLiteral("org.gnome.Mutter.IdleMonitor");

// GNOME's idle monitor as the test drives it: it answers the watches with fresh ids and records every call.
class PretendIdleMonitor final : public QDBusVirtualObject {
 public:
  std::atomic<qulonglong> idleMs{200};
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    {
      std::lock_guard lock(mutex);
      std::string call = member.toStdString();
      for (const auto& argument : message.arguments()) call += " " + argument.toString().toStdString();
      calls.push_back(call);
    }
    if (message.path() != kPath || message.interface() != kInterface) {
      connection.send(message.createErrorReply(QDBusError::UnknownObject, "not here"));
    } else if (member == "GetIdletime") {
      connection.send(message.createReply(QVariant::fromValue(idleMs.load())));
    } else if (member == "AddIdleWatch" || member == "AddUserActiveWatch") {
      connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(++lastId))));
    } else if (member == "RemoveWatch") {
      connection.send(message.createReply());
    } else {
      connection.send(message.createErrorReply(QDBusError::UnknownMethod, "not here"));
    }
    return true;
  }
  std::vector<std::string> takeCalls() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
  std::atomic<uint> lastId{40};
  std::mutex mutex;
  std::vector<std::string> calls;
};

class MutterIdleAlarmsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
    test::qtApplication();
    static int counter = 0;
    const QString tag = QString::number(++counter);
    const QString address = QString::fromStdString(bus.address());
    for (const char* name : {"mutter-service", "mutter-forger", "mutter-client"}) {
      names.push_back(name + tag);
    }
    service = QDBusConnection::connectToBus(address, names[0]);
    forger = QDBusConnection::connectToBus(address, names[1]);
    client = QDBusConnection::connectToBus(address, names[2]);
    ASSERT_TRUE(service.isConnected() && forger.isConnected() && client.isConnected());
    // Registered before it moves: the connection gives it helper children, which move with it.
    ASSERT_TRUE(service.registerVirtualObject("/", &monitor, QDBusConnection::SubPath));
    monitor.moveToThread(&thread);
    thread.start();
    ASSERT_TRUE(service.registerService(kInterface));
    alarms = std::make_unique<MutterIdleAlarms>(client);
  }
  void TearDown() override {
    alarms.reset();
    service.unregisterObject("/");
    thread.quit();
    thread.wait();
    for (const auto& name : names) QDBusConnection::disconnectFromBus(name);
  }
  IdleAlarms::Handlers recording() {
    return {.idle = [this](Duration idle) { idles.push_back(idle); },
            .input = [this](Duration idle) { inputs.push_back(idle); },
            .failed = [this] { ++failures; }};
  }
  void fire(QDBusConnection& from, uint id) {
    ASSERT_TRUE(test::sendSignal(from, {false, kPath, kInterface, "WatchFired", {QVariant::fromValue(id)}}));
  }
  // Waits until the monitor has the calls, in order, then takes them.
  bool callsAre(const std::vector<std::string>& expected) {
    std::vector<std::string> seen;
    test::spinUntil(
        [&] {
          auto more = monitor.takeCalls();
          seen.insert(seen.end(), more.begin(), more.end());
          return seen.size() >= expected.size();
        },
        20.0);
    test::spinFor(0.05);
    auto more = monitor.takeCalls();
    seen.insert(seen.end(), more.begin(), more.end());
    EXPECT_EQ(seen, expected);
    return seen == expected;
  }

  test::PrivateDBus bus;
  std::vector<QString> names;
  QDBusConnection service{QString()}, forger{QString()}, client{QString()};
  PretendIdleMonitor monitor;
  QThread thread;
  std::unique_ptr<MutterIdleAlarms> alarms;
  std::vector<Duration> idles;
  std::vector<Duration> inputs;
  int failures = 0;
};

TEST_F(MutterIdleAlarmsTest, AQuietThenAReturnByWatchesWithoutWaiting) {
  test::NoBlockingOnMainThread noBlocking;
  ASSERT_TRUE(alarms->arm(0.5, recording()));
  // Idle for 0.2 s: an idle watch at the threshold, and no watch for the return yet.
  ASSERT_TRUE(callsAre({"AddIdleWatch 500", "GetIdletime"}));
  ASSERT_TRUE(test::spinUntil([&] { return idles.size() == 1; }, 20.0));
  EXPECT_DOUBLE_EQ(idles[0], 0.2);
  const uint idleWatch = 41;

  for (uint round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    fire(service, idleWatch);
    ASSERT_TRUE(test::spinUntil([&] { return idles.size() == 2 + round; }, 20.0));
    EXPECT_DOUBLE_EQ(idles.back(), 0.5);
    ASSERT_TRUE(callsAre({"AddUserActiveWatch"}));
    const uint activeWatch = monitor.lastId.load();
    // Another client cannot fake the return.
    fire(forger, activeWatch);
    test::spinFor(0.1);
    EXPECT_EQ(inputs.size(), round);
    fire(service, activeWatch);
    ASSERT_TRUE(test::spinUntil([&] { return inputs.size() == round + 1; }, 20.0));
    EXPECT_DOUBLE_EQ(inputs.back(), 0.0);
    // The return watch fires once: the same id again is nothing.
    fire(service, activeWatch);
    test::spinFor(0.1);
    EXPECT_EQ(inputs.size(), round + 1);
  }

  alarms->disarm();
  ASSERT_TRUE(callsAre({"RemoveWatch 41"}));
  fire(service, idleWatch);
  test::spinFor(0.1);
  EXPECT_EQ(idles.size(), 3u);
  EXPECT_EQ(failures, 0);
}

TEST_F(MutterIdleAlarmsTest, AlreadyQuietAtTheStartWatchesForTheReturnAtOnce) {
  monitor.idleMs = 7000;
  ASSERT_TRUE(alarms->arm(0.5, recording()));
  ASSERT_TRUE(callsAre({"AddIdleWatch 500", "GetIdletime", "AddUserActiveWatch"}));
  EXPECT_EQ(idles, std::vector<Duration>{7.0});
  fire(service, monitor.lastId.load());
  ASSERT_TRUE(test::spinUntil([&] { return inputs.size() == 1; }, 20.0));
  alarms.reset();
  ASSERT_TRUE(callsAre({"RemoveWatch 41"}));
}

// An idle time no session could have is no reading: the watch fails (and polls) instead of telling it.
TEST_F(MutterIdleAlarmsTest, AnImpossibleIdleTimeIsAFailureNotAnIdle) {
  monitor.idleMs = ~Q_UINT64_C(0);
  ASSERT_TRUE(alarms->arm(0.5, recording()));
  ASSERT_TRUE(test::spinUntil([&] { return failures == 1; }, 20.0));
  EXPECT_TRUE(idles.empty());
}

// Where no idle monitor answers, the watch falls back to polling.
TEST_F(MutterIdleAlarmsTest, NoMonitorOnTheBusIsAFailureAndTheWatchPolls) {
  service.unregisterService(kInterface);
  ASSERT_TRUE(alarms->arm(0.5, recording()));
  ASSERT_TRUE(test::spinUntil([&] { return failures == 1; }, 20.0));
  EXPECT_TRUE(idles.empty());

  struct NoReading final : IdleTimeReading {
    int reads = 0;
    std::optional<Duration> idleSeconds() override {
      ++reads;
      return std::nullopt;
    }
  };
  auto reading = std::make_shared<NoReading>();
  QtMainLoop loop;
  LockScreenActivityMonitor watch(loop, std::make_shared<MutterIdleAlarms>(client), reading);
  watch.start();
  EXPECT_FALSE(watch.isPolling());
  ASSERT_TRUE(test::spinUntil([&] { return watch.isPolling(); }, 20.0));
  EXPECT_TRUE(test::spinUntil([&] { return reading->reads >= 2; }, 20.0));
}

}  // namespace
}  // namespace quorvale
