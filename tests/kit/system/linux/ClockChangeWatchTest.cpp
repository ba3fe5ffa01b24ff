#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/TimeChangeEvents.h"
#include "QuorvaleKit/system/linux/ClockChangeWatch.h"
#include "QuorvaleKit/time/PomodoroEngine.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Result = ClockChangeKernel::ReadResult;

// A kernel whose descriptor is a real eventfd made readable by the test, and whose reads answer as
// scripted: this machine's clock is not the test's to set.
class PretendKernel final : public ClockChangeKernel {
 public:
  int open() override {
    fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
  }
  bool arm(int) override {
    ++arms;
    return true;
  }
  Result read(int f) override {
    std::uint64_t v = 0;
    if (::read(f, &v, sizeof v) != sizeof v) return Result::nothing;
    if (answers.empty()) return Result::nothing;
    const auto r = answers.front();
    answers.pop_front();
    return r;
  }
  void close(int f) override {
    ::close(f);
    closed = true;
  }
  void ready(Result answer) {
    answers.push_back(answer);
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }

  int fd = -1;
  int arms = 0;
  bool closed = false;
  std::deque<Result> answers;
};

TEST(ClockChangeWatch, ReportsEachClockSetAndReArms) {
  test::qtApplication();
  auto kernel = std::make_shared<PretendKernel>();
  int reports = 0;
  {
    ClockChangeWatch watch(kernel, [&] { ++reports; });
    EXPECT_TRUE(watch.watching());
    EXPECT_EQ(kernel->arms, 1);
    kernel->ready(Result::clockSet);
    ASSERT_TRUE(test::spinUntil([&] { return reports == 1; }, 5));
    EXPECT_EQ(kernel->arms, 2);
    kernel->ready(Result::expired);  // far-ahead expiry: armed again, no report
    ASSERT_TRUE(test::spinUntil([&] { return kernel->arms == 3; }, 5));
    kernel->ready(Result::clockSet);
    ASSERT_TRUE(test::spinUntil([&] { return reports == 2; }, 5));
    kernel->ready(Result::failed);  // a broken descriptor stops the watch instead of spinning
    ASSERT_TRUE(test::spinUntil([&] { return !watch.watching(); }, 5));
    kernel->ready(Result::clockSet);
    test::spinFor(0.05);
    EXPECT_EQ(reports, 2);
  }
  EXPECT_TRUE(kernel->closed);
}

// The real kernel accepts the descriptor and the cancel-on-set arming, and says nothing while the clock stands.
TEST(ClockChangeWatch, RealTimerDescriptorArmsQuietly) {
  test::qtApplication();
  auto kernel = linuxClockChangeKernel();
  const int fd = kernel->open();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(kernel->arm(fd));
  EXPECT_EQ(kernel->read(fd), Result::nothing);
  kernel->close(fd);
  int reports = 0;
  ClockChangeWatch watch(kernel, [&] { ++reports; });
  EXPECT_TRUE(watch.watching());
  test::spinFor(0.05);
  EXPECT_EQ(reports, 0);
}

// The session's events: a wake is the end of sleep even when the screen is still locked.
TEST(SystemTimeChangeEvents, WakeIsTheEndOfSleepWhateverElseHolds) {
  test::qtApplication();
  test::ManualMainLoop loop;
  auto source = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity monitor(source, loop);
  auto events = systemTimeChangeEvents(&monitor);
  int wakes = 0;
  auto sub = events->observeWake([&] { ++wakes; });
  source->report(ActivityPause::locked, true);
  source->report(ActivityPause::asleep, true);
  source->report(ActivityPause::asleep, false);
  EXPECT_EQ(wakes, 1);
  source->report(ActivityPause::locked, false);
  EXPECT_EQ(wakes, 1);
  sub.cancel();
  source->report(ActivityPause::asleep, true);
  source->report(ActivityPause::asleep, false);
  EXPECT_EQ(wakes, 1);
  // Events that outlive nobody: the monitor keeps its handler, which finds the events gone.
  events.reset();
  source->report(ActivityPause::asleep, true);
  source->report(ActivityPause::asleep, false);
}

}  // namespace
}  // namespace quorvale
