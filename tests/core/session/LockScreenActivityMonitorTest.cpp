#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "QuorvaleUnlockCore/session/LockScreenActivityMonitor.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

TEST(IdleResetDetector, FirstReadingOnlySetsTheBase) {
  IdleResetDetector d;
  EXPECT_EQ(d.observe(2.0, 102.0, 500.0), std::nullopt);
  ASSERT_TRUE(d.lastEventUptime.has_value());
  EXPECT_DOUBLE_EQ(*d.lastEventUptime, 100.0);
}

TEST(IdleResetDetector, JitterBackwardsAndBadReadingsAreIgnored) {
  IdleResetDetector d;
  d.observe(0, 100.00, 0);
  EXPECT_EQ(d.observe(0, 100.04, 0), std::nullopt);
  EXPECT_DOUBLE_EQ(*d.lastEventUptime, 100.00);
  EXPECT_EQ(d.observe(1.0, 100.5, 0), std::nullopt);  // moment 99.5: backwards
  for (double bad : {-1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_EQ(d.observe(bad, 100.5, 0), std::nullopt);
    EXPECT_DOUBLE_EQ(*d.lastEventUptime, 100.00);
  }
  auto activity = d.observe(0, 100.06, 7.0);
  ASSERT_TRUE(activity.has_value());
  EXPECT_NEAR(activity->quietFor, 0.06, 1e-9);
  EXPECT_DOUBLE_EQ(activity->at, 7.0);
  EXPECT_NEAR(*d.lastEventUptime, 100.06, 1e-9);
}

TEST(IdleResetDetector, LongPauseReportsItsLength) {
  IdleResetDetector d;
  d.lastEventUptime = 4000;
  auto activity = d.observe(120, 5000, 9000);
  ASSERT_TRUE(activity.has_value());
  EXPECT_DOUBLE_EQ(activity->at, 9000 - 120);
  EXPECT_DOUBLE_EQ(activity->quietFor, 880);
  d.reset();
  EXPECT_FALSE(d.lastEventUptime.has_value());
}

// An idle source driven by the test: the last input happened at `lastInput` on the uptime clock.
struct ScriptedIdle final : IdleTimeReading {
  double uptime = 1000;
  std::optional<double> lastInput = 1000;
  std::optional<double> override;
  int reads = 0;
  std::optional<Duration> idleSeconds() override {
    ++reads;
    if (override) return override;
    if (!lastInput) return std::nullopt;
    return uptime - *lastInput;
  }
};

class ActivityMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    monitor.onActivity = [this](InputActivity a) { reported.push_back(a); };
  }
  // Moves both clocks together.
  void advance(double seconds) {
    const double end = idle->uptime + seconds;
    while (idle->uptime < end - 1e-9) {
      const double step = std::min(0.01, end - idle->uptime);
      idle->uptime += step;
      loop.advance(step);
    }
  }
  test::ManualMainLoop loop{5000.0};
  std::shared_ptr<ScriptedIdle> idle = std::make_shared<ScriptedIdle>();
  LockScreenActivityMonitor monitor{loop, idle, [this] { return idle->uptime; }};
  std::vector<InputActivity> reported;
};

TEST_F(ActivityMonitorTest, QuietSpellThenInputReportsOnce) {
  monitor.start();
  monitor.start();
  EXPECT_EQ(loop.pendingTimers(), 1u);
  advance(1.2);
  idle->lastInput = idle->uptime;  // one input after 1.2 s of quiet
  advance(1.0);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NEAR(reported[0].quietFor, 1.2, 0.01);
  EXPECT_NEAR(reported[0].at, 5000 + 1.2, 0.01);
}

// The period itself is pinned: a changed constant must show here, not only in how the spans come out.
TEST_F(ActivityMonitorTest, PollsEveryThreeTenthsOfASecond) {
  EXPECT_EQ(monitor.interval, 0.3);
  monitor.start();
  const int atStart = idle->reads;
  advance(0.29);
  EXPECT_EQ(idle->reads, atStart);
  advance(0.02);
  EXPECT_EQ(idle->reads, atStart + 1);
  advance(0.3 * 10);
  EXPECT_EQ(idle->reads, atStart + 11);
}

TEST_F(ActivityMonitorTest, ContinuousInputGivesShortQuietSpans) {
  monitor.start();
  for (int i = 0; i < 20; ++i) {
    idle->lastInput = idle->uptime;
    advance(0.1);
  }
  ASSERT_GE(reported.size(), 5u);
  for (const auto& a : reported) EXPECT_LE(a.quietFor, 0.35);
}

TEST_F(ActivityMonitorTest, RestartForgetsInputFromBefore) {
  monitor.start();
  advance(0.5);
  monitor.stop();
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_EQ(loop.pendingTimers(), 0u);
  advance(2.0);
  idle->lastInput = idle->uptime;  // a pause that ended while stopped
  advance(0.2);
  monitor.start();
  advance(1.0);
  EXPECT_TRUE(reported.empty());
  idle->lastInput = idle->uptime;
  advance(0.5);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NEAR(reported[0].quietFor, 1.2, 0.01);  // from the input before the restart, not earlier
}

TEST_F(ActivityMonitorTest, UnusableReadingsReportNothingAndPollingGoesOn) {
  monitor.start();
  for (double bad : {1e8, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
    idle->override = bad;
    const int before = idle->reads;
    advance(0.65);
    EXPECT_GE(idle->reads, before + 2);
  }
  EXPECT_TRUE(reported.empty());
  EXPECT_TRUE(monitor.isRunning());
}

TEST_F(ActivityMonitorTest, IntervalChangeAppliesAtNextStart) {
  monitor.start();
  monitor.interval = 1.0;
  int before = idle->reads;
  advance(0.61);
  EXPECT_EQ(idle->reads, before + 2);  // still every 0.3 s
  monitor.stop();
  monitor.start();
  before = idle->reads;
  advance(0.99);
  EXPECT_EQ(idle->reads, before);
  advance(0.02);
  EXPECT_EQ(idle->reads, before + 1);
}

TEST_F(ActivityMonitorTest, CallbackThatRestartsKeepsOneTimer) {
  monitor.onActivity = [this](InputActivity a) {
    reported.push_back(a);
    monitor.stop();
    monitor.start();
  };
  monitor.start();
  advance(1.0);
  idle->lastInput = idle->uptime;
  advance(0.4);
  EXPECT_EQ(reported.size(), 1u);
  EXPECT_EQ(loop.pendingTimers(), 1u);
}

TEST(LockScreenActivityMonitor, GoneMonitorLeavesHarmlessTimer) {
  test::ManualMainLoop loop;
  auto idle = std::make_shared<ScriptedIdle>();
  {
    LockScreenActivityMonitor monitor(loop, idle, [&] { return idle->uptime; });
    monitor.start();
  }
  const int before = idle->reads;
  loop.advance(1.0);
  EXPECT_EQ(idle->reads, before);
}

}  // namespace
}  // namespace quorvale
