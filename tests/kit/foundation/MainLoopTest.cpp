#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <limits>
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

}  // namespace
}  // namespace quorvale
