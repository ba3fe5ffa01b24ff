#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QVariant>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "QuorvaleKit/devices/ConnectedDevices.h"
#include "QuorvaleKit/foundation/PlatformWords.h"
#include "QuorvaleKit/system/Activity.h"
#include "tests/kit/devices/MockService.h"
#include "tests/kit/devices/WatchToken.h"
#include "tests/support/PretendReads.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Kind = ConnectedDeviceKind;
using Part = ConnectedDevice::Part;
using Level = ConnectedDevice::Level;
using Tone = ConnectedDevice::Tone;
namespace Sources = ConnectedDeviceSources;

Sources::BatteryReading reading(std::string name, Part part, std::int64_t percent, bool bluetooth = true,
                                std::optional<std::string> category = std::nullopt,
                                std::optional<std::int64_t> product = std::nullopt) {
  Sources::BatteryReading r;
  r.name = std::move(name);
  r.part = part;
  r.level = Level::make(percent, false);
  r.category = std::move(category);
  r.appleProductID = product;
  r.isBluetooth = bluetooth;
  return r;
}

TEST(ConnectedDeviceKindTest, ClassifiesByNameCategoryProductAndParts) {
  struct Case {
    std::string name;
    std::optional<std::string> category;
    std::optional<std::int64_t> product;
    bool buds;
    Kind kind;
  };
  for (const Case& c : {
           Case{"Anna's AirPods", std::nullopt, 0x2014, false, Kind::airpodsPro},
           Case{"AirPods Max", std::nullopt, std::nullopt, false, Kind::airpodsMax},
           Case{"AirPods (3rd generation)", std::nullopt, std::nullopt, false, Kind::airpods3},
           Case{"Old Pods", std::nullopt, 0x2002, false, Kind::airpods},
           Case{"Powerbeats Pro", std::nullopt, std::nullopt, false, Kind::powerbeatsPro},
           Case{"Powerbeats", std::nullopt, std::nullopt, false, Kind::powerbeats},
           Case{"Beats Solo", std::nullopt, std::nullopt, false, Kind::beatsHeadphones},
           Case{"Example Buds Pro", std::nullopt, std::nullopt, true, Kind::earbuds},
           Case{"Example Buds Pro", std::nullopt, std::nullopt, false, Kind::earbuds},
           Case{"Magic Keyboard", std::nullopt, std::nullopt, false, Kind::keyboard},
           Case{"MX Anywhere", std::string("mouse"), std::nullopt, false, Kind::mouse},
           Case{"Thing", std::string("speakers"), std::nullopt, false, Kind::speaker},
           Case{"JBL Flip 5", std::nullopt, std::nullopt, false, Kind::speaker},
           Case{"WH-1000XM4", std::string("headset"), std::nullopt, false, Kind::headphones},
       }) {
    EXPECT_EQ(ConnectedDeviceKinds::classify(c.name, c.category, c.product, c.buds), c.kind) << c.name;
  }
  EXPECT_EQ(ConnectedDeviceKinds::classifyPeripheral("Magic Keyboard", std::nullopt), Kind::keyboard);
  EXPECT_EQ(ConnectedDeviceKinds::classifyPeripheral("Wireless Mouse", std::nullopt), Kind::mouse);
  EXPECT_EQ(ConnectedDeviceKinds::classifyPeripheral("Magic Mouse", std::nullopt), Kind::magicMouse);
  EXPECT_EQ(ConnectedDeviceKinds::classifyPeripheral("Pad", std::string("Game")), Kind::gameController);
  EXPECT_EQ(ConnectedDeviceKinds::classifyPeripheral("Pen", std::nullopt), Kind::accessory);
  EXPECT_EQ(ConnectedDeviceKinds::fromRaw("magicMouse"), Kind::magicMouse);
  EXPECT_FALSE(ConnectedDeviceKinds::fromRaw("MagicMouse").has_value());
  EXPECT_EQ(ConnectedDeviceKinds::categoryTitle(Kind::airpodsMax), "Headphones");
  EXPECT_EQ(ConnectedDeviceKinds::categoryTitle(Kind::trackpad), "Touchpad");
  // Every kind's title is a word of this platform, not a Mac's.
  for (auto raw = 0; raw <= int(Kind::accessory); ++raw) {
    const auto title = ConnectedDeviceKinds::categoryTitle(Kind(raw));
    EXPECT_FALSE(title.empty()) << raw;
    EXPECT_FALSE(macWordIn(title)) << title;
  }
  EXPECT_TRUE(ConnectedDeviceKinds::isEarbuds(Kind::studioBuds));
  EXPECT_TRUE(ConnectedDeviceKinds::isPeripheral(Kind::trackpad));
}

TEST(ConnectedDeviceTest, LevelsTonesAndSummary) {
  EXPECT_EQ(Level::make(150, false).percent, 100);
  EXPECT_EQ(Level::make(-3, false).percent, 0);
  EXPECT_EQ(Level::make(20, false).tone(), Tone::low);
  EXPECT_EQ(Level::make(21, false).tone(), Tone::warning);
  EXPECT_EQ(Level::make(39, false).tone(), Tone::warning);
  EXPECT_EQ(Level::make(40, false).tone(), Tone::good);
  EXPECT_EQ(Level::make(5, true).tone(), Tone::good);

  ConnectedDevice buds{"x",
                       "Buds",
                       Kind::earbuds,
                       {{Part::left, Level::make(40, false)},
                        {Part::right, Level::make(35, false)},
                        {Part::chargingCase, Level::make(80, true)}}};
  EXPECT_EQ(buds.summaryLevel(), Level::make(35, false));
  buds.levels[Part::right] = Level::make(40, true);
  EXPECT_EQ(buds.summaryLevel(), Level::make(40, false));  // left on a tie
  ConnectedDevice caseOnly{"y", "Case", Kind::earbuds, {{Part::chargingCase, Level::make(80, false)}}};
  EXPECT_EQ(caseOnly.summaryLevel(), Level::make(80, false));
  EXPECT_FALSE((ConnectedDevice{"z", "None", Kind::mouse, {}}).summaryLevel().has_value());
  EXPECT_EQ(buds.orderedLevels().front().first, Part::left);
  EXPECT_EQ(buds.orderedLevels().back().first, Part::chargingCase);
  EXPECT_EQ(ConnectedDevice::shortLabel(Part::chargingCase), "Case");
  EXPECT_FALSE(ConnectedDevice::shortLabel(Part::main).has_value());
  EXPECT_FALSE(ConnectedDevice::partFromRaw(4).has_value());
  EXPECT_FALSE(buds.symbolName(Part::left).has_value());
}

TEST(ConnectedDeviceSourcesTest, Addresses) {
  EXPECT_EQ(Sources::normalizedAddress("aa-bb-cc-dd-ee-ff"), "AA:BB:CC:DD:EE:FF");
  EXPECT_EQ(Sources::normalizedAddress("aa:bb:cc:dd:ee:ff:00"), "AA:BB:CC:DD:EE:FF");
  EXPECT_FALSE(Sources::normalizedAddress("aabbccddeeff").has_value());
  EXPECT_FALSE(Sources::normalizedAddress("AA:BB:CC:DD:EE").has_value());
  EXPECT_FALSE(Sources::normalizedAddress("AA:BB:CC:DD:EE:GG").has_value());
}

TEST(ConnectedDeviceSourcesTest, MergesRoutesPeripheralsAndBatteries) {
  const std::vector<Sources::AudioRoute> routes{
      {"Example Buds", "AA:BB:CC:DD:EE:01"}, {"Speaker Two", std::nullopt}, {"Speaker Two", std::nullopt}};
  const std::vector<Sources::Peripheral> peripherals{
      {"AA:BB:CC:DD:EE:02", "Keyboard 10", 55, std::nullopt},
      {"AA:BB:CC:DD:EE:01", "Same Address", 10, std::nullopt},  // already listed by its address
      {"AA:BB:CC:DD:EE:03", "example buds", 10, std::nullopt},  // already listed by its name
      {"AA:BB:CC:DD:EE:04", "Trackball", std::nullopt, std::string("mouse")}};
  const std::vector<Sources::BatteryReading> batteries{
      reading("Example Buds", Part::left, 60),
      reading("example buds", Part::right, 50),
      reading("Example Buds", Part::left, 10),  // a later reading of a part is ignored
      reading("Keyboard 10", Part::main, 80, true, std::string("keyboard")),
      reading("USB Receiver Mouse", Part::main, 30, false, std::string("mouse")),
      reading("Lonely Bluetooth", Part::main, 30, true)};
  const auto devices = Sources::merge(routes, peripherals, batteries);
  ASSERT_EQ(devices.size(), 5u);
  std::vector<std::string> names;
  for (const auto& d : devices) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Example Buds", "Keyboard 10", "Speaker Two", "Trackball",
                                             "USB Receiver Mouse"}));
  EXPECT_EQ(devices[0].id, "AA:BB:CC:DD:EE:01");
  EXPECT_EQ(devices[0].kind, Kind::earbuds);
  EXPECT_EQ(devices[0].levels,
            (std::map<Part, Level>{{Part::left, Level::make(60, false)}, {Part::right, Level::make(50, false)}}));
  // The battery reading wins over the peripheral's own level.
  EXPECT_EQ(devices[1].levels, (std::map<Part, Level>{{Part::main, Level::make(80, false)}}));
  EXPECT_EQ(devices[1].kind, Kind::keyboard);
  EXPECT_EQ(devices[2].id, "name:speaker two");
  EXPECT_EQ(devices[2].kind, Kind::speaker);
  EXPECT_EQ(devices[3].kind, Kind::mouse);
  EXPECT_TRUE(devices[3].levels.empty());
  EXPECT_EQ(devices[4].id, "name:usb receiver mouse");
  EXPECT_EQ(devices[4].kind, Kind::mouse);
}

// The readers against a fake power daemon and a fake Bluetooth daemon on a private bus.
class ConnectedDeviceBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApplication();
    QUORVALE_REQUIRE(bus_.ok(), "dbus-daemon");
    QUORVALE_REQUIRE(test::haveDbusMock(), "python3-dbusmock");
    const auto fakes = test::sourceDir() / "tests/kit/devices/fakes";
    upower_ = std::make_unique<test::MockService>(bus_, (fakes / "upower_accessories.py").string(), R"({"devices": [
      {"name": "battery_BAT0", "Type": 2, "PowerSupply": true, "Percentage": 90, "Model": "Internal", "IsPresent": true},
      {"name": "line_power_AC", "Type": 1, "PowerSupply": true, "Model": "AC"},
      {"name": "mouse_hidpp", "Type": 5, "PowerSupply": false, "Percentage": 55.4, "State": 2, "IsPresent": true,
       "Model": " MX Master 3 ", "NativePath": "hidpp_battery_0"},
      {"name": "keyboard_bt", "Type": 6, "PowerSupply": false, "Percentage": 20, "State": 1, "IsPresent": true,
       "Model": "Keys", "NativePath": "hid-aa:bb:cc:dd:ee:10-battery"},
      {"name": "gone", "Type": 5, "PowerSupply": false, "Percentage": 20, "IsPresent": false, "Model": "Gone"},
      {"name": "headset", "Type": 17, "PowerSupply": false, "Percentage": 70, "IsPresent": true,
       "Model": "Studio Headset", "NativePath": "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_20"}]})",
                                                  QStringLiteral("org.freedesktop.UPower"));
    bluez_ = std::make_unique<test::MockService>(bus_, (fakes / "bluez_devices.py").string(), R"({"devices": [
      {"path": "dev_AA_BB_CC_DD_EE_20", "Address": "AA:BB:CC:DD:EE:20", "Alias": "Studio Headset",
       "Icon": "audio-headset", "UUIDs": ["0000110b-0000-1000-8000-00805f9b34fb"], "Battery": 70},
      {"path": "dev_AA_BB_CC_DD_EE_10", "Address": "aa:bb:cc:dd:ee:10", "Alias": "Keys", "Icon": "input-keyboard",
       "Battery": 21},
      {"path": "dev_AA_BB_CC_DD_EE_30", "Address": "AA:BB:CC:DD:EE:30", "Alias": "Far Away", "Connected": false},
      {"path": "dev_AA_BB_CC_DD_EE_40", "Address": "AA:BB:CC:DD:EE:40", "Alias": "Pen", "Icon": "input-tablet"}]})",
                                                 QStringLiteral("org.bluez"));
    ASSERT_TRUE(upower_->ok());
    ASSERT_TRUE(bluez_->ok());
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), QStringLiteral("devices-client")));
  }
  void TearDown() override {
    connection_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("devices-client"));
  }

  test::PrivateDBus bus_;
  std::unique_ptr<test::MockService> upower_;
  std::unique_ptr<test::MockService> bluez_;
  std::unique_ptr<QDBusConnection> connection_;
};

TEST_F(ConnectedDeviceBusTest, PowerDaemonAccessoriesOnly) {
  const auto batteries = Sources::readBatteries(*connection_);
  ASSERT_EQ(batteries.size(), 3u);  // in the daemon's order, without the computer's own supplies
  EXPECT_EQ(batteries[0].name, "MX Master 3");
  EXPECT_EQ(batteries[0].level, Level::make(55, false));
  EXPECT_FALSE(batteries[0].isBluetooth);  // a USB receiver's battery
  EXPECT_EQ(batteries[0].category, "mouse");
  EXPECT_EQ(batteries[1].name, "Keys");
  EXPECT_EQ(batteries[1].level, Level::make(20, true));
  EXPECT_TRUE(batteries[1].isBluetooth);
  EXPECT_EQ(batteries[1].category, "keyboard");
  EXPECT_EQ(batteries[2].name, "Studio Headset");
  EXPECT_TRUE(batteries[2].isBluetooth);
  EXPECT_EQ(batteries[2].category, "headset");
}

TEST_F(ConnectedDeviceBusTest, BluetoothRoutesAndPeripheralsThenTheMerge) {
  const auto bluetooth = Sources::readBluetooth(*connection_);
  EXPECT_EQ(bluetooth.routes, (std::vector<Sources::AudioRoute>{{"Studio Headset", "AA:BB:CC:DD:EE:20"}}));
  ASSERT_EQ(bluetooth.peripherals.size(), 2u);
  EXPECT_EQ(bluetooth.peripherals[0], (Sources::Peripheral{"AA:BB:CC:DD:EE:10", "Keys", 21, std::string("keyboard")}));
  EXPECT_EQ(bluetooth.peripherals[1].name, "Pen");

  const auto devices = Sources::merge(bluetooth.routes, bluetooth.peripherals, Sources::readBatteries(*connection_));
  std::vector<std::string> names;
  for (const auto& d : devices) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Keys", "MX Master 3", "Pen", "Studio Headset"}));
  EXPECT_EQ(devices[0].kind, Kind::keyboard);
  EXPECT_EQ(devices[0].summaryLevel(), Level::make(20, true));
  EXPECT_EQ(devices[3].kind, Kind::headphones);
  EXPECT_EQ(devices[3].summaryLevel(), Level::make(70, false));
}

TEST_F(ConnectedDeviceBusTest, TheMonitorFollowsTheDaemonsChangeSignals) {
  QtMainLoop loop;
  QuorvaleActivity activity(std::make_shared<ReportedActivitySource>(), loop);
  ConnectedDevicesMonitor monitor(loop, activity, ConnectedDevicesMonitor::busServices(*connection_));
  DemandToken view = monitor.demand();
  auto levelOf = [&](const std::string& name) -> std::optional<std::int64_t> {
    for (const auto& d : monitor.devices()) {
      if (d.name == name && d.summaryLevel()) return d.summaryLevel()->percent;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(test::spinUntil([&] { return levelOf("MX Master 3") == 55; }, 10));
  EXPECT_EQ(monitor.devices().size(), 4u);
  // Let the second look that new devices bring pass, so that only a change signal can cause a read.
  test::spinFor(ConnectedDevicesMonitor::kNewDeviceRecheck + 0.5);
  ASSERT_TRUE(test::updateMockProperties(*connection_, QStringLiteral("org.freedesktop.UPower"),
                                         QStringLiteral("/org/freedesktop/UPower/devices/mouse_hidpp"),
                                         QStringLiteral("org.freedesktop.UPower.Device"),
                                         {{QStringLiteral("Percentage"), 12.0}}));
  EXPECT_TRUE(test::spinUntil([&] { return levelOf("MX Master 3") == 12; }, 1.5));
  ASSERT_TRUE(test::updateMockProperties(*connection_, QStringLiteral("org.bluez"),
                                         QStringLiteral("/org/bluez/hci0/dev_AA_BB_CC_DD_EE_40"),
                                         QStringLiteral("org.bluez.Device1"), {{QStringLiteral("Connected"), false}}));
  EXPECT_TRUE(test::spinUntil([&] { return monitor.devices().size() == 3u; }, 1.5));
  view.reset();
}

TEST(ConnectedDeviceBusAbsentTest, NoDaemonsGiveNothing) {
  test::qtApplication();
  test::PrivateDBus bus;
  QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
  auto connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("empty"));
  EXPECT_TRUE(Sources::readBatteries(connection).empty());
  EXPECT_TRUE(Sources::readBluetooth(connection).routes.empty());
  QDBusConnection::disconnectFromBus(QStringLiteral("empty"));
}

// The monitor with a hand-moved clock; reads run on its worker and can be held there.
class ConnectedDevicesMonitorTest : public ::testing::Test {
 protected:
  ConnectedDevicesMonitorTest() : activity_(source_, loop_) {}
  ConnectedDevicesMonitor::Services services() {
    ConnectedDevicesMonitor::Services s;
    s.read = [this] {
      std::unique_lock lock(mutex_);
      ++reads_;
      opened_.wait(lock, [this] { return !held_; });
      return list_;
    };
    s.watch = [this](std::function<void()> changed) { return test::watchToken(changed_, std::move(changed)); };
    return s;
  }
  void hold(bool held) {
    {
      std::lock_guard lock(mutex_);
      held_ = held;
    }
    opened_.notify_all();
  }
  void set(std::vector<ConnectedDevice> list) {
    std::lock_guard lock(mutex_);
    list_ = std::move(list);
  }
  int reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  // Runs posted results until the condition holds or a generous limit passes.
  bool until(const std::function<bool()>& condition) { return test::runPostedUntil(loop_, condition); }
  // Lets a read that should not happen come back.
  void quiet() { test::runPostedBriefly(loop_); }
  static ConnectedDevice device(std::string id, std::string name) {
    return ConnectedDevice{std::move(id), std::move(name), Kind::mouse, {}};
  }

  test::ManualMainLoop loop_;
  std::shared_ptr<ReportedActivitySource> source_ = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity_;
  std::function<void()> changed_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool held_ = false;
  std::vector<ConnectedDevice> list_{device("A", "Alpha")};
  int reads_ = 0;
};

TEST_F(ConnectedDevicesMonitorTest, ReadsAtOnceThenOnceForABurstOfChanges) {
  ConnectedDevicesMonitor monitor(loop_, activity_, services());
  DemandToken a = monitor.demand();
  DemandToken b = monitor.demand();
  ASSERT_TRUE(until([&] { return monitor.readsLanded() == 1; }));
  EXPECT_EQ(reads(), 1);
  EXPECT_TRUE(monitor.hasRead());
  EXPECT_EQ(monitor.devices(), (std::vector<ConnectedDevice>{device("A", "Alpha")}));
  // The first list had only new ids: one more look 2.25 s later.
  loop_.advance(2.2);
  quiet();
  EXPECT_EQ(reads(), 1);
  loop_.advance(0.1);
  ASSERT_TRUE(until([&] { return monitor.readsLanded() == 2; }));
  loop_.advance(10);
  quiet();
  EXPECT_EQ(reads(), 2);

  for (int i = 0; i < 10; ++i) {
    changed_();
    loop_.advance(0.02);
  }
  quiet();
  EXPECT_EQ(reads(), 2);
  loop_.advance(0.25);
  ASSERT_TRUE(until([&] { return monitor.readsLanded() == 3; }));
  quiet();
  EXPECT_EQ(reads(), 3);

  a.reset();
  loop_.runPending();
  EXPECT_TRUE(monitor.isWatching());
  b.reset();
  loop_.runPending();
  EXPECT_FALSE(monitor.isWatching());
  EXPECT_FALSE(changed_);
  EXPECT_EQ(monitor.devices(), (std::vector<ConnectedDevice>{device("A", "Alpha")}));  // the last list stays
}

TEST_F(ConnectedDevicesMonitorTest, AReadInFlightWhenStoppedIsDropped) {
  ConnectedDevicesMonitor monitor(loop_, activity_, services());
  hold(true);
  DemandToken view = monitor.demand();
  ASSERT_TRUE(until([&] { return reads() == 1; }));
  view.reset();
  loop_.runPending();
  hold(false);
  quiet();
  EXPECT_EQ(reads(), 1);
  EXPECT_FALSE(monitor.hasRead());
  EXPECT_TRUE(monitor.devices().empty());
}

TEST_F(ConnectedDevicesMonitorTest, PausesStopReadsAndTheWakeCatchesUp) {
  ConnectedDevicesMonitor monitor(loop_, activity_, services());
  DemandToken view = monitor.demand();
  ASSERT_TRUE(until([&] { return monitor.readsLanded() == 1; }));
  loop_.advance(3);
  ASSERT_TRUE(until([&] { return monitor.readsLanded() == 2; }));
  const int before = reads();
  activity_.pause(ActivityPause::asleep);
  changed_();
  loop_.advance(ConnectedDevicesMonitor::kSafetyInterval + ConnectedDevicesMonitor::kSafetyTolerance);
  quiet();
  EXPECT_EQ(reads(), before);
  // The change announced while asleep is read once on waking.
  activity_.resume(ActivityPause::asleep);
  ASSERT_TRUE(until([&] { return monitor.readsLanded() == 3; }));
  loop_.advance(1);
  quiet();
  EXPECT_EQ(reads(), before + 1);
}

TEST_F(ConnectedDevicesMonitorTest, KnownIdsDoNotLookAgainAndDemoRoundTrips) {
  ConnectedDevicesMonitor monitor(loop_, activity_, services());
  DemandToken view = monitor.demand();
  ASSERT_TRUE(until([&] { return monitor.readsLanded() == 1; }));
  loop_.advance(3);
  ASSERT_TRUE(until([&] { return monitor.readsLanded() == 2; }));
  const int before = reads();
  set({device("A", "Alpha renamed")});  // same id: no extra look
  changed_();
  loop_.advance(0.3);
  ASSERT_TRUE(until([&] { return monitor.readsLanded() == 3; }));
  EXPECT_EQ(reads(), before + 1);
  EXPECT_EQ(monitor.devices().front().name, "Alpha renamed");
  loop_.advance(5);
  quiet();
  EXPECT_EQ(reads(), before + 1);

  const std::vector<ConnectedDevice> demo{device("D", "Demo")};
  monitor.setDemo(demo);
  EXPECT_FALSE(monitor.isWatching());
  EXPECT_EQ(monitor.devices(), demo);
  EXPECT_TRUE(monitor.hasRead());
  monitor.setDemo(std::nullopt);
  EXPECT_TRUE(monitor.devices().empty());
  EXPECT_FALSE(monitor.hasRead());
  EXPECT_TRUE(monitor.isWatching());
  ASSERT_TRUE(until([&] { return monitor.hasRead(); }));
  EXPECT_EQ(reads(), before + 2);
  EXPECT_EQ(monitor.devices(), (std::vector<ConnectedDevice>{device("A", "Alpha renamed")}));
}

}  // namespace
}  // namespace quorvale
