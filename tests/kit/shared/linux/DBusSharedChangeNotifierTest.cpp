#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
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

// A sender that has left can no longer be asked which user it ran as: its announcement is not
// believed, whoever it was. Each dbus-send below has left the bus before its signal is looked at.
TEST_F(DBusSharedChangeNotifierTest, AnnouncementsFromSendersThatHaveAlreadyLeftAreNotBelieved) {
  QUORVALE_REQUIRE(bus_.ok(), "dbus-daemon");
  const auto dbusSend = test::findProgram("dbus-send");
  QUORVALE_REQUIRE(dbusSend.has_value(), "dbus-send");
  auto listener = std::make_shared<DBusSharedChangeNotifier>(connect("listener"), loop_);
  ASSERT_TRUE(waitUntilListening(*listener));
  std::vector<std::string> heard;
  auto sub = listener->listen([&](const std::string& key) {
    if (key != "ping") heard.push_back(key);
  });
  for (int i = 0; i < 5; ++i) {
    test::ChildProcess sender(
        {dbusSend->string(), "--bus=" + bus_.address(), "--type=signal", DBusSharedChangeNotifier::kPath,
         std::string(DBusSharedChangeNotifier::kInterface) + "." + DBusSharedChangeNotifier::kMember,
         "string:departed-" + std::to_string(i)});
    ASSERT_EQ(sender.wait(10), 0);
  }
  // A peer still connected is heard; announcements reach the listener in the order the bus took them.
  auto peer = std::make_shared<DBusSharedChangeNotifier>(connect("peer"), loop_);
  peer->post("still-here");
  ASSERT_TRUE(test::spinUntil([&] { return !heard.empty(); }, 10));
  EXPECT_EQ(heard, std::vector<std::string>{"still-here"});
}

// A process of this user that announces a change and leaves at once, as the application does when
// it quits, is heard every time: it stays until the listener has asked the bus who it is.
TEST_F(DBusSharedChangeNotifierTest, AnAnnouncementMadeJustBeforeLeavingIsHeard) {
  QUORVALE_REQUIRE(bus_.ok(), "dbus-daemon");
  auto listener = std::make_shared<DBusSharedChangeNotifier>(connect("listener"), loop_);
  ASSERT_TRUE(waitUntilListening(*listener));
  std::vector<std::string> heard;
  auto sub = listener->listen([&](const std::string& key) {
    if (key != "ping") heard.push_back(key);
  });
  std::vector<std::string> announced;
  for (int i = 0; i < 20; ++i) {
    announced.push_back("quitting-" + std::to_string(i));
    test::ChildProcess sender({CHANGE_ANNOUNCER, bus_.address(), announced.back()});
    // The listener answers on this thread, so it keeps turning while the sender waits for it.
    ASSERT_TRUE(test::spinUntil([&] { return !sender.running(); }, 30));
    ASSERT_EQ(sender.wait(0), 0);
  }
  // Announcements reach the listener in the order the bus took them: once a peer still connected is
  // heard, every earlier one has been looked at.
  auto peer = std::make_shared<DBusSharedChangeNotifier>(connect("peer"), loop_);
  peer->post("still-here");
  ASSERT_TRUE(test::spinUntil([&] { return !heard.empty() && heard.back() == "still-here"; }, 10));
  announced.push_back("still-here");
  EXPECT_EQ(heard, announced);
}

// Takes a call and never answers it, so that its caller stays on the bus.
class Sink final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
    called = true;
    return true;
  }
  std::atomic<bool> called{false};
};

// A bus that lets another user in, as a misconfigured or shared bus would: a "Changed" from user
// 65534 is turned away whether its sender is still there or already gone.
TEST_F(DBusSharedChangeNotifierTest, AnotherUsersAnnouncementIsNotBelieved) {
  const auto dbusSend = test::findProgram("dbus-send");
  const auto setpriv = test::findProgram("setpriv");
  QUORVALE_REQUIRE(dbusSend && setpriv && test::findProgram("dbus-daemon"), "dbus-daemon, dbus-send, setpriv");
  if (::geteuid() != 0) GTEST_SKIP() << "sending as another user takes root";
  test::TempDir dir;
  const std::filesystem::path open = dir / "open";
  std::filesystem::create_directories(open);
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  std::filesystem::permissions(open, std::filesystem::perms::all);
  const std::string address = "unix:path=" + (open / "bus").string();
  std::ofstream(dir / "bus.conf") << "<busconfig><type>session</type><listen>" << address
                                  << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                     "<allow user=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  test::ChildProcess daemon({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + (dir / "bus.conf").string()});
  ASSERT_TRUE(test::waitForListener(open / "bus", 10.0));
  names_.push_back("open-listener");
  auto listener = std::make_shared<DBusSharedChangeNotifier>(
      QDBusConnection::connectToBus(QString::fromStdString(address), "open-listener"), loop_);
  ASSERT_TRUE(waitUntilListening(*listener));
  std::vector<std::string> heard;
  auto sub = listener->listen([&](const std::string& key) {
    if (key != "ping") heard.push_back(key);
  });
  const std::string member =
      std::string(DBusSharedChangeNotifier::kInterface) + "." + DBusSharedChangeNotifier::kMember;
  auto sendAsNobody = [&](const std::string& key) {
    return std::vector<std::string>{setpriv->string(),
                                    "--reuid=65534",
                                    "--regid=65534",
                                    "--clear-groups",
                                    dbusSend->string(),
                                    "--bus=" + address,
                                    "--type=signal",
                                    DBusSharedChangeNotifier::kPath,
                                    member,
                                    "string:" + key};
  };
  test::ChildProcess gone(sendAsNobody("forged-and-gone"));
  ASSERT_EQ(gone.wait(10), 0);
  // One that stays: after its signal it waits on a call to this test, which never answers.
  names_.push_back("open-peer");
  QDBusConnection peerBus = QDBusConnection::connectToBus(QString::fromStdString(address), "open-peer");
  Sink sink;
  ASSERT_TRUE(peerBus.registerVirtualObject("/sink", &sink));
  test::ChildProcess staying({setpriv->string(), "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                              "\"$0\" --bus=\"$1\" --type=signal /app/kelpmarrows \"$2\" string:forged-and-staying && "
                              "\"$0\" --bus=\"$1\" --print-reply --reply-timeout=60000 --dest=\"$3\" /sink "
                              "org.sink.Wait",
                              dbusSend->string(), address, member, peerBus.baseService().toStdString()});
  ASSERT_TRUE(test::spinUntil([&] { return sink.called.load(); }, 20));
  auto peer = std::make_shared<DBusSharedChangeNotifier>(peerBus, loop_);
  peer->post("from-this-user");
  ASSERT_TRUE(test::spinUntil([&] { return !heard.empty(); }, 10));
  EXPECT_EQ(heard, std::vector<std::string>{"from-this-user"});
}

}  // namespace
}  // namespace quorvale
