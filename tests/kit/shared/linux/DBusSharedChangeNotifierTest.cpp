#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <chrono>
#include <thread>

#include "QuorvaleKit/shared/linux/DBusSharedChangeNotifier.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// The bus adds a match rule asynchronously: hearing one's own ping proves it is in place.
bool waitUntilListening(SharedChangeNotifier& notifier) {
  bool heard = false;
  auto sub = notifier.listen([&](const std::string& key) { heard = heard || key == "ping"; });
  notifier.post("ping");
  return test::spinUntil([&] { return heard; }, 10);
}

class DBusSharedChangeNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApplication(); }
  void TearDown() override {
    for (const auto& name : names_) QDBusConnection::disconnectFromBus(name);
  }
  QDBusConnection connect(const QString& name) {
    names_.push_back(name);
    return QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), name);
  }

  test::PrivateDBus bus_;
  QtMainLoop loop_;
  std::vector<QString> names_;
};

TEST_F(DBusSharedChangeNotifierTest, EveryPeerHearsTheKeyAndTheSenderToo) {
  QUORVALE_REQUIRE(bus_.ok(), "dbus-daemon");
  auto a = std::make_shared<DBusSharedChangeNotifier>(connect("a"), loop_);
  auto b = std::make_shared<DBusSharedChangeNotifier>(connect("b"), loop_);
  ASSERT_TRUE(waitUntilListening(*a));
  ASSERT_TRUE(waitUntilListening(*b));
  std::vector<std::string> heardA, heardB;
  // A late "ping" of the other peer may still be on its way.
  auto subA = a->listen([&](const std::string& key) {
    if (key != "ping") heardA.push_back(key);
  });
  auto subB = b->listen([&](const std::string& key) {
    if (key != "ping") heardB.push_back(key);
  });
  a->post("ns/camera-use");
  a->post("timers");
  ASSERT_TRUE(test::spinUntil([&] { return heardA.size() == 2 && heardB.size() == 2; }, 10));
  EXPECT_EQ(heardA, (std::vector<std::string>{"ns/camera-use", "timers"}));
  EXPECT_EQ(heardB, heardA);

  // A listener that has gone hears nothing more.
  subB.cancel();
  a->post("after");
  ASSERT_TRUE(test::spinUntil([&] { return heardA.size() == 3; }, 10));
  test::spinUntil([] { return false; }, 0.1);
  EXPECT_EQ(heardB.size(), 2u);
}

TEST_F(DBusSharedChangeNotifierTest, IgnoresSignalsOfAnotherShapeOrPath) {
  QUORVALE_REQUIRE(bus_.ok(), "dbus-daemon");
  auto listener = std::make_shared<DBusSharedChangeNotifier>(connect("listener"), loop_);
  ASSERT_TRUE(waitUntilListening(*listener));
  std::vector<std::string> heard;
  auto sub = listener->listen([&](const std::string& key) { heard.push_back(key); });
  QDBusConnection raw = connect("raw");
  const QString iface = DBusSharedChangeNotifier::kInterface;
  const QString member = DBusSharedChangeNotifier::kMember;
  auto send = [&](const QString& path, const QString& interface, QList<QVariant> args) {
    QDBusMessage m = QDBusMessage::createSignal(path, interface, member);
    m.setArguments(args);
    raw.send(m);
  };
  send("/app/kelpmarrows", iface, {QVariant(42)});
  send("/app/kelpmarrows", iface, {QVariant(QString("a")), QVariant(QString("b"))});
  send("/app/kelpmarrows", iface, {});
  send("/app/other", iface, {QVariant(QString("wrong-path"))});
  send("/app/kelpmarrows", "app.kelpmarrows.other", {QVariant(QString("wrong-interface"))});
  send("/app/kelpmarrows", iface, {QVariant(QString("good"))});
  // Signals from one sender arrive in order: once "good" is heard, the others have been turned away.
  ASSERT_TRUE(test::spinUntil([&] { return !heard.empty(); }, 10));
  EXPECT_EQ(heard, std::vector<std::string>{"good"});
}

TEST_F(DBusSharedChangeNotifierTest, AnnouncementsFromSendersThatHaveAlreadyLeftAreHeard) {
  QUORVALE_REQUIRE(bus_.ok(), "dbus-daemon");
  const auto dbusSend = test::findProgram("dbus-send");
  QUORVALE_REQUIRE(dbusSend.has_value(), "dbus-send");
  auto listener = std::make_shared<DBusSharedChangeNotifier>(connect("listener"), loop_);
  ASSERT_TRUE(waitUntilListening(*listener));
  std::vector<std::string> heard;
  auto sub = listener->listen([&](const std::string& key) {
    if (key != "ping") heard.push_back(key);
  });
  // Short-lived senders, as a process releasing its claim at shut-down: each has left the bus before
  // this process gets to its announcement.
  std::vector<std::string> sent;
  for (int i = 0; i < 5; ++i) {
    sent.push_back("claims-" + std::to_string(i));
    const std::string member =
        std::string(DBusSharedChangeNotifier::kInterface) + "." + DBusSharedChangeNotifier::kMember;
    test::ChildProcess sender({dbusSend->string(), "--bus=" + bus_.address(), "--type=signal",
                               DBusSharedChangeNotifier::kPath, member, "string:" + sent.back()});
    ASSERT_EQ(sender.wait(10), 0);
  }
  // Let the bus finish with their departures before the announcements are looked at.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(test::spinUntil([&] { return heard.size() == sent.size(); }, 10)) << heard.size();
  EXPECT_EQ(heard, sent);
}

}  // namespace
}  // namespace quorvale
