#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

TEST(QtMainLoop, TimersFireInOrderAndCancelledOnesNever) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  QtMainLoop loop;
  std::vector<int> fired;
  const TimePoint now = loop.now();
  loop.schedule(now + 0.06, 0.0, [&] { fired.push_back(2); });
  auto cancelled = loop.schedule(now + 0.03, 0.0, [&] { fired.push_back(99); });
  loop.schedule(now - 5.0, 0.0, [&] { fired.push_back(1); });  // in the past: fires at once
  loop.post([&] { fired.push_back(0); });
  cancelled->cancel();
  QTimer::singleShot(200, &app, [&] { app.quit(); });
  app.exec();
  EXPECT_EQ(fired, (std::vector<int>{0, 1, 2}));
}

TEST(QtMainLoop, FarFutureTimersWait) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  QtMainLoop loop;
  std::vector<int> fired;
  const TimePoint now = loop.now();
  // Past what one timer holds in milliseconds (about 24.8 days), up to beyond any clock.
  loop.schedule(now + 30.0 * 86400, 0.0, [&] { fired.push_back(1); });
  loop.schedule(now + 1e12, 1e6, [&] { fired.push_back(2); });
  loop.schedule(now + std::numeric_limits<double>::infinity(), 0.0, [&] { fired.push_back(3); });
  loop.schedule(now + 0.02, 0.0, [&] { fired.push_back(0); });
  QTimer::singleShot(150, &app, [&] { app.quit(); });
  app.exec();
  EXPECT_EQ(fired, (std::vector<int>{0}));
}

TEST(QtMainLoop, WaitsLongerThanOneTimerAreTakenInSteps) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  QtMainLoop loop(20);
  std::vector<std::pair<int, TimePoint>> fired;
  const TimePoint now = loop.now();
  loop.schedule(now + 0.15, 0.0, [&] { fired.emplace_back(2, systemNow()); });
  loop.schedule(now + 0.01, 0.0, [&] { fired.emplace_back(1, systemNow()); });
  auto cancelled = loop.schedule(now + 0.1, 0.0, [&] { fired.emplace_back(99, systemNow()); });
  QTimer::singleShot(50, &app, [&] { cancelled->cancel(); });
  QTimer::singleShot(400, &app, [&] { app.quit(); });
  app.exec();
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0].first, 1);
  EXPECT_EQ(fired[1].first, 2);
  // Never before its time (the clock's millisecond rounding aside).
  EXPECT_GE(fired[1].second, now + 0.15 - 0.002);
}

TEST(ManualMainLoop, AdvanceRunsDueTimersAtTheirTimes) {
  test::ManualMainLoop loop(100.0);
  std::vector<std::pair<int, TimePoint>> fired;
  loop.schedule(102.0, 0, [&] {
    fired.emplace_back(2, loop.now());
    loop.schedule(loop.now() + 0.5, 0, [&] { fired.emplace_back(3, loop.now()); });
  });
  loop.schedule(101.0, 0, [&] { fired.emplace_back(1, loop.now()); });
  auto token = loop.schedule(101.5, 0, [&] { fired.emplace_back(9, loop.now()); });
  token->cancel();
  loop.advance(2.2);
  EXPECT_EQ(fired, (std::vector<std::pair<int, TimePoint>>{{1, 101.0}, {2, 102.0}}));
  EXPECT_EQ(loop.pendingTimers(), 1u);
  loop.advance(1.0);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[2], (std::pair<int, TimePoint>{3, 102.5}));
  EXPECT_DOUBLE_EQ(loop.now(), 103.2);
}

// What each loop makes of a pipe: its bytes reach `ready` as they come, and its end; a watch ended in its own
// `ready` hears nothing more, and a watch that went hears nothing at all. `turn` runs the loop once.
void watchesAPipe(MainLoop& loop, const std::function<void()>& turn) {
  // Until the condition holds, with a limit no loaded machine reaches.
  const auto turnUntil = [&](const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      turn();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  // What should not come gets a few turns to come.
  const auto turnAFew = [&] {
    for (int i = 0; i < 20; ++i) {
      turn();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  std::string got;
  int ends = 0;
  int callsAfterEnd = 0;
  std::unique_ptr<DescriptorWatch> watch;
  watch = loop.watchReadable(fds[0], [&] {
    if (!watch) ++callsAfterEnd;
    char buffer[64];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    if (n == 0) {
      ++ends;
      watch.reset();
    }
  });
  ASSERT_EQ(::write(fds[1], "one", 3), 3);
  EXPECT_TRUE(turnUntil([&] { return got == "one"; })) << got;
  ASSERT_EQ(::write(fds[1], "two", 3), 3);
  ::close(fds[1]);
  EXPECT_TRUE(turnUntil([&] { return ends == 1; }));
  EXPECT_EQ(got, "onetwo");
  // The end still reads: a watch still there would be told again and again.
  turnAFew();
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(callsAfterEnd, 0);
  ::close(fds[0]);

  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  int told = 0;
  auto gone = loop.watchReadable(fds[0], [&] { ++told; });
  gone.reset();
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  turnAFew();
  EXPECT_EQ(told, 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(QtMainLoop, WatchesADescriptorUntilTheWatchGoes) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  QtMainLoop loop;
  watchesAPipe(loop, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
}

TEST(ManualMainLoop, WatchesADescriptorUntilTheWatchGoes) {
  test::ManualMainLoop loop;
  watchesAPipe(loop, [&] { loop.runPending(); });
  // A descriptor that reads wakes a wait for posted work, since nothing is posted for it.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  auto watch = loop.watchReadable(fds[0], [] {});
  EXPECT_FALSE(loop.waitForPosted(0.05));
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  EXPECT_TRUE(loop.waitForPosted(30));
  watch.reset();
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace quorvale
