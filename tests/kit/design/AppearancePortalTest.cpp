// The appearance follows the desktop portal's colour scheme on a private session bus.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QWidget>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "tests/kit/design/DesignTestSupport.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

using namespace quorvale;

namespace {

constexpr auto kService = "org.freedesktop.portal.Desktop";
constexpr auto kPath = "/org/freedesktop/portal/desktop";
constexpr auto kInterface = "org.freedesktop.portal.Settings";

// A pretend portal: answers Read or ReadOne for the colour scheme, and announces changes.
class PretendPortal final : public QDBusVirtualObject {
 public:
  uint scheme = 1;
  bool readOneKnown = true;
  int calls = 0;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String(kInterface)) return false;
    ++calls;
    const auto args = message.arguments();
    const bool ours = args.size() == 2 && args[0].toString() == QLatin1String("org.freedesktop.appearance") &&
                      args[1].toString() == QLatin1String("color-scheme");
    if (message.member() == QLatin1String("ReadOne") && readOneKnown && ours) {
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(scheme))));
    } else if (message.member() == QLatin1String("Read") && ours) {
      // Read wraps the value once more.
      connection.send(
          message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))))));
    } else {
      connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method")));
    }
    return true;
  }
  void announce(const QDBusConnection& connection, uint value) {
    scheme = value;
    QDBusMessage signal =
        QDBusMessage::createSignal(QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(value));
    QDBusConnection(connection).send(signal);
  }
};

struct PortalBus {
  test::PrivateDBus bus;
  PretendPortal portal;
  QDBusConnection server{QString()};
  QDBusConnection client{QString()};
  explicit PortalBus(bool readOne) {
    portal.readOneKnown = readOne;
    if (!bus.ok()) return;
    const QString address = QString::fromStdString(bus.address());
    server = QDBusConnection::connectToBus(address, QStringLiteral("portal-server"));
    client = QDBusConnection::connectToBus(address, QStringLiteral("portal-client"));
    server.registerService(QLatin1String(kService));
    server.registerVirtualObject(QLatin1String(kPath), &portal);
  }
  ~PortalBus() {
    server.unregisterObject(QLatin1String(kPath));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal-server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal-client"));
  }
};

}  // namespace

TEST(AppearancePortal, FollowsTheSchemeAndItsChanges) {
  test::designApplication();
  PortalBus bus(true);
  QUORVALE_REQUIRE(bus.bus.ok(), "dbus-daemon");
  auto& monitor = AppearanceMonitor::shared();
  monitor.setOverride(std::nullopt);
  monitor.setPortalScheme(2u);
  QWidget window;
  ASSERT_EQ(House::ink().resolve(&window), srgb(29, 29, 31));
  monitor.watchPortal(bus.client);
  ASSERT_TRUE(test::spinUntil([&] { return monitor.current() == Appearance::dark; }, 10));
  EXPECT_EQ(House::ink().resolve(&window), srgb(245, 245, 247));
  QSignalSpy changed(&monitor, &AppearanceMonitor::changed);
  bus.portal.announce(bus.server, 2);
  ASSERT_TRUE(test::spinUntil([&] { return monitor.current() == Appearance::light; }, 10));
  EXPECT_EQ(changed.count(), 1);
  monitor.setPortalScheme(std::nullopt);
}

TEST(AppearancePortal, AnOlderPortalIsReadThroughRead) {
  test::designApplication();
  PortalBus bus(false);
  QUORVALE_REQUIRE(bus.bus.ok(), "dbus-daemon");
  auto& monitor = AppearanceMonitor::shared();
  monitor.setOverride(std::nullopt);
  monitor.setPortalScheme(2u);
  bus.portal.scheme = 1;
  monitor.watchPortal(bus.client);
  ASSERT_TRUE(test::spinUntil([&] { return monitor.current() == Appearance::dark; }, 10));
  EXPECT_EQ(bus.portal.calls, 2);
  monitor.setPortalScheme(std::nullopt);
}
