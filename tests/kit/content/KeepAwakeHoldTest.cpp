#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <mutex>

#include "QuorvaleKit/content/KeepAwake.h"
#include "QuorvaleKit/content/linux/DBusPowerInhibitor.h"
#include "tests/support/MainThreadBus.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Mode = SharedKeepAwake::Mode;

class RecordingInhibitor final : public PowerInhibitor {
 public:
  std::vector<std::string> calls;
  bool refuse = false;
  std::optional<std::uint32_t> create(Mode mode, const std::string& name) override {
    calls.push_back(std::string("create ") + std::string(SharedKeepAwake::rawValue(mode)) + " " + name);
    if (refuse) return std::nullopt;
    return ++next;
  }
  void release(std::uint32_t id) override { calls.push_back("release " + std::to_string(id)); }
  std::uint32_t next = 0;
};

TEST(KeepAwakeHold, HoldingAndSwitching) {
  auto system = std::make_shared<RecordingInhibitor>();
  {
    KeepAwakeHold hold("Quorvale", system);
    EXPECT_TRUE(hold.hold(std::nullopt));
    EXPECT_TRUE(system->calls.empty());
    EXPECT_TRUE(hold.hold(Mode::display));
    EXPECT_TRUE(hold.hold(Mode::display));
    EXPECT_EQ(system->calls, (std::vector<std::string>{"create display Quorvale"}));
    EXPECT_TRUE(hold.isReal());
    EXPECT_TRUE(hold.hold(Mode::system));
    EXPECT_EQ(system->calls,
              (std::vector<std::string>{"create display Quorvale", "release 1", "create system Quorvale"}));
    EXPECT_EQ(hold.held(), Mode::system);

    system->refuse = true;
    EXPECT_FALSE(hold.hold(Mode::display));
    EXPECT_FALSE(hold.isHolding());
    EXPECT_FALSE(hold.isReal());
    EXPECT_EQ(system->calls.back(), "create display Quorvale");
    EXPECT_EQ(system->calls[system->calls.size() - 2], "release 2");
    system->refuse = false;

    system->calls.clear();
    hold.setPretends(true);
    EXPECT_TRUE(hold.hold(Mode::display));
    EXPECT_EQ(hold.held(), Mode::display);
    EXPECT_FALSE(hold.isReal());
    EXPECT_TRUE(system->calls.empty());
    hold.setPretends(false);
    EXPECT_TRUE(hold.isReal());
    EXPECT_EQ(system->calls, (std::vector<std::string>{"create display Quorvale"}));
    hold.setPretends(true);
    EXPECT_FALSE(hold.isReal());
    EXPECT_EQ(hold.held(), Mode::display);
    EXPECT_EQ(system->calls.back(), "release 3");
    hold.setPretends(false);
    system->calls.clear();
  }
  // The holder took its hold with it.
  EXPECT_EQ(system->calls, (std::vector<std::string>{"release 4"}));
}

// A pretend org.freedesktop.ScreenSaver and logind Manager, answering on their own thread.
class PretendPower final : public QDBusVirtualObject {
 public:
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<int> readEnds;  // one per handed-out logind descriptor
  std::uint32_t nextCookie = 41;

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    std::lock_guard guard(lock);
    const auto args = message.arguments();
    if (message.member() == "Inhibit" && message.interface() == "org.freedesktop.ScreenSaver" && args.size() == 2) {
      calls.push_back("Inhibit " + args[0].toString().toStdString());
      connection.send(message.createReply(QVariant::fromValue(++nextCookie)));
      return true;
    }
    if (message.member() == "UnInhibit" && args.size() == 1) {
      calls.push_back("UnInhibit " + std::to_string(args[0].toUInt()));
      connection.send(message.createReply());
      return true;
    }
    if (message.member() == "Inhibit" && message.interface() == "org.freedesktop.login1.Manager" && args.size() == 4) {
      calls.push_back("login1 " + args[0].toString().toStdString() + " " + args[1].toString().toStdString() + " " +
                      args[3].toString().toStdString());
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return false;
      readEnds.push_back(fds[0]);
      connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))));
      ::close(fds[1]);
      return true;
    }
    return false;
  }
  QString introspect(const QString&) const override { return {}; }
};

// Whether every copy of the descriptor's write end is closed (its pipe reads end-of-file).
bool released(int readEnd) {
  pollfd p{readEnd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

TEST(KeepAwakeHold, ScreenSaverAndLogindOnPrivateBuses) {
  test::PrivateDBus sessionBus, systemBus;
  QUORVALE_REQUIRE(sessionBus.ok() && systemBus.ok(), "dbus-daemon");
  test::qtApplication();
  QThread serviceThread;
  serviceThread.start();
  auto* screenSaver = new PretendPower;
  auto* logind = new PretendPower;
  screenSaver->moveToThread(&serviceThread);
  logind->moveToThread(&serviceThread);
  {
    QDBusConnection serviceSession =
        QDBusConnection::connectToBus(QString::fromStdString(sessionBus.address()), "pretend-session");
    QDBusConnection serviceSystem =
        QDBusConnection::connectToBus(QString::fromStdString(systemBus.address()), "pretend-system");
    ASSERT_TRUE(serviceSession.registerVirtualObject("/org/freedesktop/ScreenSaver", screenSaver));
    ASSERT_TRUE(serviceSession.registerService("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(serviceSystem.registerVirtualObject("/org/freedesktop/login1", logind));
    ASSERT_TRUE(serviceSystem.registerService("org.freedesktop.login1"));

    auto inhibitor = std::make_shared<DBusPowerInhibitor>(
        QDBusConnection::connectToBus(QString::fromStdString(sessionBus.address()), "client-session"),
        QDBusConnection::connectToBus(QString::fromStdString(systemBus.address()), "client-system"));
    test::NoBlockingOnMainThread noWaiting;
    KeepAwakeHold hold("Quorvale test", inhibitor);
    ASSERT_TRUE(hold.hold(Mode::display));
    ASSERT_TRUE(hold.hold(Mode::system));
    // The display hold was let go before its answer came: the cookie that came is given back.
    auto callsOf = [](PretendPower& service) {
      std::lock_guard guard(service.lock);
      return service.calls;
    };
    EXPECT_TRUE(test::spinUntil([&] { return callsOf(*screenSaver).size() >= 2 && !callsOf(*logind).empty(); }, 30));
    EXPECT_EQ(callsOf(*screenSaver), (std::vector<std::string>{"Inhibit Quorvale test", "UnInhibit 42"}));
    EXPECT_EQ(callsOf(*logind), (std::vector<std::string>{"login1 idle Quorvale test block"}));
    std::vector<int> readEnds;
    {
      std::lock_guard guard(logind->lock);
      readEnds = logind->readEnds;
    }
    ASSERT_EQ(readEnds.size(), 1u);
    // Held once the answer is in, and our copy of the descriptor keeps it held.
    test::spinFor(0.2);
    EXPECT_FALSE(released(readEnds[0]));
    EXPECT_TRUE(hold.isHolding());
    hold.release();
    // The bus library may still hold its copy of the reply for a moment after the call returned.
    EXPECT_TRUE(test::spinUntil([&] { return released(readEnds[0]); }, 10));
    hold.release();
    inhibitor->release(1);  // already released: nothing is sent again
    test::spinFor(0.2);
    EXPECT_EQ(callsOf(*screenSaver).size(), 2u);

    // A missing service refuses when it is found missing, and nothing is held.
    serviceSession.unregisterService("org.freedesktop.ScreenSaver");
    int refusals = 0;
    hold.onRefused = [&] { ++refusals; };
    EXPECT_TRUE(hold.hold(Mode::display));
    EXPECT_TRUE(test::spinUntil([&] { return refusals == 1; }, 30));
    EXPECT_FALSE(hold.isHolding());
    EXPECT_FALSE(hold.isReal());
    EXPECT_EQ(callsOf(*screenSaver).size(), 2u);
    for (int fd : readEnds) ::close(fd);
    serviceSession.unregisterObject("/org/freedesktop/ScreenSaver");
    serviceSystem.unregisterObject("/org/freedesktop/login1");
  }
  // The services go while their buses stand: a bus being closed on its own thread heard of their end
  // after they were gone, and reached into them.
  serviceThread.quit();
  serviceThread.wait();
  delete screenSaver;
  delete logind;
  QDBusConnection::disconnectFromBus("pretend-session");
  QDBusConnection::disconnectFromBus("pretend-system");
  QDBusConnection::disconnectFromBus("client-session");
  QDBusConnection::disconnectFromBus("client-system");
}

// A power service that takes the request and never answers does not stop the main loop: a timer set
// before the request fires while the request is still unanswered, and the hold stands until the
// answer's time is up.
TEST(KeepAwakeHold, AServiceThatNeverAnswersDoesNotStopTheLoop) {
  test::PrivateDBus sessionBus, systemBus;
  QUORVALE_REQUIRE(sessionBus.ok() && systemBus.ok(), "dbus-daemon");
  test::qtApplication();
  {
    // Inside, so that they go while their buses stand.
    test::SilentPeer screenSaver, logind;
    QDBusConnection serviceSession =
        QDBusConnection::connectToBus(QString::fromStdString(sessionBus.address()), "silent-session");
    QDBusConnection serviceSystem =
        QDBusConnection::connectToBus(QString::fromStdString(systemBus.address()), "silent-system");
    ASSERT_TRUE(serviceSession.registerVirtualObject("/org/freedesktop/ScreenSaver", &screenSaver));
    ASSERT_TRUE(serviceSession.registerService("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(serviceSystem.registerVirtualObject("/org/freedesktop/login1", &logind));
    ASSERT_TRUE(serviceSystem.registerService("org.freedesktop.login1"));
    test::NoBlockingOnMainThread noWaiting;
    auto inhibitor = std::make_shared<DBusPowerInhibitor>(
        QDBusConnection::connectToBus(QString::fromStdString(sessionBus.address()), "waiting-session"),
        QDBusConnection::connectToBus(QString::fromStdString(systemBus.address()), "waiting-system"));
    for (const Mode mode : {Mode::display, Mode::system}) {
      SCOPED_TRACE(std::string(SharedKeepAwake::rawValue(mode)));
      KeepAwakeHold hold("Quorvale test", inhibitor);
      bool refused = false;
      hold.onRefused = [&] { refused = true; };
      bool fired = false;
      QTimer::singleShot(0, [&] { fired = true; });
      EXPECT_TRUE(hold.hold(mode));
      ASSERT_TRUE(test::spinUntil([&] { return fired; }, 30));
      EXPECT_FALSE(refused);
      EXPECT_TRUE(hold.isHolding());
      // Unanswered in time counts as refused.
      EXPECT_TRUE(test::spinUntil([&] { return refused; }, 60));
      EXPECT_FALSE(hold.isHolding());
    }
    EXPECT_EQ(screenSaver.calls.load(), 1);
    EXPECT_EQ(logind.calls.load(), 1);
    serviceSession.unregisterObject("/org/freedesktop/ScreenSaver");
    serviceSystem.unregisterObject("/org/freedesktop/login1");
  }
  for (const char* name : {"silent-session", "silent-system", "waiting-session", "waiting-system"})
    QDBusConnection::disconnectFromBus(name);
}

}  // namespace
}  // namespace quorvale
