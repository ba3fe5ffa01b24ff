#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "QuorvaleUnlockCore/session/linux/SessionIdleTime.h"
#include "tests/support/FakeScreenLocker.h"
#include "tests/support/MainThreadBus.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

class ActivityOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVALE_REQUIRE(xvfb.ok(), "Xvfb");
    test::qtApplication();
    idle = std::make_shared<SessionIdleTime>(xvfb.display(), std::nullopt);
    monitor = std::make_unique<LockScreenActivityMonitor>(loop, idle);
    monitor->onActivity = [this](InputActivity a) { reported.push_back(a); };
  }
  void move() {
    static int x = 10;
    x = x == 10 ? 20 : 10;
    ASSERT_TRUE(test::xtestMotion(xvfb.display(), x, x));
  }
  test::XvfbServer xvfb;
  QtMainLoop loop;
  std::shared_ptr<SessionIdleTime> idle;
  std::unique_ptr<LockScreenActivityMonitor> monitor;
  std::vector<InputActivity> reported;
};

TEST_F(ActivityOnXvfb, ScreenSaverExtensionGivesTheIdleTime) {
  const auto before = std::chrono::steady_clock::now();
  move();
  test::spinFor(0.3);
  const auto seconds = idle->idleSeconds();
  // At most the time since the move, which a loaded machine stretches.
  const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  ASSERT_TRUE(seconds.has_value());
  EXPECT_GE(*seconds, 0.2);
  EXPECT_LE(*seconds, since + 0.05);
}

// A loaded machine stretches every spin: the bounds follow the times the motions were really made.
TEST_F(ActivityOnXvfb, QuietSpellThenOneMotionReportsItsLength) {
  const TimePoint beforeFirst = systemNow();
  move();
  const TimePoint afterFirst = systemNow();
  monitor->start();
  test::spinFor(1.2);
  const TimePoint beforeSecond = systemNow();
  move();
  const TimePoint afterSecond = systemNow();
  test::spinFor(0.6);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_GE(reported[0].quietFor, beforeSecond - afterFirst - 0.15);
  EXPECT_LE(reported[0].quietFor, afterSecond - beforeFirst + 0.15);
  EXPECT_GE(reported[0].at, beforeSecond - 0.2);
  EXPECT_LE(reported[0].at, systemNow());
}

TEST_F(ActivityOnXvfb, ContinuousInputGivesShortSpansAndRestartForgets) {
  monitor->start();
  double longestGap = 0;
  TimePoint last = systemNow();
  for (int i = 0; i < 10; ++i) {
    move();
    test::spinFor(0.1);
    longestGap = std::max(longestGap, systemNow() - last);
    last = systemNow();
  }
  ASSERT_GE(reported.size(), 2u);
  for (const auto& a : reported) EXPECT_LT(a.quietFor, std::max(0.5, longestGap + 0.3));

  monitor->stop();
  reported.clear();
  test::spinFor(0.5);
  move();  // input while stopped
  test::spinFor(0.2);
  monitor->start();
  test::spinFor(0.7);
  EXPECT_TRUE(reported.empty());
}

// Mutter's idle monitor, answering with a fixed idle time.
class FakeMutter final : public QDBusVirtualObject {
 public:
  explicit FakeMutter(QVariant answer = QVariant::fromValue(static_cast<qulonglong>(4200)))
      : answer_(std::move(answer)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == "GetIdletime" && message.path() == "/org/gnome/Mutter/IdleMonitor/Core") {
      connection.send(message.createReply(answer_));
    } else {
      connection.send(message.createErrorReply(QDBusError::UnknownMethod, "not here"));
    }
    return true;
  }

 private:
  QVariant answer_;
};

// A stand-in for the monitor on a private bus: `peer` answers on a thread of its own under the monitor's
// name, and the reader asks through a connection of its own.
class MutterOnBus {
 public:
  MutterOnBus(const test::PrivateDBus& bus, QDBusVirtualObject& peer, const QString& name)
      : name_(name),
        service_(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name + "-service")),
        client_(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name + "-client")) {
    // Registered before it moves: the connection gives it helper children, which move with it.
    registered_ = service_.registerVirtualObject("/", &peer, QDBusConnection::SubPath);
    peer.moveToThread(&thread_);
    thread_.start();
    registered_ = registered_ && service_.registerService("org.gnome.Mutter.IdleMonitor");
  }
  ~MutterOnBus() {
    service_.unregisterObject("/");
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus(name_ + "-service");
    QDBusConnection::disconnectFromBus(name_ + "-client");
  }
  bool ok() const { return registered_; }
  QDBusConnection client() const { return client_; }

 private:
  QString name_;
  QDBusConnection service_;
  QDBusConnection client_;
  QThread thread_;
  bool registered_ = false;
};

TEST(SessionIdleTime, FallsBackToMutterWithoutAnXServer) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  test::qtApplication();
  {
    FakeMutter fake;
    MutterOnBus mutter(bus, fake, "mutter");
    ASSERT_TRUE(mutter.ok());

    SessionIdleTime idle(":9999", mutter.client());  // no X server there
    EXPECT_EQ(idle.screenSaverIdleSeconds(), std::nullopt);
    // On the main thread the answer arrives on the loop, and then grows with the time since.
    const auto asked = std::chrono::steady_clock::now();
    std::optional<Duration> seconds;
    ASSERT_TRUE(test::spinUntil([&] { return (seconds = idle.idleSeconds()).has_value(); }, 30));
    const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_GE(*seconds, 4.2);
    EXPECT_LE(*seconds, 4.2 + since);
    // Off the main thread a read asks and waits.
    std::optional<Duration> waited;
    std::thread([&] { waited = idle.mutterIdleSeconds(); }).join();
    ASSERT_TRUE(waited.has_value());
    EXPECT_DOUBLE_EQ(*waited, 4.2);
  }

  SessionIdleTime nothing(":9999", std::nullopt);
  EXPECT_EQ(nothing.idleSeconds(), std::nullopt);
}

// The monitor answers its idle time as an unsigned number of milliseconds; anything else is no answer,
// even text that reads as one.
TEST(SessionIdleTime, TakesOnlyAnUnsignedIdleTime) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  test::qtApplication();
  FakeMutter fake(QStringLiteral("4200"));
  MutterOnBus mutter(bus, fake, "odd-mutter");
  ASSERT_TRUE(mutter.ok());
  SessionIdleTime idle(":9999", mutter.client());
  std::optional<Duration> waited = 0.0;
  std::thread([&] { waited = idle.mutterIdleSeconds(); }).join();
  EXPECT_EQ(waited, std::nullopt);
}

TEST(SessionIdleTime, TheMainThreadNeverWaitsOnAMonitorThatDoesNotAnswer) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  test::qtApplication();
  {
    test::SilentPeer silent;
    MutterOnBus mutter(bus, silent, "silent-mutter");
    ASSERT_TRUE(mutter.ok());

    SessionIdleTime idle(":9999", mutter.client());
    {
      test::NoBlockingOnMainThread noBlocking;
      QtMainLoop loop;
      bool fired = false;
      // Set before the polls: it fires while the monitor still holds the question.
      const auto timer = loop.schedule(loop.now() + 0.05, 0, [&] { fired = true; });
      for (int i = 0; i < 5; ++i) EXPECT_EQ(idle.idleSeconds(), std::nullopt);
      EXPECT_TRUE(test::spinUntil([&] { return fired && silent.calls.load() >= 1; }, 30));
      EXPECT_EQ(silent.calls.load(), 1) << "one question out at a time";
    }
  }
}

}  // namespace
}  // namespace quorvale
