#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "QuorvaleUnlockCore/session/linux/XInputSpaceKeyMonitor.h"
#include "tests/support/FakeScreenLocker.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

class XInputSpaceKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVALE_REQUIRE(xvfb.ok(), "Xvfb");
    test::qtApplication();
    locker = std::make_unique<test::FakeScreenLocker>(xvfb.display());
    ASSERT_TRUE(locker->ready());
    monitor = std::make_unique<XInputSpaceKeyMonitor>(xvfb.display());
    monitor->onSpace = [this] { ++presses; };
  }
  void press(unsigned long keysym) { ASSERT_TRUE(test::xtestKey(xvfb.display(), keysym)); }
  // Waits for the locker to have seen the key, so the monitor has had its chance too.
  void settle(const std::string& lockerSaw) {
    ASSERT_TRUE(locker->waitForSuffix(lockerSaw, 2.0)) << locker->transcript();
    test::spinFor(0.15);
  }
  test::XvfbServer xvfb;
  std::unique_ptr<test::FakeScreenLocker> locker;
  std::unique_ptr<XInputSpaceKeyMonitor> monitor;
  int presses = 0;
};

TEST_F(XInputSpaceKeyTest, SpaceUnderALockersGrabCountsOnceOthersNever) {
  ASSERT_TRUE(XInputSpaceKeyMonitor::available(xvfb.display()));
  monitor->start();
  monitor->start();
  ASSERT_TRUE(monitor->isRunning());
  press(XK_space);
  settle(" ");
  EXPECT_EQ(presses, 1);

  press(XK_Return);
  press(XK_a);
  press(XK_z);
  settle("<Return>az");
  EXPECT_EQ(presses, 1);

  // Held down: the press comes again without a release in between.
  ASSERT_TRUE(test::xtestKey(xvfb.display(), XK_space, true, false));
  ASSERT_TRUE(test::xtestKey(xvfb.display(), XK_space, true, false));
  ASSERT_TRUE(test::xtestKey(xvfb.display(), XK_space, false, true));
  press(XK_q);  // the locker seeing this marks the end of the held press
  settle("q");
  EXPECT_EQ(presses, 2);
}

TEST_F(XInputSpaceKeyTest, NothingAfterStopAndARestartListensAgain) {
  monitor->start();
  monitor->stop();
  EXPECT_FALSE(monitor->isRunning());
  press(XK_space);
  settle(" ");
  EXPECT_EQ(presses, 0);
  monitor->start();
  press(XK_space);
  settle("  ");
  EXPECT_EQ(presses, 1);
}

TEST(XInputSpaceKeyMonitor, NoServerMeansNotRunning) {
  XInputSpaceKeyMonitor monitor(":9999");
  monitor.start();
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_FALSE(XInputSpaceKeyMonitor::available(":9999"));
}

}  // namespace
}  // namespace quorvale
