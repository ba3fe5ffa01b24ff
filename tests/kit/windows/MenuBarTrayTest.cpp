// The status item on a StatusNotifierItem tray: a private session bus with a pretend tray
// host (the watcher every tray runs), and Xvfb for the application. The host sees the item
// register, and clicks reach the item the way a panel sends them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QPixmap>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

#include "QuorvaleKit/system/KitContext.h"
#include "QuorvaleKit/windows/MenuBarIcon.h"
#include "QuorvaleKit/windows/linux/TrayStatusItem.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

constexpr auto kWatcher = "org.kde.StatusNotifierWatcher";
constexpr auto kWatcherPath = "/StatusNotifierWatcher";

// The tray host's watcher: says a host is there and keeps the items that register.
class PretendWatcher final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.kde.StatusNotifierWatcher\">"
        "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
        "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
        "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
        "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
        "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    if (member == QLatin1String("Introspect")) {
      connection.send(message.createReply(QStringLiteral("<node>") + introspect({}) + QStringLiteral("</node>")));
      return true;
    }
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
      const QString name = message.arguments().value(1).toString();
      QVariant value;
      if (name == QLatin1String("IsStatusNotifierHostRegistered")) value = true;
      if (name == QLatin1String("ProtocolVersion")) value = 0;
      if (name == QLatin1String("RegisteredStatusNotifierItems")) value = items();
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
      return true;
    }
    if (member == QLatin1String("RegisterStatusNotifierItem")) {
      {
        const std::lock_guard lock(mutex_);
        // A bare path means the sender's own name; a bus name is the item's own service.
        const QString service = message.arguments().value(0).toString();
        items_ << (service.startsWith(QLatin1Char('/')) ? message.service() : service);
      }
      connection.send(message.createReply());
      return true;
    }
    connection.send(message.createReply());
    return true;
  }

  QStringList items() const {
    const std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  mutable std::mutex mutex_;
  QStringList items_;
};

struct TraySession {
  std::unique_ptr<test::PrivateDBus> bus;
  std::unique_ptr<test::XvfbServer> server;
  // The host answers on a thread of its own, as the panel's own process would: Qt asks it
  // with blocking calls from the application's thread.
  QThread hostThread;
  PretendWatcher watcher;
  QApplication* app = nullptr;
  bool ready = false;

  ~TraySession() {
    hostThread.quit();
    hostThread.wait();
  }
};

TraySession& session() {
  static TraySession s;
  static const bool started = [] {
    s.bus = std::make_unique<test::PrivateDBus>();
    s.server = std::make_unique<test::XvfbServer>();
    if (!s.bus->ok() || !s.server->ok()) return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", s.bus->address().c_str(), 1);
    setenv("DISPLAY", s.server->display().c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("QT_QPA_PLATFORMTHEME");
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The host's own connection, as the panel's process would have it. The host is there
    // before the application starts: Qt looks for it once, as the first window opens.
    QDBusConnection host =
        QDBusConnection::connectToBus(QString::fromStdString(s.bus->address()), QStringLiteral("tray-host"));
    if (!host.registerService(QLatin1String(kWatcher))) return false;
    s.hostThread.start();
    s.watcher.moveToThread(&s.hostThread);
    if (!host.registerVirtualObject(QLatin1String(kWatcherPath), &s.watcher)) return false;
    static int argc = 1;
    static char name[] = "menubar-tray-test";
    static char* argv[] = {name, nullptr};
    s.app = new QApplication(argc, argv);
    // The views' shared services, kept with the application as in the widget tests.
    new KitContext();
    s.ready = true;
    return true;
  }();
  (void)started;
  return s;
}

#define REQUIRE_TRAY()                                                  \
  QUORVALE_REQUIRE(session().bus&& session().bus->ok(), "dbus-daemon"); \
  QUORVALE_REQUIRE(session().server&& session().server->ok(), "Xvfb");  \
  QUORVALE_REQUIRE(session().ready, "a pretend tray host on the private bus")

QDBusConnection host() { return QDBusConnection(QStringLiteral("tray-host")); }

// Sends one of the tray's requests to the item without blocking the item's own loop.
void sendToItem(const QString& service, const char* method) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                     QStringLiteral("org.kde.StatusNotifierItem"), QLatin1String(method));
  call << 10 << 5;
  QDBusPendingCall pending = host().asyncCall(call);
  test::spinUntil([&] { return pending.isFinished(); }, 5);
}

QIcon blackSquare() {
  QPixmap image(22, 22);
  image.fill(Qt::black);
  return QIcon(image);
}

TEST(MenuBarTray, ItemRegistersWithTheHostAndTakesItsClicks) {
  REQUIRE_TRAY();
  ASSERT_TRUE(TrayStatusItem::trayAvailable());
  const int before = static_cast<int>(session().watcher.items().size());
  auto item = std::make_shared<TrayStatusItem>();
  InMemoryDefaultsStore defaults;
  int opened = 0;
  int closed = 0;
  MenuBarIcon icon(
      item, defaults, blackSquare(), QStringLiteral("Quorvale Clock"), std::nullopt, [&](StatusItem&) { ++opened; },
      [&] { ++closed; });
  ASSERT_TRUE(test::spinUntil([&] { return session().watcher.items().size() > before; }, 10));
  const QString service = session().watcher.items().back();
  ASSERT_TRUE(host().interface()->isServiceRegistered(service).value());

  // A left click opens; a right click closes (the click that closes it had no button held
  // when the tray reported it, so the next click may open at once); the middle button does nothing.
  sendToItem(service, "Activate");
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(icon.clicks().rules().isOpen);
  sendToItem(service, "ContextMenu");
  EXPECT_EQ(closed, 1);
  sendToItem(service, "SecondaryActivate");
  EXPECT_EQ(opened, 1);
  sendToItem(service, "Activate");
  EXPECT_EQ(opened, 2);

  // Hiding through the setting takes the item off the tray and closes the open panel first.
  ASSERT_TRUE(MenuBarIcon::setShowsIcon(defaults, false));
  EXPECT_EQ(closed, 2);
  EXPECT_TRUE(test::spinUntil([&] { return !host().interface()->isServiceRegistered(service).value(); }, 10));
}

}  // namespace
}  // namespace quorvale
