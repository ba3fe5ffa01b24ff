// The check that catches the main thread waiting on the bus: a call there is counted, the same
// call on a worker is not, and the test guard fails a test that made one.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <future>

#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/linux/DBusCall.h"
#include "tests/support/MainThreadBus.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

TEST(DBusCall, TheMainThreadWaitingOnTheBusIsCaught) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  test::qtApplication();
  const QString address = QString::fromStdString(bus.address());
  test::SilentPeer silent;
  {
    QDBusConnection peer = QDBusConnection::connectToBus(address, "silent-peer");
    QDBusConnection client = QDBusConnection::connectToBus(address, "silent-client");
    ASSERT_TRUE(peer.registerVirtualObject("/org/example/Silent", &silent));
    ASSERT_TRUE(peer.registerService("org.example.Silent"));
    const auto call =
        QDBusMessage::createMethodCall("org.example.Silent", "/org/example/Silent", "org.example.Silent", "Wait");

    const auto before = dbus::mainThreadBlockingCalls();
    EXPECT_TRUE(dbus::isMainThread());
    EXPECT_EQ(dbus::callBlocking(client, call, 200).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(dbus::mainThreadBlockingCalls(), before + 1);

    // The same wait on a worker is where it belongs.
    std::promise<std::pair<bool, QDBusMessage::MessageType>> answered;
    {
      Worker worker("bus-test");
      worker.post([&] { answered.set_value({dbus::isMainThread(), dbus::callBlocking(client, call, 200).type()}); });
      const auto [onMain, type] = answered.get_future().get();
      EXPECT_FALSE(onMain);
      EXPECT_EQ(type, QDBusMessage::ErrorMessage);
    }
    EXPECT_EQ(dbus::mainThreadBlockingCalls(), before + 1);
    // Both calls reached the peer: each waited for an answer that never came.
    EXPECT_TRUE(test::spinUntil([&] { return silent.calls.load() == 2; }, 30));

    // Another bus library's call is told by name.
    dbus::noteBlockingCall("ListNames");
    EXPECT_EQ(dbus::mainThreadBlockingCalls(), before + 2);
  }
  QDBusConnection::disconnectFromBus("silent-client");
  QDBusConnection::disconnectFromBus("silent-peer");
}

// The guard the services' tests use fails a test whose main thread waited on the bus.
TEST(DBusCall, TheTestGuardFailsATestThatBlocked) {
  EXPECT_NONFATAL_FAILURE(
      {
        test::NoBlockingOnMainThread guard;
        dbus::noteBlockingCall("GetAll");
      },
      "the main thread blocked on D-Bus");
  test::NoBlockingOnMainThread quiet;
  EXPECT_EQ(quiet.calls(), 0u);
}

}  // namespace
}  // namespace quorvale
