// The Linux readers against small pretend UPower, BlueZ and power-profiles services on a
// private bus standing in for the system bus.

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>
#include <future>
#include <mutex>

#include "QuorvaleKit/power/AccessoryBatteryMonitor.h"
#include "QuorvaleKit/power/linux/LinuxAccessoryBatterySystem.h"
#include "QuorvaleKit/power/linux/LinuxPowerPlatform.h"
#include "QuorvaleKit/system/Activity.h"
#include "tests/kit/power/PowerFixtures.h"
#include "tests/support/MainThreadBus.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

using InterfaceMap = QMap<QString, QVariantMap>;
Q_DECLARE_METATYPE(InterfaceMap)

namespace quorvale {
namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// UPower: the device list and each device's properties.
class PretendUPower final : public QDBusVirtualObject {
 public:
  std::mutex mutex;
  std::map<QString, QVariantMap> devices;  // object path → properties

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    std::lock_guard lock(mutex);
    if (message.member() == QLatin1String("EnumerateDevices")) {
      QList<QDBusObjectPath> paths;
      for (const auto& [path, p] : devices) paths.push_back(QDBusObjectPath(path));
      connection.send(message.createReply(QVariant::fromValue(paths)));
    } else if (message.member() == QLatin1String("GetAll") && devices.contains(message.path())) {
      connection.send(message.createReply(devices[message.path()]));
    } else {
      connection.send(message.createErrorReply(QDBusError::UnknownObject, QStringLiteral("no such device")));
    }
    return true;
  }
};

// BlueZ: the object manager's list of devices and their batteries.
class PretendBlueZ final : public QDBusVirtualObject {
 public:
  std::mutex mutex;
  std::map<QString, InterfaceMap> objects;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    std::lock_guard lock(mutex);
    if (message.member() != QLatin1String("GetManagedObjects")) return false;
    QDBusArgument arg;
    arg.beginMap(QMetaType::fromType<QDBusObjectPath>(), QMetaType::fromType<InterfaceMap>());
    for (const auto& [path, interfaces] : objects) {
      arg.beginMapEntry();
      arg << QDBusObjectPath(path) << interfaces;
      arg.endMapEntry();
    }
    arg.endMap();
    connection.send(message.createReply(QVariant::fromValue(arg)));
    return true;
  }
};

class PretendProfiles final : public QDBusVirtualObject {
 public:
  std::atomic<bool> saver{false};
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QLatin1String("Get")) return false;
    const QString profile = saver ? QStringLiteral("power-saver") : QStringLiteral("balanced");
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(profile))));
    return true;
  }
};

QVariantMap upowerDevice(const QString& model, unsigned type, double percent, const QString& nativePath) {
  return {{"Model", model},          {"Type", QVariant::fromValue(type)},
          {"Percentage", percent},   {"State", QVariant::fromValue(2u)},
          {"PowerSupply", false},    {"IsPresent", true},
          {"NativePath", nativePath}};
}

struct Services {
  test::PrivateDBus bus;
  PretendUPower upower;
  PretendBlueZ bluez;
  PretendProfiles profiles;
  QDBusConnection server{QString()};
  // Each service is a process of its own on a real system, so announcements differ by sender.
  QDBusConnection profilesServer{QString()};
  QDBusConnection client{QString()};

  Services() {
    test::qtApplication();
    qDBusRegisterMetaType<InterfaceMap>();
    if (!bus.ok()) return;
    const QString address = QString::fromStdString(bus.address());
    server = QDBusConnection::connectToBus(address, QStringLiteral("power-services"));
    profilesServer = QDBusConnection::connectToBus(address, QStringLiteral("power-profiles"));
    client = QDBusConnection::connectToBus(address, QStringLiteral("power-client"));
    server.registerService(QStringLiteral("org.freedesktop.UPower"));
    server.registerService(QStringLiteral("org.bluez"));
    profilesServer.registerService(QStringLiteral("net.hadess.PowerProfiles"));
    server.registerVirtualObject(QStringLiteral("/org/freedesktop/UPower"), &upower, QDBusConnection::SubPath);
    server.registerVirtualObject(QStringLiteral("/"), &bluez);
    profilesServer.registerVirtualObject(QStringLiteral("/net/hadess/PowerProfiles"), &profiles);
  }
  ~Services() {
    server.unregisterObject(QStringLiteral("/org/freedesktop/UPower"), QDBusConnection::UnregisterTree);
    server.unregisterObject(QStringLiteral("/"));
    profilesServer.unregisterObject(QStringLiteral("/net/hadess/PowerProfiles"));
    QDBusConnection::disconnectFromBus(QStringLiteral("power-services"));
    QDBusConnection::disconnectFromBus(QStringLiteral("power-profiles"));
    QDBusConnection::disconnectFromBus(QStringLiteral("power-client"));
  }
  void signal(const QString& path, const QString& interface, const QString& member, const QVariantList& args) {
    auto message = QDBusMessage::createSignal(path, interface, member);
    message.setArguments(args);
    (path.startsWith(QLatin1String("/net/hadess")) ? profilesServer : server).send(message);
  }
};

// Runs a blocking read off the main thread while the main loop turns, as the monitor's queue does.
template <class F>
auto offMainThread(F f) {
  auto future = std::async(std::launch::async, std::move(f));
  test::spinUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10);
  return future.get();
}

TEST(PowerServices, AccessoriesFromUPowerAndBlueZ) {
  Services s;
  QUORVALE_REQUIRE(s.bus.ok(), "dbus-daemon");
  {
    std::lock_guard lock(s.upower.mutex);
    s.upower.devices[QStringLiteral("/org/freedesktop/UPower/devices/mouse_hidpp")] =
        upowerDevice(QStringLiteral("MX Master 3"), 5, 64.4, QStringLiteral("hidpp_battery_0"));
    s.upower.devices[QStringLiteral("/org/freedesktop/UPower/devices/headset_dev")] =
        upowerDevice(QStringLiteral("WH-1000XM4"), 17, 70, QStringLiteral("/org/bluez/hci0/dev_11_22_33_44_55_66"));
    s.upower.devices[QStringLiteral("/org/freedesktop/UPower/devices/speaker_dev")] =
        upowerDevice(QStringLiteral("Party Speaker"), 18, 30, QStringLiteral("/org/bluez/hci0/dev_77_88_99_AA_BB_CC"));
    auto own = upowerDevice(QStringLiteral("Laptop battery"), 2, 80, QStringLiteral("BAT0"));
    own["PowerSupply"] = true;
    s.upower.devices[QStringLiteral("/org/freedesktop/UPower/devices/battery_BAT0")] = own;
  }
  {
    std::lock_guard lock(s.bluez.mutex);
    s.bluez.objects[QStringLiteral("/org/bluez/hci0/dev_11_22_33_44_55_66")] =
        InterfaceMap{{QStringLiteral("org.bluez.Device1"), QVariantMap{{"Alias", QStringLiteral("WH-1000XM4")},
                                                                       {"Address", QStringLiteral("11:22:33:44:55:66")},
                                                                       {"Connected", true},
                                                                       {"Icon", QStringLiteral("audio-headphones")}}}};
    s.bluez.objects[QStringLiteral("/org/bluez/hci0/dev_DE_AD_BE_EF_00_01")] = InterfaceMap{
        {QStringLiteral("org.bluez.Device1"), QVariantMap{{"Alias", QStringLiteral("Ergo Keyboard")},
                                                          {"Address", QStringLiteral("de:ad:be:ef:00:01")},
                                                          {"Connected", true},
                                                          {"Icon", QStringLiteral("input-keyboard")}}},
        {QStringLiteral("org.bluez.Battery1"), QVariantMap{{"Percentage", QVariant::fromValue<uchar>(42)}}}};
  }
  LinuxAccessoryBatterySystem system(s.client);
  const auto devices = offMainThread([&] { return AccessoryBatteryReader::read(system); });
  ASSERT_EQ(devices.size(), 3u);
  // The speaker is a Bluetooth entry that neither BlueZ's batteries nor its audio devices vouch for.
  EXPECT_EQ(devices[0].id, "DE:AD:BE:EF:00:01");
  EXPECT_EQ(devices[0].kind, AccessoryBatteryKind::keyboard);
  EXPECT_EQ(devices[0].parts[0].percent, 42);
  EXPECT_EQ(devices[1].name, "MX Master 3");
  EXPECT_EQ(devices[1].kind, AccessoryBatteryKind::mouse);
  EXPECT_EQ(devices[1].parts[0].percent, 64);
  EXPECT_EQ(devices[2].name, "WH-1000XM4");
  EXPECT_EQ(devices[2].kind, AccessoryBatteryKind::headphones);
  EXPECT_EQ(devices[2].parts[0].percent, 70);
}

TEST(PowerServices, MonitorFollowsDeviceAnnouncements) {
  Services s;
  QUORVALE_REQUIRE(s.bus.ok(), "dbus-daemon");
  // The accessories are read on the monitor's worker, never on the main thread.
  test::NoBlockingOnMainThread noWaiting;
  QtMainLoop loop;
  auto source = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity(source, loop);
  AccessoryBatteryMonitor monitor(loop, activity, std::make_shared<LinuxAccessoryBatterySystem>(s.client));
  DemandToken view = monitor.demand();
  ASSERT_TRUE(test::spinUntil([&] { return monitor.hasRead(); }, 10));
  EXPECT_TRUE(monitor.devices().empty());
  {
    std::lock_guard lock(s.upower.mutex);
    s.upower.devices[QStringLiteral("/org/freedesktop/UPower/devices/keyboard_1")] =
        upowerDevice(QStringLiteral("K380"), 6, 55, QStringLiteral("hid-1"));
  }
  s.signal(QStringLiteral("/org/freedesktop/UPower"), QStringLiteral("org.freedesktop.UPower"),
           QStringLiteral("DeviceAdded"),
           {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/UPower/devices/keyboard_1")))});
  ASSERT_TRUE(test::spinUntil([&] { return monitor.devices().size() == 1; }, 10));
  EXPECT_EQ(monitor.devices()[0].parts[0].percent, 55);
  {
    std::lock_guard lock(s.upower.mutex);
    s.upower.devices[QStringLiteral("/org/freedesktop/UPower/devices/keyboard_1")]["Percentage"] = 54.0;
  }
  s.signal(QStringLiteral("/org/freedesktop/UPower/devices/keyboard_1"), kProperties,
           QStringLiteral("PropertiesChanged"),
           {QStringLiteral("org.freedesktop.UPower.Device"), QVariantMap{{"Percentage", 54.0}}, QStringList()});
  ASSERT_TRUE(test::spinUntil([&] { return monitor.devices()[0].parts[0].percent == 54; }, 10));
  view.reset();
  // A read still in flight asks the pretend services, which answer only while this loop turns.
  test::spinFor(0.3);
}

TEST(PowerServices, LowPowerModeAndItsAnnouncements) {
  Services s;
  QUORVALE_REQUIRE(s.bus.ok(), "dbus-daemon");
  test::TempDir dir;
  test::writeFixture(dir.path() / "BAT0/type", "Battery\n");
  test::writeFixture(dir.path() / "BAT0/capacity", "64\n");
  test::writeFixture(dir.path() / "BAT0/status", "Discharging\n");
  auto platform = std::make_shared<LinuxPowerPlatform>(dir.path(), s.client);
  EXPECT_FALSE(offMainThread([&] { return platform->isLowPowerModeEnabled(); }));
  s.profiles.saver = true;
  const auto status = offMainThread([&] { return MacBatteryMonitor::read(*platform); });
  EXPECT_TRUE(status.isLowPowerMode);
  EXPECT_EQ(status.percent, 64);

  int sourceChanges = 0, stateChanges = 0;
  auto sources = platform->observePowerSources([&] { ++sourceChanges; });
  auto state = platform->observePowerState([&] { ++stateChanges; });
  ASSERT_TRUE(sources && state);
  s.signal(QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice"), kProperties,
           QStringLiteral("PropertiesChanged"),
           {QStringLiteral("org.freedesktop.UPower.Device"), QVariantMap{{"Percentage", 63.0}}, QStringList()});
  s.signal(QStringLiteral("/net/hadess/PowerProfiles"), kProperties, QStringLiteral("PropertiesChanged"),
           {QStringLiteral("net.hadess.PowerProfiles"), QVariantMap{{"ActiveProfile", QStringLiteral("balanced")}},
            QStringList()});
  ASSERT_TRUE(test::spinUntil([&] { return sourceChanges == 1 && stateChanges == 1; }, 10))
      << sourceChanges << " " << stateChanges;
  sources.reset();
  s.signal(QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice"), kProperties,
           QStringLiteral("PropertiesChanged"),
           {QStringLiteral("org.freedesktop.UPower.Device"), QVariantMap{{"Percentage", 62.0}}, QStringList()});
  test::spinFor(0.2);
  EXPECT_EQ(sourceChanges, 1);  // the ended subscription hears nothing more

  // Without a bus there is nothing to hear and no low power mode, but the files still read.
  LinuxPowerPlatform offline(dir.path(), QDBusConnection(QString()));
  EXPECT_FALSE(offline.observePowerSources([] {}));
  EXPECT_FALSE(offline.isLowPowerModeEnabled());
  EXPECT_EQ(MacBatteryMonitor::read(offline).percent, 64);
}

// The battery monitor asks for the power mode on the main thread at every announcement: there the
// platform answers the last known mode, asks in the background, and announces a change.
TEST(PowerServices, TheMainThreadNeverWaitsForThePowerMode) {
  Services s;
  QUORVALE_REQUIRE(s.bus.ok(), "dbus-daemon");
  test::TempDir dir;
  test::writeFixture(dir.path() / "BAT0/type", "Battery\n");
  test::writeFixture(dir.path() / "BAT0/capacity", "64\n");
  test::writeFixture(dir.path() / "BAT0/status", "Discharging\n");
  s.profiles.saver = true;
  test::NoBlockingOnMainThread noWaiting;
  auto platform = std::make_shared<LinuxPowerPlatform>(dir.path(), s.client);
  int stateChanges = 0;
  auto state = platform->observePowerState([&] { ++stateChanges; });
  ASSERT_TRUE(state);
  EXPECT_FALSE(platform->isLowPowerModeEnabled());  // nothing known yet
  ASSERT_TRUE(test::spinUntil([&] { return stateChanges == 1; }, 30));
  EXPECT_TRUE(platform->isLowPowerModeEnabled());
  EXPECT_TRUE(MacBatteryMonitor::read(*platform).isLowPowerMode);
  // The same answer again is no change.
  test::spinFor(0.3);
  EXPECT_EQ(stateChanges, 1);
  s.profiles.saver = false;
  EXPECT_TRUE(platform->isLowPowerModeEnabled());
  ASSERT_TRUE(test::spinUntil([&] { return stateChanges == 2; }, 30));
  EXPECT_FALSE(platform->isLowPowerModeEnabled());
  state.reset();

  // Services that take the question and never answer: the loop turns on, and the mode stays off.
  test::PrivateDBus silentBus;
  QUORVALE_REQUIRE(silentBus.ok(), "dbus-daemon");
  test::SilentPeer silent;
  {
    const QString address = QString::fromStdString(silentBus.address());
    QDBusConnection service = QDBusConnection::connectToBus(address, "silent-profiles");
    ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/UPower/PowerProfiles", &silent));
    ASSERT_TRUE(service.registerVirtualObject("/net/hadess/PowerProfiles", &silent));
    ASSERT_TRUE(service.registerService("org.freedesktop.UPower.PowerProfiles"));
    ASSERT_TRUE(service.registerService("net.hadess.PowerProfiles"));
    LinuxPowerPlatform waiting(dir.path(), QDBusConnection::connectToBus(address, "waiting-profiles"));
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(MacBatteryMonitor::read(waiting).isLowPowerMode);
    EXPECT_FALSE(fired);
    ASSERT_TRUE(test::spinUntil([&] { return fired && silent.calls.load() >= 1; }, 30));
    // Both services asked in turn, each left unanswered: still off, nothing announced.
    ASSERT_TRUE(test::spinUntil([&] { return silent.calls.load() == 2; }, 30));
    EXPECT_FALSE(waiting.isLowPowerModeEnabled());
  }
  QDBusConnection::disconnectFromBus("waiting-profiles");
  QDBusConnection::disconnectFromBus("silent-profiles");
}

}  // namespace
}  // namespace quorvale
