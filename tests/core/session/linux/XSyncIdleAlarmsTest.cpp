#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "QuorvaleUnlockCore/session/linux/SessionIdleTime.h"
#include "QuorvaleUnlockCore/session/linux/XSyncIdleAlarms.h"
#include "tests/support/FakeScreenLocker.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// The session's idle time as the fallback would poll it, counting each question.
struct CountedIdle final : IdleTimeReading {
  explicit CountedIdle(std::string display) : real(std::move(display), std::nullopt) {}
  std::optional<Duration> idleSeconds() override {
    ++reads;
    return real.idleSeconds();
  }
  SessionIdleTime real;
  int reads = 0;
};

class IdleAlarmsOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVALE_REQUIRE(xvfb.ok(), "Xvfb");
    test::qtApplication();
    alarms = std::make_shared<XSyncIdleAlarms>(xvfb.display());
  }
  void move() {
    x = x == 10 ? 20 : 10;
    ASSERT_TRUE(test::xtestMotion(xvfb.display(), x, x));
  }
  IdleAlarms::Handlers recording() {
    return {.idle = [this](Duration idle) { idles.push_back(idle); },
            .input = [this](Duration idle) { inputs.push_back(idle); },
            .failed = [] { ADD_FAILURE() << "the X server's alarms were lost"; }};
  }

  test::XvfbServer xvfb;
  QtMainLoop loop;
  std::shared_ptr<XSyncIdleAlarms> alarms;
  std::vector<Duration> idles;
  std::vector<Duration> inputs;
  int x = 10;
};

TEST_F(IdleAlarmsOnXvfb, TheIdleAlarmFiresAfterTheThresholdAndTheInputAlarmOnInput) {
  // A known quiet before arming: the idle time told at once lies within what the clock saw of it.
  const TimePoint beforeMove = systemNow();
  move();
  const TimePoint afterMove = systemNow();
  test::spinFor(0.2);
  const TimePoint beforeArm = systemNow();
  ASSERT_TRUE(alarms->arm(0.4, recording()));
  const TimePoint afterArm = systemNow();
  ASSERT_EQ(idles.size(), 1u);
  EXPECT_GE(idles[0], beforeArm - afterMove - 0.15);
  EXPECT_LE(idles[0], afterArm - beforeMove + 0.15);
  // From here the counter starts under the threshold, however long the start took.
  move();
  test::spinFor(0.05);
  const std::size_t idlesBefore = idles.size();
  const std::size_t inputsBefore = inputs.size();
  for (std::size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    // Nothing moves: the idle alarm, once, and no input.
    ASSERT_TRUE(test::spinUntil([&] { return idles.size() == idlesBefore + round; }, 20.0));
    EXPECT_GE(idles.back(), 0.4);
    EXPECT_EQ(inputs.size(), inputsBefore + round - 1);
    move();
    ASSERT_TRUE(test::spinUntil([&] { return inputs.size() == inputsBefore + round; }, 20.0));
    EXPECT_LT(inputs.back(), 0.4);
  }
  alarms->disarm();
  test::spinFor(0.6);
  move();
  test::spinFor(0.2);
  EXPECT_EQ(idles.size(), idlesBefore + 2);
  EXPECT_EQ(inputs.size(), inputsBefore + 2);
}

TEST_F(IdleAlarmsOnXvfb, TheMonitorReportsTheReturnByAlarmsAndNeverPolls) {
  auto idle = std::make_shared<CountedIdle>(xvfb.display());
  LockScreenActivityMonitor monitor(loop, alarms, idle);
  std::vector<InputActivity> reported;
  monitor.onActivity = [&](InputActivity a) { reported.push_back(a); };
  const TimePoint beforeFirst = systemNow();
  move();
  const TimePoint afterFirst = systemNow();
  monitor.start();
  EXPECT_TRUE(monitor.isRunning());
  EXPECT_FALSE(monitor.isPolling());
  // Quiet for longer than the alarms' threshold; a loaded machine may take longer to tell.
  test::spinFor(1.2);
  const TimePoint beforeSecond = systemNow();
  move();
  const TimePoint afterSecond = systemNow();
  ASSERT_TRUE(test::spinUntil([&] { return !reported.empty(); }, 20.0));
  test::spinFor(0.3);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_GE(reported[0].quietFor, beforeSecond - afterFirst - 0.15);
  EXPECT_LE(reported[0].quietFor, afterSecond - beforeFirst + 0.15);
  EXPECT_GE(reported[0].at, beforeSecond - 0.2);
  EXPECT_LE(reported[0].at, systemNow());
  EXPECT_EQ(idle->reads, 0);

  // Stopped, the alarms are gone: a return after a quiet tells nothing.
  monitor.stop();
  EXPECT_FALSE(monitor.isRunning());
  test::spinFor(1.0);
  move();
  test::spinFor(0.5);
  EXPECT_EQ(reported.size(), 1u);
  EXPECT_EQ(idle->reads, 0);
}

TEST_F(IdleAlarmsOnXvfb, WithoutAlarmsTheMonitorPolls) {
  // No X server there: nothing to arm.
  auto none = std::make_shared<XSyncIdleAlarms>("/nonexistent:0");
  EXPECT_FALSE(none->arm(0.4, recording()));
  auto idle = std::make_shared<CountedIdle>(xvfb.display());
  LockScreenActivityMonitor monitor(loop, none, idle);
  std::vector<InputActivity> reported;
  monitor.onActivity = [&](InputActivity a) { reported.push_back(a); };
  monitor.start();
  EXPECT_TRUE(monitor.isPolling());
  test::spinFor(1.2);
  move();
  ASSERT_TRUE(test::spinUntil([&] { return !reported.empty(); }, 20.0));
  EXPECT_GT(idle->reads, 1);
}

}  // namespace
}  // namespace quorvale
