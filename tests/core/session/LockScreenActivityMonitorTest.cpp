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

// Idle alarms driven by the test, as the session's would fire them.
struct ScriptedAlarms final : IdleAlarms {
  bool available = true;
  std::optional<Handlers> armed;
  Duration threshold = 0;
  bool arm(Duration t, Handlers handlers) override {
    if (!available) return false;
    threshold = t;
    armed = std::move(handlers);
    return true;
  }
  void disarm() override { armed.reset(); }
};

class AlarmedActivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    monitor.onActivity = [this](InputActivity a) { reported.push_back(a); };
  }
  test::ManualMainLoop loop{5000.0};
  double uptime = 1000;
  std::shared_ptr<ScriptedAlarms> alarms = std::make_shared<ScriptedAlarms>();
  std::shared_ptr<ScriptedIdle> idle = std::make_shared<ScriptedIdle>();
  LockScreenActivityMonitor monitor{loop, alarms, idle, [this] { return uptime; }};
  std::vector<InputActivity> reported;
};

// The quiet is measured from the last input before the idle alarm, not from the start: input the
// alarms never see (typing shorter than their threshold) moves where the quiet began.
TEST_F(AlarmedActivityTest, TheQuietRunsFromTheLastInputBeforeTheIdleAlarm) {
  monitor.start();
  ASSERT_TRUE(alarms->armed.has_value());
  alarms->armed->idle(3.0);  // the last input 3 s before the start, once the alarms know
  EXPECT_EQ(alarms->threshold, monitor.alarmQuiet);
  EXPECT_TRUE(monitor.isRunning());
  EXPECT_FALSE(monitor.isPolling());
  EXPECT_EQ(loop.pendingTimers(), 0u);

  struct Step {
    double uptime;
    bool idleAlarm;  // else the input alarm
    double idle;
    std::optional<double> quietFor;  // reported, if any
  };
  const std::vector<Step> steps{
      {1002.0, false, 0.0, 5.0},    // back after 3 s before the start and 2 s since
      {1010.5, true, 0.5, {}},      // typed until 1010, then quiet
      {1014.0, false, 0.0, 4.0},    // back: quiet since 1010
      {1020.7, true, 0.5, {}},      // typed until 1020.2
      {1020.9, false, 0.01, 0.69},  // a short quiet is reported as it was
  };
  for (const auto& step : steps) {
    uptime = step.uptime;
    const std::size_t before = reported.size();
    (step.idleAlarm ? alarms->armed->idle : alarms->armed->input)(step.idle);
    if (!step.quietFor) {
      EXPECT_EQ(reported.size(), before) << step.uptime;
      continue;
    }
    ASSERT_EQ(reported.size(), before + 1) << step.uptime;
    EXPECT_NEAR(reported.back().quietFor, *step.quietFor, 1e-9) << step.uptime;
    EXPECT_NEAR(reported.back().at, 5000.0 - step.idle, 1e-9) << step.uptime;
  }
  EXPECT_EQ(idle->reads, 0);

  monitor.stop();
  EXPECT_FALSE(alarms->armed.has_value());
  EXPECT_FALSE(monitor.isRunning());
}

TEST_F(AlarmedActivityTest, WithoutAlarmsItPolls) {
  alarms->available = false;
  monitor.start();
  EXPECT_TRUE(monitor.isPolling());
  EXPECT_EQ(loop.pendingTimers(), 1u);
  const int reads = idle->reads;
  loop.advance(0.31);
  EXPECT_EQ(idle->reads, reads + 1);
}

// Alarms whose peer went leave the idle time to the poll, which goes on from where they were.
TEST_F(AlarmedActivityTest, LostAlarmsFallBackToThePoll) {
  monitor.start();
  alarms->armed->idle(0.0);
  EXPECT_EQ(loop.pendingTimers(), 0u);
  alarms->armed->failed();
  EXPECT_TRUE(monitor.isPolling());
  EXPECT_EQ(loop.pendingTimers(), 1u);
  idle->uptime = uptime;
  idle->lastInput = uptime;
  uptime += 2.0;
  idle->uptime += 2.0;
  idle->lastInput = idle->uptime;
  loop.advance(0.31);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NEAR(reported[0].quietFor, 2.0, 1e-9);
}

// A handler kept past a stop, or past the monitor, does nothing.
TEST_F(AlarmedActivityTest, AStaleAlarmTellsNothing) {
  monitor.start();
  const auto handlers = *alarms->armed;
  monitor.stop();
  monitor.start();
  alarms->armed->idle(0.0);
  uptime += 5;
  handlers.idle(4.0);
  handlers.input(0.0);
  EXPECT_TRUE(reported.empty());
  alarms->armed->input(0.0);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NEAR(reported[0].quietFor, 5.0, 1e-9);
}

// Input before the alarms could tell where the last one was only sets the base.
TEST_F(AlarmedActivityTest, InputBeforeTheFirstIdleFigureOnlySetsTheBase) {
  monitor.start();
  alarms->armed->input(0.0);
  EXPECT_TRUE(reported.empty());
  uptime += 3;
  alarms->armed->input(0.0);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NEAR(reported[0].quietFor, 3.0, 1e-9);
}

}  // namespace
}  // namespace quorvale
