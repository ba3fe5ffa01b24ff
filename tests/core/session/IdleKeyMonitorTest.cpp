#include <gtest/gtest.h>

#include <memory>

#include "QuorvaleUnlockCore/session/IdleKeyMonitor.h"

namespace quorvale {
namespace {

struct PretendIdleAlarms final : IdleAlarms {
  bool arm(Duration threshold, Handlers h) override {
    ++arms;
    armedAt = threshold;
    handlers = std::move(h);
    return available;
  }
  void disarm() override { ++disarms; }
  bool available = true;
  int arms = 0, disarms = 0;
  Duration armedAt = 0;
  Handlers handlers;
};

// GNOME's idle monitor standing in for the keyboard: each input after a short quiet is a press, and
// nothing is told once stopped or once the monitor is lost.
TEST(IdleKeyMonitorTest, EachInputAfterAQuietIsAPress) {
  auto alarms = std::make_shared<PretendIdleAlarms>();
  IdleKeyMonitor monitor(alarms);
  int presses = 0;
  monitor.onSpace = [&] { ++presses; };
  monitor.start();
  monitor.start();
  EXPECT_EQ(alarms->arms, 1);
  EXPECT_EQ(alarms->armedAt, IdleKeyMonitor::quiet);
  ASSERT_TRUE(monitor.isRunning());
  alarms->handlers.idle(IdleKeyMonitor::quiet);
  EXPECT_EQ(presses, 0) << "a quiet is no press";
  alarms->handlers.input(0);
  alarms->handlers.input(0);
  EXPECT_EQ(presses, 2);

  monitor.stop();
  EXPECT_EQ(alarms->disarms, 1);
  EXPECT_FALSE(monitor.isRunning());
  alarms->handlers.input(0);
  EXPECT_EQ(presses, 2);

  monitor.start();
  alarms->handlers.failed();
  EXPECT_FALSE(monitor.isRunning());
  alarms->handlers.input(0);
  EXPECT_EQ(presses, 2);

  alarms->available = false;  // no idle monitor in this session
  monitor.start();
  EXPECT_FALSE(monitor.isRunning());
}

}  // namespace
}  // namespace quorvale
