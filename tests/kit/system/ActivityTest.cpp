#include <gtest/gtest.h>

#include "QuorvaleKit/system/Activity.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using enum ActivityPause;

// Facts told by hand, as the application tells the engine's readers.
struct HandSource {
  bool locked = false;
  std::shared_ptr<ReportedActivitySource> source = std::make_shared<ReportedActivitySource>([this] { return locked; });
  void tell(ActivityPause reason, bool holds) { source->report(reason, holds); }
};

struct Recorder {
  std::vector<std::string> log;
  std::vector<Subscription> handlers;
  void attach(QuorvaleActivity& monitor) {
    handlers.push_back(monitor.onPause([this] { log.push_back("pause"); }));
    handlers.push_back(monitor.onWake([this] { log.push_back("wake"); }));
  }
};

TEST(QuorvaleActivity, FirstReasonPausesLastReasonWakes) {
  test::ManualMainLoop loop;
  auto hand = std::make_unique<HandSource>();
  auto* source = hand.get();
  QuorvaleActivity monitor(source->source, loop);
  Recorder r;
  r.attach(monitor);
  EXPECT_TRUE(monitor.isActive());

  struct Step {
    ActivityPause reason;
    bool holds;
    QuorvaleActivity::Pauses after;
    std::vector<std::string> log;
  };
  const std::vector<Step> steps{
      {displaysAsleep, true, {displaysAsleep}, {"pause"}},
      {asleep, true, {asleep, displaysAsleep}, {"pause"}},  // already paused: nothing more runs
      {asleep, false, {displaysAsleep}, {"pause"}},         // the displays still sleep
      {displaysAsleep, false, {}, {"pause", "wake"}},
      {asleep, false, {}, {"pause", "wake"}},  // a wake without a sleep does nothing
      {locked, true, {locked}, {"pause", "wake", "pause"}},
      {locked, true, {locked}, {"pause", "wake", "pause"}},  // twice locked, once unlocked
      {locked, false, {}, {"pause", "wake", "pause", "wake"}},
      {away, true, {away}, {"pause", "wake", "pause", "wake", "pause"}},
      {away, false, {}, {"pause", "wake", "pause", "wake", "pause", "wake"}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    source->tell(steps[i].reason, steps[i].holds);
    EXPECT_EQ(monitor.pauses(), steps[i].after) << "step " << i;
    EXPECT_EQ(r.log, steps[i].log) << "step " << i;
    EXPECT_EQ(monitor.isActive(), steps[i].after.empty()) << "step " << i;
  }
}

// A wake from sleep to a locked screen ends the sleep while the monitor stays paused: the reason's own
// handlers run then, and only for an end of a reason that held.
TEST(QuorvaleActivity, EndHandlersRunWhenTheirReasonEndsWhateverElseHolds) {
  test::ManualMainLoop loop;
  auto hand = std::make_unique<HandSource>();
  QuorvaleActivity monitor(hand->source, loop);
  std::vector<std::string> log;
  const Subscription slept = monitor.onEnd(asleep, [&] { log.push_back("slept"); });
  const Subscription unlocked = monitor.onEnd(locked, [&] { log.push_back("unlocked"); });
  const Subscription woken = monitor.onWake([&] { log.push_back("wake"); });

  hand->tell(asleep, false);  // never asleep
  EXPECT_TRUE(log.empty());
  hand->tell(asleep, true);
  hand->tell(locked, true);
  hand->tell(asleep, false);
  EXPECT_EQ(log, (std::vector<std::string>{"slept"}));
  EXPECT_FALSE(monitor.isActive());
  hand->tell(locked, false);
  EXPECT_EQ(log, (std::vector<std::string>{"slept", "unlocked", "wake"}));
}

TEST(QuorvaleActivity, StartsLockedWithoutRunningHandlers) {
  test::ManualMainLoop loop;
  auto hand = std::make_unique<HandSource>();
  auto* source = hand.get();
  source->locked = true;
  QuorvaleActivity monitor(source->source, loop);
  Recorder r;
  r.attach(monitor);
  EXPECT_EQ(monitor.pauses(), QuorvaleActivity::Pauses{locked});
  EXPECT_FALSE(monitor.isActive());
  EXPECT_TRUE(monitor.screenLocked());
  EXPECT_TRUE(r.log.empty());
  source->tell(locked, false);
  EXPECT_EQ(r.log, std::vector<std::string>{"wake"});
}

TEST(QuorvaleActivity, HandlersRunInOrderAndOneAddedDuringAPassWaits) {
  test::ManualMainLoop loop;
  auto hand = std::make_unique<HandSource>();
  auto* source = hand.get();
  QuorvaleActivity monitor(source->source, loop);
  std::vector<int> order;
  std::vector<Subscription> added;
  const Subscription first = monitor.onWake([&] {
    order.push_back(1);
    added.push_back(monitor.onWake([&] { order.push_back(3); }));
  });
  const Subscription second = monitor.onWake([&] { order.push_back(2); });
  monitor.pause(asleep);
  monitor.resume(asleep);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  monitor.pause(asleep);
  monitor.resume(asleep);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2, 3}));
}

// A handler's owner may go before the monitor: once its subscription ends the handler is never called,
// not even later in a pass that was under way when it was removed.
TEST(QuorvaleActivity, HandlersEndWithTheirSubscription) {
  test::ManualMainLoop loop;
  auto hand = std::make_unique<HandSource>();
  QuorvaleActivity monitor(hand->source, loop);
  std::vector<std::string> log;
  Subscription later;
  Subscription paused = monitor.onPause([&] { log.push_back("pause"); });
  Subscription ended = monitor.onEnd(asleep, [&] { log.push_back("slept"); });
  const Subscription first = monitor.onWake([&] {
    log.push_back("first");
    later.cancel();
  });
  later = monitor.onWake([&] { log.push_back("later"); });

  hand->tell(asleep, true);
  hand->tell(asleep, false);
  EXPECT_EQ(log, (std::vector<std::string>{"pause", "slept", "first"}));

  log.clear();
  paused.cancel();
  ended = Subscription();
  hand->tell(asleep, true);
  hand->tell(asleep, false);
  EXPECT_EQ(log, std::vector<std::string>{"first"});
}

TEST(QuorvaleActivity, TimersDropTicksWhilePausedAndKeepTheirSchedule) {
  test::ManualMainLoop loop(0.0);
  auto hand = std::make_unique<HandSource>();
  auto* source = hand.get();
  QuorvaleActivity monitor(source->source, loop);
  std::vector<TimePoint> ticks;
  auto timer = monitor.makeTimer(60.0, std::nullopt, [&] { ticks.push_back(loop.now()); });
  EXPECT_DOUBLE_EQ(timer->tolerance(), 12.0);
  EXPECT_DOUBLE_EQ(monitor.makeTimer(60.0, 1.0, [] {})->tolerance(), 1.0);

  loop.advance(60.0);
  EXPECT_EQ(ticks, std::vector<TimePoint>{60.0});
  loop.advance(30.0);
  source->tell(away, true);  // switched away at 90 s
  loop.advance(60.0);        // the fire at 120 s is dropped
  EXPECT_EQ(ticks, std::vector<TimePoint>{60.0});
  source->tell(away, false);  // back at 150 s: nothing fires now
  EXPECT_EQ(ticks, std::vector<TimePoint>{60.0});
  loop.advance(29.0);
  EXPECT_EQ(ticks, std::vector<TimePoint>{60.0});
  loop.advance(1.0);  // the next scheduled fire, at 180 s
  EXPECT_EQ(ticks, (std::vector<TimePoint>{60.0, 180.0}));

  timer->invalidate();
  loop.advance(600.0);
  EXPECT_EQ(ticks.size(), 2u);
}

TEST(QuorvaleActivity, TickUnlessPausedGatesOnTheMonitor) {
  test::ManualMainLoop loop;
  auto hand = std::make_unique<HandSource>();
  auto* source = hand.get();
  QuorvaleActivity monitor(source->source, loop);
  int runs = 0;
  QuorvaleActivity::tickUnlessPaused(monitor, [&] { ++runs; });
  monitor.pause(displaysAsleep);
  QuorvaleActivity::tickUnlessPaused(monitor, [&] { ++runs; });
  monitor.resume(displaysAsleep);
  QuorvaleActivity::tickUnlessPaused(monitor, [&] { ++runs; });
  EXPECT_EQ(runs, 2);
}

// A loop that runs its timers only when told, at whatever time it is told: a busy main thread.
class LateLoop final : public MainLoop {
 public:
  TimePoint now() const override { return now_; }
  void post(std::function<void()> action) override { action(); }
  std::shared_ptr<TimerToken> schedule(TimePoint at, Duration, std::function<void()> action) override {
    requested.push_back(at);
    pending = std::move(action);
    return nullptr;
  }
  void fireAt(TimePoint t) {
    now_ = t;
    auto action = std::exchange(pending, nullptr);
    action();
  }
  TimePoint now_ = 0;
  std::vector<TimePoint> requested;
  std::function<void()> pending;
};

TEST(RepeatingTimer, ALateFireSkipsToTheNextPointOfTheSchedule) {
  LateLoop loop;
  int ticks = 0;
  RepeatingTimer timer(loop, 10.0, 0, [&] { ++ticks; });
  loop.fireAt(10.0);
  loop.fireAt(45.0);  // the main thread was busy: 20, 30 and 40 were missed
  loop.fireAt(50.5);
  EXPECT_EQ(ticks, 3) << "one tick per fire, missed ones are not made up";
  EXPECT_EQ(loop.requested, (std::vector<TimePoint>{10.0, 20.0, 50.0, 60.0}));
  EXPECT_DOUBLE_EQ(timer.nextFire(), 60.0);
}

TEST(RepeatingTimer, ATickMayInvalidateItsOwnTimer) {
  test::ManualMainLoop loop(0.0);
  int ticks = 0;
  std::unique_ptr<RepeatingTimer> timer;
  timer = std::make_unique<RepeatingTimer>(loop, 1.0, 0, [&] {
    ++ticks;
    timer->invalidate();
  });
  loop.advance(5.0);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(loop.pendingTimers(), 0u);
}

}  // namespace
}  // namespace quorvale
