#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "QuorvaleKit/power/MacBattery.h"
#include "QuorvaleKit/power/linux/LinuxPowerPlatform.h"
#include "QuorvaleKit/system/Activity.h"
#include "tests/kit/power/PowerFixtures.h"
#include "tests/support/PretendReads.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Tone = MacBatteryStatus::Tone;

MacBatteryStatus onBattery(int percent) {
  MacBatteryStatus s;
  s.hasBattery = true;
  s.percent = percent;
  return s;
}

TEST(MacBatteryStatus, SymbolsByCharge) {
  const std::vector<std::pair<int, std::string>> cases{
      {88, "battery.100percent"}, {87, "battery.75percent"}, {63, "battery.75percent"}, {62, "battery.50percent"},
      {38, "battery.50percent"},  {37, "battery.25percent"}, {13, "battery.25percent"}, {12, "battery.0percent"},
  };
  for (const auto& [percent, symbol] : cases) EXPECT_EQ(onBattery(percent).symbol(), symbol) << percent;
  EXPECT_EQ(MacBatteryStatus(true, 150, false, false, false, {}, {}, false, false, {}).percent, 100);
  EXPECT_EQ(MacBatteryStatus(true, -5, false, false, false, {}, {}, false, false, {}).percent, 0);
}

TEST(MacBatteryStatus, ToneAndStateText) {
  auto low = onBattery(20);
  EXPECT_EQ(low.tone(), Tone::low);
  EXPECT_EQ(low.stateText(), "Low battery");
  auto fine = onBattery(21);
  EXPECT_EQ(fine.tone(), Tone::battery);
  EXPECT_EQ(fine.stateText(), "On battery");
  auto plugged = onBattery(20);
  plugged.isPluggedIn = true;
  EXPECT_EQ(plugged.tone(), Tone::power);
  EXPECT_EQ(plugged.stateText(), "Not charging");
  auto saver = onBattery(50);
  saver.isLowPowerMode = true;
  EXPECT_EQ(saver.tone(), Tone::lowPower);
  EXPECT_EQ(saver.stateText(), "Low Power Mode");
  saver.isCharging = true;
  saver.isPluggedIn = true;
  EXPECT_EQ(saver.tone(), Tone::lowPower);
  EXPECT_EQ(saver.stateText(), "Charging");
  EXPECT_EQ(saver.summary(), "Battery 50%, Charging");
}

TEST(MacBatteryStatus, HoldingChargedAndEstimatingTexts) {
  auto holding = onBattery(80);
  holding.isPluggedIn = true;
  EXPECT_TRUE(holding.isHolding());
  EXPECT_EQ(holding.symbol(), "powerplug.fill");
  EXPECT_EQ(holding.timeText("en_US"), "Not charging");
  EXPECT_EQ(holding.detailText("en_US"), "Holding at 80%");
  EXPECT_EQ(holding.minutesRemaining(), std::nullopt);

  auto full = onBattery(100);
  full.isPluggedIn = true;
  full.isFullyCharged = true;
  EXPECT_EQ(full.stateText(), "Charged");
  EXPECT_EQ(full.timeText("en_US"), "Charged");
  EXPECT_EQ(full.detailText("en_US"), std::nullopt);
  full.isCharging = true;
  EXPECT_EQ(full.symbol(), "battery.100percent.bolt");
  EXPECT_EQ(full.stateText(), "Charged");

  auto charging = onBattery(40);
  charging.isPluggedIn = true;
  charging.isCharging = true;
  EXPECT_EQ(charging.timeText("en_US"), "Calculating\u2026");
  EXPECT_EQ(charging.detailText("en_US"), "Working out time to full\u2026");
  auto draining = onBattery(40);
  EXPECT_EQ(draining.timeText("en_US"), "Calculating\u2026");
  EXPECT_EQ(draining.detailText("en_US"), "Working out time left\u2026");

  MacBatteryStatus none;
  EXPECT_EQ(none.symbol(), "powerplug.fill");
  EXPECT_EQ(none.stateText(), "Power adapter");
  EXPECT_EQ(none.summary(), "On power adapter");
  EXPECT_EQ(none.timeText("en_US"), "");
  EXPECT_EQ(none.detailText("en_US"), std::nullopt);
  EXPECT_EQ(none.minutesRemaining(), std::nullopt);
}

TEST(MacBatteryStatus, DurationTexts) {
  auto charging = onBattery(40);
  charging.isPluggedIn = true;
  charging.isCharging = true;
  charging.minutesToFull = 65;
  EXPECT_EQ(charging.minutesRemaining(), 65);
  EXPECT_EQ(charging.timeText("en_US"), "Full in 1:05");
  EXPECT_EQ(charging.detailText("en_US"), "Full in 1 hr, 5 min");
  auto draining = onBattery(40);
  draining.minutesToEmpty = 45;
  EXPECT_EQ(draining.timeText("en_US"), "0:45 left");
  EXPECT_EQ(draining.detailText("en_US"), "45 min left");
  draining.minutesToEmpty = 120;
  EXPECT_EQ(draining.detailText("en_US"), "2 hr left");
  EXPECT_EQ(MacBatteryStatus::clockText(-5, "en_US"), "0:00");
  // The wording follows the locale.
  EXPECT_NE(draining.detailText("de_DE"), draining.detailText("en_US"));
}

constexpr auto adapter = PowerSupply::adapter;
constexpr auto batteryPower = PowerSupply::battery;

PowerSource battery(std::int64_t current, std::optional<std::int64_t> max = 100) {
  PowerSource d;
  d.currentCapacity = current;
  d.maxCapacity = max;
  return d;
}

PowerSourcesSnapshot snapshotOf(PowerSource d, std::optional<PowerSupply> providing = adapter) {
  return {providing, {std::optional(std::move(d))}, std::nullopt};
}

TEST(MacBatteryRead, Percentages) {
  const std::vector<std::tuple<std::int64_t, std::optional<std::int64_t>, int>> cases{
      {4550, 4600, 99}, {50, 100, 50}, {7, 0, 0}, {57, std::nullopt, 57}, {200, 100, 100}, {-5, 100, 0}};
  for (const auto& [current, max, percent] : cases) {
    EXPECT_EQ(MacBatteryMonitor::read(snapshotOf(battery(current, max)), false).percent, percent) << current;
  }
}

TEST(MacBatteryRead, AdapterBatteryAndFullPaths) {
  auto d = battery(80);
  d.state = adapter;
  d.isCharging = false;
  auto s = MacBatteryMonitor::read(snapshotOf(d), false);
  EXPECT_TRUE(s.isPluggedIn);
  EXPECT_FALSE(s.isFullyCharged);
  EXPECT_EQ(s.minutesToFull, std::nullopt);
  EXPECT_FALSE(s.isEstimating);

  EXPECT_TRUE(MacBatteryMonitor::read(snapshotOf([&] {
                                        auto f = d;
                                        f.currentCapacity = 100;
                                        return f;
                                      }()),
                                      false)
                  .isFullyCharged);
  auto charged = battery(96);
  charged.state = adapter;
  charged.isCharged = true;
  EXPECT_TRUE(MacBatteryMonitor::read(snapshotOf(charged), false).isFullyCharged);

  auto atFull = battery(100);
  atFull.isCharging = true;
  atFull.minutesToFull = 30;
  const auto full = MacBatteryMonitor::read(snapshotOf(atFull), false);
  EXPECT_TRUE(full.isFullyCharged);
  EXPECT_EQ(full.minutesToFull, std::nullopt);

  for (const auto& [t, minutes, estimating] : std::vector<std::tuple<std::int64_t, std::optional<int>, bool>>{
           {-1, std::nullopt, true}, {0, std::nullopt, false}, {45, 45, false}}) {
    auto c = battery(50);
    c.isCharging = true;
    c.minutesToFull = t;
    const auto r = MacBatteryMonitor::read(snapshotOf(c), false);
    EXPECT_EQ(r.minutesToFull, minutes) << t;
    EXPECT_EQ(r.isEstimating, estimating) << t;
  }

  for (bool isCharged : {true, false}) {
    auto b = battery(50);
    b.state = batteryPower;
    b.minutesToEmpty = -1;
    b.isCharged = isCharged;
    const auto r = MacBatteryMonitor::read(PowerSourcesSnapshot{batteryPower, {b}, 96}, false);
    EXPECT_FALSE(r.isPluggedIn);
    EXPECT_EQ(r.minutesToEmpty, std::nullopt);
    EXPECT_TRUE(r.isEstimating);
    EXPECT_EQ(r.adapterWatts, std::nullopt);  // never read on battery
  }
}

TEST(MacBatteryRead, AdapterAndMissingFacts) {
  auto d = battery(60);  // no state: the providing type decides
  for (const auto& [watts, expected] : std::vector<std::pair<std::optional<std::int64_t>, std::optional<int>>>{
           {96, 96}, {0, std::nullopt}, {std::nullopt, std::nullopt}}) {
    const PowerSourcesSnapshot snap{adapter, {d}, watts};
    const auto r = MacBatteryMonitor::read(snap, true);
    EXPECT_TRUE(r.isPluggedIn);
    EXPECT_TRUE(r.isLowPowerMode);
    EXPECT_EQ(r.adapterWatts, expected);
  }
  const auto noSnapshot = MacBatteryMonitor::read(std::nullopt, false);
  EXPECT_FALSE(noSnapshot.hasBattery);
  EXPECT_TRUE(noSnapshot.isPluggedIn);
  auto absent = battery(60);
  absent.isPresent = false;
  const auto desktop = MacBatteryMonitor::read(PowerSourcesSnapshot{batteryPower, {absent, std::nullopt}, {}}, false);
  EXPECT_FALSE(desktop.hasBattery);
  EXPECT_FALSE(desktop.isPluggedIn);
  EXPECT_TRUE(MacBatteryMonitor::read(PowerSourcesSnapshot{std::nullopt, {}, {}}, false).isPluggedIn);
}

TEST(LinuxPowerPlatform, ReadsPowerSupplyTrees) {
  test::TempDir dir;
  const auto ps = dir.path() / "power_supply";
  EXPECT_EQ(LinuxPowerPlatform::snapshot(ps).has_value(), false);
  test::writeFixture(ps / "AC/type", "Mains\n");
  test::writeFixture(ps / "AC/online", "0\n");
  test::writeFixture(ps / "BAT0/type", "Battery\n");
  test::writeFixture(ps / "BAT0/present", "1\n");
  test::writeFixture(ps / "BAT0/status", "Discharging\n");
  test::writeFixture(ps / "BAT0/capacity", "57\n");
  test::writeFixture(ps / "BAT0/energy_now", "30000000\n");
  test::writeFixture(ps / "BAT0/energy_full", "50000000\n");
  test::writeFixture(ps / "BAT0/power_now", "12000000\n");
  test::writeFixture(ps / "hidpp_battery_0/type", "Battery\n");
  test::writeFixture(ps / "hidpp_battery_0/scope", "Device\n");
  test::writeFixture(ps / "hidpp_battery_0/capacity", "5\n");
  auto status = MacBatteryMonitor::read(LinuxPowerPlatform::snapshot(ps), false);
  EXPECT_TRUE(status.hasBattery);
  EXPECT_EQ(status.percent, 57);  // the computer's battery, not the mouse's
  EXPECT_FALSE(status.isPluggedIn);
  EXPECT_EQ(status.minutesToEmpty, 150);  // 30 Wh at 12 W
  EXPECT_EQ(status.timeText("en_US"), "2:30 left");

  test::writeFixture(ps / "AC/online", "1\n");
  test::writeFixture(ps / "BAT0/status", "Charging\n");
  test::writeFixture(ps / "BAT0/power_now", "10000000\n");
  status = MacBatteryMonitor::read(LinuxPowerPlatform::snapshot(ps), false);
  EXPECT_TRUE(status.isPluggedIn);
  EXPECT_TRUE(status.isCharging);
  EXPECT_EQ(status.minutesToFull, 120);  // 20 Wh missing at 10 W

  test::writeFixture(ps / "BAT0/power_now", "0\n");
  status = MacBatteryMonitor::read(LinuxPowerPlatform::snapshot(ps), false);
  EXPECT_EQ(status.minutesToFull, std::nullopt);
  EXPECT_TRUE(status.isEstimating);

  test::writeFixture(ps / "BAT0/status", "Full\n");
  test::writeFixture(ps / "BAT0/capacity", "96\n");
  test::writeFixture(ps / "AC/voltage_max", "20000000\n");
  test::writeFixture(ps / "AC/current_max", "3250000\n");
  status = MacBatteryMonitor::read(LinuxPowerPlatform::snapshot(ps), false);
  EXPECT_TRUE(status.isFullyCharged);
  EXPECT_EQ(status.adapterWatts, 65);

  test::writeFixture(ps / "BAT0/present", "0\n");
  status = MacBatteryMonitor::read(LinuxPowerPlatform::snapshot(ps), false);
  EXPECT_FALSE(status.hasBattery);
  EXPECT_TRUE(status.isPluggedIn);
}

TEST(LinuxPowerPlatform, CombinesTheComputersBatteries) {
  test::TempDir dir;
  const auto ps = dir.path() / "power_supply";
  test::writeFixture(ps / "AC/type", "Mains\n");
  test::writeFixture(ps / "AC/online", "0\n");
  // The first battery drains while the second waits its turn; the second counts charge at its voltage.
  test::writeFixture(ps / "BAT0/type", "Battery\n");
  test::writeFixture(ps / "BAT0/present", "1\n");
  test::writeFixture(ps / "BAT0/status", "Discharging\n");
  test::writeFixture(ps / "BAT0/capacity", "50\n");
  test::writeFixture(ps / "BAT0/energy_now", "20000000\n");
  test::writeFixture(ps / "BAT0/energy_full", "40000000\n");
  test::writeFixture(ps / "BAT0/power_now", "10000000\n");
  test::writeFixture(ps / "BAT0/time_to_empty_now", "7200\n");
  test::writeFixture(ps / "BAT1/type", "Battery\n");
  test::writeFixture(ps / "BAT1/present", "1\n");
  test::writeFixture(ps / "BAT1/status", "Unknown\n");
  test::writeFixture(ps / "BAT1/capacity", "80\n");
  test::writeFixture(ps / "BAT1/charge_now", "4000000\n");
  test::writeFixture(ps / "BAT1/charge_full", "5000000\n");
  test::writeFixture(ps / "BAT1/current_now", "0\n");
  test::writeFixture(ps / "BAT1/voltage_min_design", "8000000\n");

  const auto snap = LinuxPowerPlatform::snapshot(ps);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->sources.size(), 1u);
  auto status = MacBatteryMonitor::read(snap, false);
  EXPECT_TRUE(status.hasBattery);
  EXPECT_FALSE(status.isPluggedIn);
  EXPECT_EQ(status.percent, 65);          // 52 Wh of 80
  EXPECT_EQ(status.minutesToEmpty, 312);  // 52 Wh at 10 W, not the first battery's own two hours

  test::writeFixture(ps / "AC/online", "1\n");
  test::writeFixture(ps / "BAT0/status", "Charging\n");
  test::writeFixture(ps / "BAT0/power_now", "20000000\n");
  test::writeFixture(ps / "BAT1/status", "Not charging\n");
  status = MacBatteryMonitor::read(LinuxPowerPlatform::snapshot(ps), false);
  EXPECT_TRUE(status.isPluggedIn);
  EXPECT_TRUE(status.isCharging);
  EXPECT_EQ(status.minutesToFull, 84);  // 28 Wh missing across both at 20 W

  // Both batteries are needed for "charged".
  test::writeFixture(ps / "BAT0/status", "Full\n");
  test::writeFixture(ps / "BAT0/capacity", "100\n");
  status = MacBatteryMonitor::read(LinuxPowerPlatform::snapshot(ps), false);
  EXPECT_FALSE(status.isCharging);
  EXPECT_FALSE(status.isFullyCharged);
  EXPECT_EQ(status.percent, 90);
  test::writeFixture(ps / "BAT1/status", "Full\n");
  test::writeFixture(ps / "BAT1/capacity", "100\n");
  status = MacBatteryMonitor::read(LinuxPowerPlatform::snapshot(ps), false);
  EXPECT_TRUE(status.isFullyCharged);

  // A bay left empty leaves the other battery alone in the picture.
  test::writeFixture(ps / "BAT1/present", "0\n");
  test::writeFixture(ps / "BAT1/status", "Unknown\n");
  test::writeFixture(ps / "AC/online", "0\n");
  test::writeFixture(ps / "BAT0/status", "Discharging\n");
  test::writeFixture(ps / "BAT0/capacity", "50\n");
  test::writeFixture(ps / "BAT0/power_now", "10000000\n");
  status = MacBatteryMonitor::read(LinuxPowerPlatform::snapshot(ps), false);
  EXPECT_EQ(status.percent, 50);
  EXPECT_EQ(status.minutesToEmpty, 120);
}

// Facts set by the test, with announcements sent by hand.
class PretendPower final : public MacPowerPlatform {
 public:
  std::optional<PowerSourcesSnapshot> snapshot;
  bool lowPower = false;
  int reads = 0;
  bool announces = true;
  ObserverList<> sources;
  ObserverList<> state;
  std::optional<PowerSourcesSnapshot> powerSources() override {
    ++reads;
    return snapshot;
  }
  bool isLowPowerModeEnabled() override { return lowPower; }
  std::optional<Subscription> observePowerSources(std::function<void()> changed) override {
    if (!announces) return std::nullopt;
    return sources.add(std::move(changed));
  }
  std::optional<Subscription> observePowerState(std::function<void()> changed) override {
    return state.add(std::move(changed));
  }
};

// The monitor on a hand-run loop; reads run on its worker.
struct BatteryRig {
  test::ManualMainLoop loop;
  std::shared_ptr<ReportedActivitySource> source = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity{source, loop};

  // Runs posted results until the condition holds or a generous limit passes.
  bool until(const std::function<bool()>& condition) { return test::runPostedUntil(loop, condition); }
};

TEST(MacBatteryMonitor, FollowsAnnouncementsWhileDemanded) {
  BatteryRig r;
  auto power = std::make_shared<PretendPower>();
  power->snapshot = snapshotOf(battery(40), batteryPower);
  MacBatteryMonitor monitor(r.loop, r.activity, power);
  EXPECT_EQ(monitor.status().percent, 40);
  EXPECT_FALSE(monitor.isRunning());
  int published = 0;
  auto sub = monitor.observe([&] { ++published; });

  power->snapshot = snapshotOf(battery(41), batteryPower);
  power->sources.notify();  // nobody listens yet
  r.loop.runPending();
  EXPECT_EQ(monitor.status().percent, 40);

  DemandToken a = monitor.demand();
  DemandToken b = monitor.demand();
  EXPECT_TRUE(monitor.isRunning());
  ASSERT_TRUE(r.until([&] { return monitor.status().percent == 41; }));
  const int afterStart = published;
  const auto landed = monitor.readsLanded();
  power->sources.notify();  // nothing changed: nothing published
  ASSERT_TRUE(r.until([&] { return monitor.readsLanded() == landed + 1; }));
  EXPECT_EQ(published, afterStart);
  power->lowPower = true;
  power->state.notify();
  ASSERT_TRUE(r.until([&] { return monitor.status().isLowPowerMode; }));

  a.reset();
  r.loop.runPending();
  EXPECT_TRUE(monitor.isRunning());
  b.reset();
  r.loop.runPending();
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_TRUE(power->sources.empty());
  EXPECT_TRUE(power->state.empty());
}

TEST(MacBatteryMonitor, DemoReplacesReadingsEvenWhenStopped) {
  BatteryRig r;
  auto power = std::make_shared<PretendPower>();
  power->snapshot = snapshotOf(battery(70), batteryPower);
  power->announces = false;  // a platform without change announcements still runs
  MacBatteryMonitor monitor(r.loop, r.activity, power);
  auto demo = onBattery(12);
  monitor.setDemo(demo);
  EXPECT_EQ(monitor.status(), demo);
  power->snapshot = snapshotOf(battery(71), batteryPower);
  monitor.setDemo(std::nullopt);
  EXPECT_EQ(monitor.status().percent, 71);
  DemandToken view = monitor.demand();
  EXPECT_TRUE(monitor.isRunning());
}

TEST(MacBatteryMonitor, ReadsHourlyOnlyWhileInUse) {
  BatteryRig r;
  auto power = std::make_shared<PretendPower>();
  power->snapshot = snapshotOf(battery(50), batteryPower);
  MacBatteryMonitor monitor(r.loop, r.activity, power);
  DemandToken view = monitor.demand();
  ASSERT_TRUE(r.until([&] { return monitor.readsLanded() == 1; }));
  r.source->report(ActivityPause::locked, true);
  power->snapshot = snapshotOf(battery(49), batteryPower);
  r.loop.advance(MacBatteryMonitor::interval);
  r.loop.runPending();
  EXPECT_EQ(monitor.readsLanded(), 1);
  // The wake reads what changed meanwhile, and the hour runs from there.
  r.source->report(ActivityPause::locked, false);
  ASSERT_TRUE(r.until([&] { return monitor.status().percent == 49; }));
  power->snapshot = snapshotOf(battery(48), batteryPower);
  r.loop.advance(MacBatteryMonitor::interval);
  ASSERT_TRUE(r.until([&] { return monitor.status().percent == 48; }));
}

}  // namespace
}  // namespace quorvale
