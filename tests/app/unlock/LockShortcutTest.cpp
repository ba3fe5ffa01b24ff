// The desktop's lock keys: accelerators and Xfce's commands read as values, and Xfce's settings
// daemon answered by a pretend one on a private bus.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QVariantMap>

#include "QuorvaleUnlock/app/LockShortcut.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Keys = std::optional<std::vector<std::string>>;
using V = std::vector<std::string>;

TEST(LockShortcuts, AcceleratorsBecomeKeyCaps) {
  const std::pair<const char*, Keys> cases[] = {
      {"<Super>l", V{"Super", "L"}},
      {"<Primary><Alt>l", V{"Ctrl", "Alt", "L"}},
      {"<Control><Alt>Delete", V{"Ctrl", "Alt", "Delete"}},
      {"<Mod4>l", V{"Super", "L"}},
      {"<Shift><Super>L", V{"Shift", "Super", "L"}},
      {"<Ctrl><Primary>l", V{"Ctrl", "L"}},
      {"XF86ScreenSaver", V{"XF86ScreenSaver"}},
      {"", std::nullopt},
      {"disabled", std::nullopt},
      {"<Super>", std::nullopt},
      {"<Hyper>l", std::nullopt},
      {"<Super l", std::nullopt},
      {"<Super>l; rm -rf", std::nullopt},
  };
  for (const auto& [accelerator, keys] : cases) {
    SCOPED_TRACE(accelerator);
    EXPECT_EQ(LockShortcuts::keysOf(accelerator), keys);
  }
}

TEST(LockShortcuts, XfceNamesTheBindingThatRunsALocker) {
  const std::map<std::string, std::string> xfce = {
      {"/commands/custom/<Alt>F2", "xfce4-appfinder --collapsed"},
      {"/commands/custom/<Primary><Alt>Delete", "xfce4-session-logout"},
      {"/commands/custom/<Primary><Alt>l", "xflock4"},
      {"/commands/custom/override", "true"},
  };
  EXPECT_EQ(LockShortcuts::keysFromXfceCommands(xfce), (V{"Ctrl", "Alt", "L"}));
  EXPECT_EQ(LockShortcuts::keysFromXfceCommands({{"/commands/custom/<Super>Escape", "xdg-screensaver lock"}}),
            (V{"Super", "Escape"}));
  EXPECT_EQ(LockShortcuts::keysFromXfceCommands({{"/commands/custom/<Alt>F2", "xfce4-appfinder"}}), std::nullopt);
  EXPECT_EQ(LockShortcuts::keysFromXfceCommands({{"/commands/default/<Primary><Alt>l", "xflock4"}}), std::nullopt)
      << "only the shortcuts in force";
  EXPECT_EQ(LockShortcuts::keysFromXfceCommands({}), std::nullopt);
}

// Answers GetAllProperties for the keyboard shortcuts with the commands the test sets.
class PretendXfconf final : public QDBusVirtualObject {
 public:
  QVariantMap commands;
  int calls = 0;
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QStringLiteral("GetAllProperties")) return false;
    ++calls;
    const auto args = message.arguments();
    if (args.size() != 2 || args[0].toString() != QStringLiteral("xfce4-keyboard-shortcuts")) {
      connection.send(message.createErrorReply(QStringLiteral("org.xfce.Xfconf.Error.ChannelNotFound"), {}));
      return true;
    }
    connection.send(message.createReply(QVariant::fromValue(commands)));
    return true;
  }
};

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "lock-shortcut-test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

Keys readOver(DesktopLockShortcut& shortcut) {
  std::optional<Keys> answer;
  shortcut.readXfceLockKeys([&](Keys keys) { answer = std::move(keys); });
  QElapsedTimer waited;
  waited.start();
  while (!answer && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_TRUE(answer) << "no answer";
  return answer.value_or(std::nullopt);
}

TEST(DesktopLockShortcut, AsksXfconfWithoutWaitingAndReadsItsCommands) {
  application();
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  auto daemon = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "pretend-xfconfd");
  auto client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "unlock");
  ASSERT_TRUE(daemon.isConnected() && client.isConnected());
  DesktopLockShortcut shortcut(client);
  EXPECT_EQ(readOver(shortcut), std::nullopt) << "no settings daemon: the page speaks of the shortcut in words";

  PretendXfconf xfconf;
  xfconf.commands = {{QStringLiteral("/commands/custom/<Primary><Alt>l"), QStringLiteral("xflock4")},
                     {QStringLiteral("/commands/custom/<Alt>F1"), QStringLiteral("xfce4-popup-applicationsmenu")},
                     {QStringLiteral("/commands/custom/override"), true}};
  ASSERT_TRUE(daemon.registerVirtualObject(QStringLiteral("/org/xfce/Xfconf"), &xfconf));
  ASSERT_TRUE(daemon.registerService(QStringLiteral("org.xfce.Xfconf")));
  EXPECT_EQ(readOver(shortcut), (V{"Ctrl", "Alt", "L"}));
  EXPECT_EQ(xfconf.calls, 1);

  // A changed binding is read as it stands now.
  xfconf.commands = {{QStringLiteral("/commands/custom/<Super>l"), QStringLiteral("xflock4")}};
  EXPECT_EQ(readOver(shortcut), (V{"Super", "L"}));
  daemon.unregisterObject(QStringLiteral("/org/xfce/Xfconf"));
}

}  // namespace
}  // namespace quorvale
