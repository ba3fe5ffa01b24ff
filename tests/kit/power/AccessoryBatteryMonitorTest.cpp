#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "QuorvaleKit/power/AccessoryBatteryMonitor.h"
#include "QuorvaleKit/system/Activity.h"
#include "tests/support/PretendReads.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Role = AccessoryBattery::Part::Role;

// Accessories set by the test; reads can be held at a gate to keep one in flight.
class GatedSystem final : public AccessoryBatterySystem {
 public:
  std::vector<std::optional<PowerSource>> accessoryPowerSources() override {
    std::unique_lock lock(mutex_);
    ++reads;
    opened_.wait(lock, [this] { return !held_; });
    std::vector<std::optional<PowerSource>> list;
    for (const auto& [name, percent] : devices_) {
      PowerSource source;
      source.kind = PowerSource::Kind::accessory;
      source.name = name;
      source.currentCapacity = percent;
      list.emplace_back(source);
    }
    return list;
  }
  std::vector<BluetoothBattery> batteryServices() override { return {}; }
  std::set<std::string> bluetoothAudioNames() override { return {}; }
  std::optional<Subscription> observeChanges(std::function<void()> changed) override {
    return announcements.add(std::move(changed));
  }

  void set(std::vector<std::pair<std::string, int>> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
  }
  void hold(bool held) {
    {
      std::lock_guard lock(mutex_);
      held_ = held;
    }
    opened_.notify_all();
  }
  int readCount() {
    std::lock_guard lock(mutex_);
    return reads;
  }
  ObserverList<> announcements;

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool held_ = false;
  int reads = 0;
  std::vector<std::pair<std::string, int>> devices_;
};

struct Rig {
  test::ManualMainLoop loop;
  std::shared_ptr<ReportedActivitySource> source = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity{source, loop};
  std::shared_ptr<GatedSystem> system = std::make_shared<GatedSystem>();
  AccessoryBatteryMonitor monitor{loop, activity, system};
  int published = 0;
  Subscription sub = monitor.observe([this] { ++published; });

  // Runs posted results until the condition holds or time is up.
  bool until(const std::function<bool()>& condition) { return test::runPostedUntil(loop, condition); }
  void quiet() { test::runPostedBriefly(loop); }
};

TEST(AccessoryBatteryMonitor, DemandsStartAndStop) {
  Rig r;
  r.system->set({{"Mouse", 50}});
  DemandToken a = r.monitor.demand();
  EXPECT_TRUE(r.monitor.isRunning());
  ASSERT_TRUE(r.until([&] { return r.monitor.hasRead(); }));
  ASSERT_EQ(r.monitor.devices().size(), 1u);
  EXPECT_EQ(r.monitor.devices()[0].parts[0], (AccessoryBattery::Part{Role::main, 50, false}));
  DemandToken b = r.monitor.demand();
  a.reset();
  r.loop.runPending();
  EXPECT_TRUE(r.monitor.isRunning());
  b.reset();
  r.loop.runPending();
  EXPECT_FALSE(r.monitor.isRunning());
  EXPECT_TRUE(r.system->announcements.empty());
  EXPECT_EQ(r.monitor.devices().size(), 1u);  // kept after a stop
}

TEST(AccessoryBatteryMonitor, BurstsOfChangesCoalesce) {
  Rig r;
  r.system->hold(true);
  DemandToken view = r.monitor.demand();
  ASSERT_TRUE(r.until([&] { return r.system->readCount() == 1; }));
  for (int i = 0; i < 3; ++i) r.system->announcements.notify();
  r.system->set({{"Keyboard", 20}});
  r.system->hold(false);
  ASSERT_TRUE(r.until([&] { return r.system->readCount() == 2 && r.monitor.devices().size() == 1; }));
  r.quiet();
  EXPECT_EQ(r.system->readCount(), 2);  // one read in flight and exactly one more

  // The same devices again publish nothing.
  const int before = r.published;
  r.system->announcements.notify();
  ASSERT_TRUE(r.until([&] { return r.system->readCount() == 3; }));
  r.quiet();
  EXPECT_EQ(r.published, before);
}

TEST(AccessoryBatteryMonitor, StopDropsTheReadInFlight) {
  Rig r;
  r.system->hold(true);
  r.system->set({{"Mouse", 50}});
  DemandToken view = r.monitor.demand();
  ASSERT_TRUE(r.until([&] { return r.system->readCount() == 1; }));
  view.reset();
  r.loop.runPending();
  r.system->hold(false);
  r.quiet();
  EXPECT_FALSE(r.monitor.hasRead());
  EXPECT_TRUE(r.monitor.devices().empty());
  view = r.monitor.demand();
  ASSERT_TRUE(r.until([&] { return r.monitor.hasRead(); }));
  EXPECT_EQ(r.system->readCount(), 2);
}

TEST(AccessoryBatteryMonitor, DemoReplacesReadings) {
  Rig r;
  const std::vector<AccessoryBattery> demo{
      AccessoryBattery("a", "Pods", AccessoryBatteryKind::airpods, {AccessoryBattery::Part{Role::left, 10, false}}),
      AccessoryBattery("b", "Mouse", AccessoryBatteryKind::mouse, {AccessoryBattery::Part{Role::main, 90, true}})};
  r.monitor.setDemo(demo);  // while stopped: no read
  EXPECT_EQ(r.monitor.devices(), demo);
  EXPECT_TRUE(r.monitor.hasRead());
  r.monitor.setDemo(std::nullopt);
  EXPECT_TRUE(r.monitor.devices().empty());
  EXPECT_FALSE(r.monitor.hasRead());
  r.quiet();
  EXPECT_EQ(r.system->readCount(), 0);

  r.system->set({{"Keyboard", 30}});
  r.system->hold(true);
  DemandToken view = r.monitor.demand();
  ASSERT_TRUE(r.until([&] { return r.system->readCount() == 1; }));
  r.monitor.setDemo(demo);  // wins over the read in flight
  r.system->hold(false);
  r.quiet();
  EXPECT_EQ(r.monitor.devices(), demo);
  r.system->announcements.notify();
  r.quiet();
  EXPECT_EQ(r.system->readCount(), 1);  // changes read nothing while the demo shows
  r.monitor.setDemo(std::nullopt);
  ASSERT_TRUE(r.until([&] { return r.monitor.hasRead(); }));
  EXPECT_EQ(r.monitor.devices()[0].name, "Keyboard");
}

TEST(AccessoryBatteryMonitor, TimerReadsOnlyWhileInUse) {
  Rig r;
  DemandToken view = r.monitor.demand();
  ASSERT_TRUE(r.until([&] { return r.system->readCount() == 1 && r.monitor.hasRead(); }));
  r.source->report(ActivityPause::locked, true);
  r.loop.advance(AccessoryBatteryMonitor::interval);
  r.quiet();
  EXPECT_EQ(r.system->readCount(), 1);
  // A change announced while the computer rests is read once, when it wakes.
  r.system->set({{"Keyboard", 20}});
  r.system->announcements.notify();
  r.system->announcements.notify();
  r.quiet();
  EXPECT_EQ(r.system->readCount(), 1);
  r.source->report(ActivityPause::locked, false);
  ASSERT_TRUE(r.until([&] { return r.system->readCount() == 2 && r.monitor.devices().size() == 1; }));
  r.quiet();
  EXPECT_EQ(r.system->readCount(), 2);
  r.loop.advance(AccessoryBatteryMonitor::interval);
  ASSERT_TRUE(r.until([&] { return r.system->readCount() == 3; }));
}

}  // namespace
}  // namespace quorvale
