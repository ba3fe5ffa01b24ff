// The application's one call follows the desktop portal on the session bus. A program of its
// own: the session bus is the process's, pointed at a private daemon before first use.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QWidget>
#include <cstdlib>

#include "QuorvaleKit/design/Appearance.h"
#include "tests/kit/design/DesignTestSupport.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

using namespace quorvale;

namespace {

constexpr auto kService = "org.freedesktop.portal.Desktop";
constexpr auto kPath = "/org/freedesktop/portal/desktop";

// Answers ReadOne for the colour scheme with "prefer dark".
class DarkPortal final : public QDBusVirtualObject {
 public:
  int reads = 0;
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String("org.freedesktop.portal.Settings")) return false;
    const auto args = message.arguments();
    if (message.member() == QLatin1String("ReadOne") && args.size() == 2 &&
        args[0].toString() == QLatin1String("org.freedesktop.appearance") &&
        args[1].toString() == QLatin1String("color-scheme")) {
      ++reads;
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
    } else {
      connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method")));
    }
    return true;
  }
};

}  // namespace

TEST(FollowDesktopAppearance, ADarkDesktopMakesWidgetsDark) {
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  test::designApplication();
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());

  DarkPortal portal;
  auto server = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("portal"));
  ASSERT_TRUE(server.registerService(QLatin1String(kService)));
  ASSERT_TRUE(server.registerVirtualObject(QLatin1String(kPath), &portal));

  // A light palette, so only the portal can make it dark.
  AppearanceMonitor::shared().setOverride(std::nullopt);
  QWidget window;
  ASSERT_EQ(appearanceOf(&window), Appearance::light);

  followDesktopAppearance();
  followDesktopAppearance();  // the second call asks nothing more
  EXPECT_TRUE(test::spinUntil([&] { return appearanceOf(&window) == Appearance::dark; }, 10));
  test::spinUntil([] { return false; }, 0.2);
  EXPECT_EQ(portal.reads, 1);

  server.unregisterObject(QLatin1String(kPath));
  QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
}
