#include <gtest/gtest.h>

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/DevPoller.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

constexpr Duration kT = 30.0;

struct PollerRig {
  test::ManualMainLoop loop{1000.0};
  ManualDevActivity activity;
  std::vector<TimePoint> looks;
  std::unique_ptr<DevPoller> poller = std::make_unique<DevPoller>(
      loop, activity, [this] { looks.push_back(loop.now()); }, kT);
};

TEST(DevPollerTest, FirstDemandLooksAtOnceThenEveryInterval) {
  PollerRig rig;
  EXPECT_FALSE(rig.poller->hasTimer());
  rig.loop.advance(100);
  EXPECT_TRUE(rig.looks.empty());  // no demand, no looks
  rig.poller->demand("a", true);
  EXPECT_EQ(rig.looks, (std::vector<TimePoint>{1100}));
  EXPECT_TRUE(rig.poller->hasTimer());
  rig.loop.advance(3 * kT);
  EXPECT_EQ(rig.looks, (std::vector<TimePoint>{1100, 1130, 1160, 1190}));
}

TEST(DevPollerTest, OtherConsumersJoiningOrLeavingKeepThePhase) {
  PollerRig rig;
  rig.poller->demand("a", true);
  rig.loop.advance(10);
  rig.poller->demand("b", true);
  rig.poller->demand("a", false);
  rig.poller->demand("never-added", false);
  EXPECT_EQ(rig.poller->keys(), (std::set<std::string>{"b"}));
  rig.loop.advance(25);
  EXPECT_EQ(rig.looks, (std::vector<TimePoint>{1000, 1030}));
}

TEST(DevPollerTest, LastKeyRemovedStopsTheTimerWithoutLooking) {
  PollerRig rig;
  rig.poller->demand("a", true);
  rig.poller->demand("a", false);
  EXPECT_FALSE(rig.poller->hasTimer());
  EXPECT_EQ(rig.loop.pendingTimers(), 0u);
  rig.loop.advance(5 * kT);
  EXPECT_EQ(rig.looks, (std::vector<TimePoint>{1000}));
}

TEST(DevPollerTest, ReturningDemandLooksOnlyWhenTheLastLookIsOldEnough) {
  struct Case {
    Duration away;
    bool looksAtOnce;
  };
  for (const Case& c : {Case{0.5 * kT, false}, Case{0.8 * kT, true}, Case{0.9 * kT, true}}) {
    PollerRig rig;
    rig.poller->demand("a", true);
    rig.poller->demand("a", false);
    rig.loop.advance(c.away);
    rig.poller->demand("a", true);
    EXPECT_EQ(rig.looks.size(), c.looksAtOnce ? 2u : 1u) << c.away;
    // The next timed look is one full interval after demand returned.
    rig.loop.advance(kT - 0.01);
    EXPECT_EQ(rig.looks.size(), c.looksAtOnce ? 2u : 1u) << c.away;
    rig.loop.advance(0.01);
    EXPECT_EQ(rig.looks.back(), 1000 + c.away + kT) << c.away;
  }
}

TEST(DevPollerTest, PausedPollerSkipsFiringsAndCatchesUpOnWake) {
  PollerRig rig;
  rig.activity.pause("locked");
  rig.poller->demand("a", true);
  EXPECT_TRUE(rig.looks.empty());
  EXPECT_TRUE(rig.poller->hasTimer());
  rig.loop.advance(2.5 * kT);
  EXPECT_TRUE(rig.looks.empty());
  rig.activity.pause("asleep");
  rig.activity.resume("locked");
  EXPECT_TRUE(rig.looks.empty());  // still asleep
  rig.activity.resume("asleep");
  EXPECT_EQ(rig.looks, (std::vector<TimePoint>{1075}));
  // The wake look leaves the timer alone: its next firing comes on the old phase.
  rig.loop.advance(15);
  EXPECT_EQ(rig.looks, (std::vector<TimePoint>{1075, 1090}));
}

TEST(DevPollerTest, ShortPauseGivesNoCatchUpLook) {
  PollerRig rig;
  rig.poller->demand("a", true);
  rig.activity.pause("displaysAsleep");
  rig.loop.advance(10);
  rig.activity.resume("displaysAsleep");
  rig.activity.resume("displaysAsleep");
  EXPECT_EQ(rig.looks.size(), 1u);
}

TEST(DevPollerTest, IntervalChangesRescheduleWithoutLooking) {
  PollerRig rig;
  rig.poller->setInterval(3);
  EXPECT_FALSE(rig.poller->hasTimer());
  rig.poller->demand("a", true);
  rig.loop.advance(1);
  rig.poller->setInterval(3);  // same value: the phase stays
  rig.loop.advance(2);
  EXPECT_EQ(rig.looks, (std::vector<TimePoint>{1000, 1003}));
  rig.poller->setInterval(10);
  EXPECT_EQ(rig.looks.size(), 2u);
  rig.loop.advance(9.9);
  EXPECT_EQ(rig.looks.size(), 2u);
  rig.loop.advance(0.1);
  EXPECT_EQ(rig.looks.back(), 1013);
}

TEST(DevPollerTest, LookNowAlwaysRunsAndIsDueFollowsTheLastLook) {
  PollerRig rig;
  EXPECT_TRUE(rig.poller->isDue());
  rig.activity.pause("away");
  rig.poller->lookNow();
  EXPECT_EQ(rig.looks.size(), 1u);
  EXPECT_EQ(rig.poller->lastLook(), 1000);
  EXPECT_FALSE(rig.poller->isDue());
  rig.loop.advance(0.8 * kT);
  EXPECT_TRUE(rig.poller->isDue());
  rig.poller->lookIfDue();  // no demand
  EXPECT_EQ(rig.looks.size(), 1u);
}

TEST(DevPollerTest, WorkSeesItsOwnLookAsTheLastOne) {
  test::ManualMainLoop loop;
  ManualDevActivity activity;
  DevPoller* self = nullptr;
  int runs = 0;
  DevPoller poller(
      loop, activity,
      [&] {
        ++runs;
        EXPECT_EQ(self->lastLook(), loop.now());
        self->lookIfDue();  // not due: must not recurse
      },
      kT);
  self = &poller;
  poller.demand("a", true);
  EXPECT_EQ(runs, 1);
}

TEST(DevPollerTest, GonePollerLeavesNothingBehind) {
  PollerRig rig;
  rig.poller->demand("a", true);
  rig.poller.reset();
  rig.loop.advance(3 * kT);
  rig.activity.pause("locked");
  rig.activity.resume("locked");
  EXPECT_EQ(rig.looks.size(), 1u);
}

TEST(DevPollerTest, TheSystemMonitorsPausesStopLooksAndItsWakeLooksWhenDue) {
  test::ManualMainLoop loop{1000.0};
  auto source = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity monitor(source, loop);
  SystemDevActivity activity(monitor);
  std::vector<TimePoint> looks;
  DevPoller poller(
      loop, activity, [&] { looks.push_back(loop.now()); }, kT);
  poller.demand("a", true);
  source->report(ActivityPause::locked, true);
  source->report(ActivityPause::asleep, true);
  EXPECT_TRUE(activity.isPaused());
  loop.advance(3 * kT);
  EXPECT_EQ(looks, (std::vector<TimePoint>{1000})) << "no look while locked or asleep";
  source->report(ActivityPause::asleep, false);
  EXPECT_EQ(looks.size(), 1u) << "still locked";
  source->report(ActivityPause::locked, false);
  EXPECT_FALSE(activity.isPaused());
  EXPECT_EQ(looks, (std::vector<TimePoint>{1000, 1090})) << "the wake looks at once, the last look being old";
}

}  // namespace
}  // namespace quorvale
