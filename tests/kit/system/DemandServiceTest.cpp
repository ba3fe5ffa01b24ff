#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>

#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/DemandService.h"
#include "tests/support/PretendReads.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// What a pretend view asks for: a set of parts and how often.
struct Want {
  unsigned parts = 1;
  Duration every = 60;
  friend bool operator==(const Want&, const Want&) = default;
};

// A read covers a demand that wants none of the parts it did not read, at no faster a pace.
bool asksNoMore(const Want& read, const Want& wanted) {
  return (wanted.parts & ~read.parts) == 0 && read.every <= wanted.every;
}

struct Reading {
  int number = 0;
  std::string thread;
  friend bool operator==(const Reading&, const Reading&) = default;
};

std::string threadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

using Service = DemandService<Reading, Want>;

struct Rig {
  test::ManualMainLoop loop{1000};
  std::shared_ptr<ReportedActivitySource> source = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity{source, loop};
  test::PretendReads<Want, int> reads;
  std::vector<Reading> published;
  std::vector<Reading> landed;
  // A value of 0 reads again after a tenth of the demanded wait.
  std::unique_ptr<Service> service;
  Subscription subscription;

  Rig() { make(); }
  ~Rig() { reads.close(); }

  void make() {
    Service::Steps steps;
    steps.plan = [this](const Want& want) -> Service::ReadStep {
      if (skip) return {};
      if (duringPlan) duringPlan();
      return [read = reads.reader(), want] { return Reading{read(want), threadName()}; };
    };
    steps.next = [this](const Reading& last, const Want& want) {
      return pace * (last.number == 0 ? want.every / 10 : want.every);
    };
    steps.combine = [](const std::vector<Want>& all) {
      Want live{0, all.front().every};
      for (const auto& w : all) {
        live.parts |= w.parts;
        live.every = std::min(live.every, w.every);
      }
      return live;
    };
    steps.covers = covers;
    steps.landed = [this](const Reading& r) { landed.push_back(r); };
    steps.running = [this](bool on) { runs.push_back(on); };
    steps.stopDelay = stopDelay;
    service = std::make_unique<Service>(loop, activity, "test.pretend", steps, Reading{-1, ""});
    subscription = service->observe([this](const Reading& r) { published.push_back(r); });
  }

  void finishWith(int number) {
    reads.answer(number);
    test::landRead(loop, *service);
  }
  std::vector<int> numbers() const {
    std::vector<int> out;
    for (const auto& r : published) out.push_back(r.number);
    return out;
  }

  bool skip = false;
  Duration stopDelay = 0;
  std::function<bool(const Want&, const Want&)> covers;
  std::function<void()> duringPlan;
  std::vector<bool> runs;
  double pace = 1;
};

TEST(DemandService, ReadsOnlyWhileAViewHoldsADemandAndPublishesOnTheMainThread) {
  Rig rig;
  rig.loop.advance(1000);
  EXPECT_EQ(rig.service->readsStarted(), 0) << "no demand, no read";
  EXPECT_FALSE(rig.service->nextRead().has_value());

  DemandToken token = rig.service->demand(Want{2, 60});
  EXPECT_TRUE(token.holds());
  ASSERT_TRUE(rig.service->isReading());
  EXPECT_EQ(rig.service->lastRead(), 2000.0);
  rig.finishWith(7);
  ASSERT_EQ(rig.published.size(), 1u);
  EXPECT_EQ(rig.published[0].number, 7);
  // The read ran on the service's own named worker, and landed here.
  EXPECT_EQ(rig.published[0].thread, "test.pretend");
  EXPECT_EQ(rig.service->value().number, 7);
  EXPECT_EQ(rig.reads.requests(), (std::vector<Want>{Want{2, 60}}));

  // The next read waits the rule's interval after the landing.
  EXPECT_EQ(rig.service->nextRead(), 2060.0);
  rig.loop.advance(59);
  EXPECT_FALSE(rig.service->isReading());
  rig.loop.advance(1);
  ASSERT_TRUE(rig.service->isReading());
  EXPECT_EQ(rig.service->lastRead(), 2060.0);
  // A value of 0 asks for the next read sooner.
  rig.finishWith(0);
  EXPECT_EQ(rig.service->nextRead(), 2066.0);
  EXPECT_EQ(rig.numbers(), (std::vector<int>{7, 0}));
}

TEST(DemandService, DroppingTheLastTokenStopsReadingOnTheNextTurnOfTheLoop) {
  Rig rig;
  DemandToken slow = rig.service->demand(Want{1, 100});
  rig.finishWith(1);
  DemandToken fast = rig.service->demand(Want{1, 20});
  // A new live demand reads at once.
  ASSERT_TRUE(rig.service->isReading());
  rig.finishWith(2);
  EXPECT_EQ(rig.service->nextRead(), 1020.0);

  fast.reset();
  EXPECT_FALSE(fast.holds());
  EXPECT_EQ(rig.service->live(), (Want{1, 20})) << "withdrawn later on the main loop";
  rig.loop.runPending();
  EXPECT_EQ(rig.service->live(), (Want{1, 100}));
  ASSERT_TRUE(rig.service->isReading()) << "the live demand changed";
  rig.finishWith(2);
  EXPECT_EQ(rig.service->nextRead(), 1100.0);

  {
    // A moved-from token holds nothing; the demand moves with it.
    DemandToken moved = std::move(slow);
    EXPECT_FALSE(slow.holds());
    slow.reset();
    rig.loop.runPending();
    EXPECT_TRUE(rig.service->hasDemand());
  }
  rig.loop.runPending();
  EXPECT_FALSE(rig.service->hasDemand());
  EXPECT_FALSE(rig.service->nextRead().has_value());
  const auto started = rig.service->readsStarted();
  rig.loop.advance(10000);
  EXPECT_EQ(rig.service->readsStarted(), started);
  EXPECT_EQ(rig.numbers(), (std::vector<int>{1, 2})) << "an unchanged value is not published again";
  EXPECT_EQ(rig.landed.size(), 3u) << "every read lands";
}

TEST(DemandService, ANewDemandWithinTheIntervalWaitsForTheTimer) {
  Rig rig;
  auto first = rig.service->demand(Want{1, 100});
  rig.finishWith(1);
  first.reset();
  rig.loop.advance(50);
  auto again = rig.service->demand(Want{1, 100});
  EXPECT_FALSE(rig.service->isReading()) << "read 50 s ago: not due";
  EXPECT_EQ(rig.service->nextRead(), 1100.0);
  rig.loop.advance(50);
  EXPECT_TRUE(rig.service->isReading());
}

TEST(DemandService, ACoveringRuleReadsAtOnceOnlyForADemandThatAsksMore) {
  Rig rig;
  rig.covers = asksNoMore;
  rig.make();
  auto both = rig.service->demand(Want{3, 100});
  rig.finishWith(1);
  auto one = rig.service->demand(Want{1, 100});
  EXPECT_FALSE(rig.service->isReading()) << "asked already";
  both.reset();
  rig.loop.runPending();
  EXPECT_EQ(rig.service->live(), (Want{1, 100}));
  EXPECT_FALSE(rig.service->isReading()) << "asks less";
  EXPECT_EQ(rig.service->nextRead(), 1100.0);
  auto more = rig.service->demand(Want{4, 100});
  ASSERT_TRUE(rig.service->isReading()) << "asks a part no read brought";
  rig.finishWith(2);
  EXPECT_EQ(rig.reads.requests(), (std::vector<Want>{Want{3, 100}, Want{5, 100}}));
}

// After a stop, a demand that asks what the last one did not reads at once, as it would while running or
// within the stop delay; it used to wait for the timer of the last read.
TEST(DemandService, ADemandAfterAStopThatAsksMoreReadsAtOnce) {
  struct Case {
    Want after;
    bool paused;
    bool readsAtOnce;
  };
  for (const Case& c : {Case{Want{1, 100}, false, false}, Case{Want{2, 100}, false, true},
                        Case{Want{1, 50}, false, true}, Case{Want{2, 100}, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.after.parts << " every " << c.after.every << " paused " << c.paused);
    Rig rig;
    rig.covers = asksNoMore;
    rig.make();
    auto token = rig.service->demand(Want{1, 100});
    rig.finishWith(1);
    token.reset();
    rig.loop.runPending();
    ASSERT_FALSE(rig.service->isRunning());
    rig.loop.advance(10);
    if (c.paused) rig.activity.pause(ActivityPause::locked);
    token = rig.service->demand(c.after);
    // Paused, the wake reads.
    if (c.paused) rig.activity.resume(ActivityPause::locked);
    EXPECT_EQ(rig.service->isReading(), c.readsAtOnce);
    if (!c.readsAtOnce) {
      EXPECT_EQ(rig.service->nextRead(), 1100.0) << "the timer keeps the last read's pace";
    }
  }
}

TEST(DemandService, ViewsJoiningOrLeavingWithTheSameDemandKeepThePace) {
  Rig rig;
  auto first = rig.service->demand(Want{1, 30});
  rig.finishWith(1);
  rig.loop.advance(10);
  auto second = rig.service->demand(Want{1, 30});
  first.reset();
  rig.loop.runPending();
  EXPECT_FALSE(rig.service->isReading());
  EXPECT_EQ(rig.service->nextRead(), 1030.0);
  rig.loop.advance(19.9);
  EXPECT_FALSE(rig.service->isReading());
  rig.loop.advance(0.1);
  ASSERT_TRUE(rig.service->isReading());
  rig.finishWith(1);

  // The last view leaving stops the timer without a read.
  second.reset();
  rig.loop.runPending();
  EXPECT_FALSE(rig.service->nextRead().has_value());
  EXPECT_EQ(rig.loop.pendingTimers(), 0u);
  rig.loop.advance(1000);
  EXPECT_EQ(rig.service->readsStarted(), 2);
}

TEST(DemandService, AReturningDemandReadsAtOnceOnlyWhenTheLastReadIsOldEnough) {
  struct Case {
    Duration away;
    bool readsAtOnce;
  };
  // Due from the due fraction of the wait on, so a timer deferred by its tolerance never skips a read.
  for (const Case& c : {Case{50, false}, Case{79.9, false}, Case{80, true}, Case{90, true}}) {
    SCOPED_TRACE(c.away);
    Rig rig;
    auto token = rig.service->demand(Want{1, 100});
    rig.finishWith(1);
    token.reset();
    rig.loop.runPending();
    rig.loop.advance(c.away);
    token = rig.service->demand(Want{1, 100});
    EXPECT_EQ(rig.service->isReading(), c.readsAtOnce);
    if (c.readsAtOnce) {
      rig.finishWith(1);
      EXPECT_EQ(rig.service->nextRead(), 1100.0 + c.away);
    } else {
      EXPECT_EQ(rig.service->nextRead(), 1100.0) << "the timer keeps the last read's pace";
    }
  }
}

TEST(DemandService, EveryPauseMustEndBeforeTheWakeReads) {
  Rig rig;
  rig.source->report(ActivityPause::locked, true);
  auto token = rig.service->demand(Want{1, 100});
  rig.loop.advance(250);
  rig.source->report(ActivityPause::asleep, true);
  rig.source->report(ActivityPause::locked, false);
  EXPECT_FALSE(rig.service->isReading()) << "still asleep";
  EXPECT_FALSE(rig.service->nextRead().has_value());
  rig.source->report(ActivityPause::asleep, false);
  ASSERT_TRUE(rig.service->isReading());
  rig.finishWith(1);
  EXPECT_EQ(rig.service->nextRead(), 1350.0);
}

TEST(DemandService, APaceChangeMovesTheTimerButReadsNothing) {
  Rig rig;
  rig.pace = 0.5;
  rig.service->paceChanged();
  EXPECT_FALSE(rig.service->nextRead().has_value()) << "no demand, no timer";
  auto token = rig.service->demand(Want{1, 100});
  rig.finishWith(1);
  EXPECT_EQ(rig.service->nextRead(), 1050.0);
  rig.loop.advance(10);
  rig.pace = 0.5;  // the same answer: the timer stays
  rig.service->paceChanged();
  EXPECT_EQ(rig.service->nextRead(), 1050.0);
  rig.pace = 2;
  rig.service->paceChanged();
  EXPECT_FALSE(rig.service->isReading());
  EXPECT_EQ(rig.service->nextRead(), 1200.0);
  rig.loop.advance(189.9);
  EXPECT_FALSE(rig.service->isReading());
  rig.loop.advance(0.1);
  EXPECT_TRUE(rig.service->isReading());
}

TEST(DemandService, TriggersFromThePlanItselfStartNoSecondRead) {
  Rig rig;
  int plans = 0;
  rig.duringPlan = [&] {
    ++plans;
    // A plan's own notification reaching a view that asks to read now.
    rig.service->readNow();
  };
  auto token = rig.service->demand(Want{1, 100});
  ASSERT_TRUE(rig.service->isReading());
  EXPECT_EQ(plans, 1);
  rig.finishWith(1);
  EXPECT_FALSE(rig.service->isReading());
  EXPECT_EQ(rig.service->readsStarted(), 1);
  EXPECT_EQ(rig.service->nextRead(), 1100.0);
}

TEST(DemandService, APausedServiceReadsNothingAndCatchesUpOnWake) {
  Rig rig;
  rig.source->report(ActivityPause::locked, true);
  auto token = rig.service->demand(Want{1, 100});
  EXPECT_FALSE(rig.service->isReading());
  rig.loop.advance(1000);
  EXPECT_EQ(rig.service->readsStarted(), 0);
  rig.source->report(ActivityPause::locked, false);
  ASSERT_TRUE(rig.service->isReading()) << "never read: due on wake";
  rig.finishWith(1);

  struct Case {
    Duration asleep;
    bool triggered;
    bool readsOnWake;
  };
  for (const Case& c : {Case{50, false, false}, Case{90, false, true}, Case{10, true, true}, Case{500, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.asleep << " s asleep, triggered " << c.triggered);
    const auto started = rig.service->readsStarted();
    const TimePoint read = *rig.service->lastRead();
    rig.source->report(ActivityPause::asleep, true);
    EXPECT_FALSE(rig.service->nextRead().has_value());
    if (c.triggered) rig.service->readNow();
    rig.loop.advance(c.asleep);
    EXPECT_EQ(rig.service->readsStarted(), started);
    rig.source->report(ActivityPause::asleep, false);
    EXPECT_EQ(rig.service->isReading(), c.readsOnWake);
    if (c.readsOnWake) {
      rig.finishWith(1);
    } else {
      EXPECT_EQ(rig.service->nextRead(), read + 100);
      rig.loop.advance(read + 100 - rig.loop.now());
      ASSERT_TRUE(rig.service->isReading());
      rig.finishWith(1);
    }
  }

  // A read under way when the pause comes lands, and the next waits for the wake.
  rig.service->readNow();
  ASSERT_TRUE(rig.service->isReading());
  rig.source->report(ActivityPause::displaysAsleep, true);
  rig.finishWith(3);
  EXPECT_EQ(rig.service->value().number, 3);
  EXPECT_FALSE(rig.service->nextRead().has_value());
  const auto started = rig.service->readsStarted();
  rig.loop.advance(1000);
  EXPECT_EQ(rig.service->readsStarted(), started);
}

TEST(DemandService, PushTriggers) {
  Rig rig;
  rig.service->sourceChanged();
  EXPECT_EQ(rig.service->readsStarted(), 0) << "nothing wants data";
  // Someone's "read now" reads without demand, sets no pace, and counts as a fresh read for the next demand.
  rig.service->readNow();
  ASSERT_TRUE(rig.service->isReading());
  rig.finishWith(1);
  EXPECT_FALSE(rig.service->nextRead().has_value());
  auto token = rig.service->demand(Want{1, 100});
  EXPECT_FALSE(rig.service->isReading());
  EXPECT_EQ(rig.service->nextRead(), 1100.0);

  // "Read now" reads at once and restarts the pace from its landing.
  rig.loop.advance(30);
  rig.service->readNow();
  ASSERT_TRUE(rig.service->isReading());
  EXPECT_FALSE(rig.service->nextRead().has_value());
  // Under way: a second "read now" is dropped, a change of the source reads once more after it.
  rig.service->readNow();
  rig.finishWith(2);
  EXPECT_FALSE(rig.service->isReading());
  EXPECT_EQ(rig.service->nextRead(), 1130.0);
  rig.service->readNow();
  rig.service->sourceChanged();
  rig.service->sourceChanged();
  rig.finishWith(3);
  ASSERT_TRUE(rig.service->isReading()) << "the follow-up";
  rig.finishWith(4);
  EXPECT_FALSE(rig.service->isReading());
  EXPECT_EQ(rig.service->readsStarted(), 4);

  // An action's "read again" reads without demand, and once more after a read under way.
  token.reset();
  rig.loop.runPending();
  rig.service->readAgain();
  ASSERT_TRUE(rig.service->isReading());
  rig.service->readAgain();
  rig.finishWith(5);
  ASSERT_TRUE(rig.service->isReading()) << "the follow-up";
  rig.finishWith(5);
  EXPECT_FALSE(rig.service->isReading());
  EXPECT_FALSE(rig.service->nextRead().has_value());
  token = rig.service->demand(Want{1, 100});

  // A trigger that could not read (no demand) makes the next demand read though the data is fresh.
  token.reset();
  rig.loop.runPending();
  rig.service->sourceChanged();
  token = rig.service->demand(Want{1, 100});
  EXPECT_TRUE(rig.service->isReading());
}

TEST(DemandService, AnEmptyReadStepSkipsTheReadAndKeepsThePace) {
  Rig rig;
  rig.skip = true;
  auto token = rig.service->demand(Want{1, 100});
  EXPECT_FALSE(rig.service->isReading());
  rig.service->publish(Reading{42, "demo"});
  EXPECT_EQ(rig.numbers(), std::vector<int>{42});
  rig.service->publish(Reading{42, "demo"});
  EXPECT_EQ(rig.published.size(), 1u);
  EXPECT_EQ(rig.service->nextRead(), 1100.0);
  rig.loop.advance(100);
  EXPECT_EQ(rig.service->readsStarted(), 0);
  EXPECT_EQ(rig.service->lastRead(), 1100.0) << "a skipped read counts for the pace";
  rig.skip = false;
  rig.loop.advance(100);
  EXPECT_TRUE(rig.service->isReading());
}

TEST(DemandService, ActionsRunOnTheWorkerAfterTheReadAndTheRuleCanMoveTheTimer) {
  Rig rig;
  auto token = rig.service->demand(Want{1, 100});
  ASSERT_TRUE(rig.service->isReading());
  bool acted = false;
  std::string actionThread;
  rig.service->perform([&acted, &actionThread] {
    return std::function<void()>([&acted, &actionThread, name = threadName()] {
      actionThread = name;
      acted = true;
    });
  });
  rig.finishWith(1);
  test::runUntil(rig.loop, [&] { return acted; });
  EXPECT_EQ(actionThread, "test.pretend");

  EXPECT_EQ(rig.service->nextRead(), 1100.0);
  rig.pace = 0.5;
  rig.service->paceChanged();
  EXPECT_EQ(rig.service->nextRead(), 1050.0);
  rig.loop.advance(50);
  EXPECT_TRUE(rig.service->isReading());
}

TEST(DemandService, TokensAndReadsOutlivingTheServiceDoNothing) {
  // Answered and posted back, but the service goes before the loop runs the landing.
  {
    Rig rig;
    auto token = rig.service->demand();
    rig.reads.answer(5);
    ASSERT_TRUE(rig.loop.waitForPosted());
    rig.service.reset();
    rig.loop.runPending();
    EXPECT_TRUE(rig.published.empty());
    EXPECT_FALSE(token.holds());
    token.reset();
    rig.loop.runPending();
  }
  // Still reading while the service goes: the destructor waits for the read, which then lands nowhere.
  {
    Rig rig;
    auto token = rig.service->demand();
    std::atomic<bool> going = false;
    Worker helper("test.answer");
    helper.post([&] {
      while (!going) std::this_thread::yield();
      rig.reads.answer(6);
    });
    going = true;
    rig.service.reset();
    rig.loop.runPending();
    EXPECT_TRUE(rig.published.empty());
  }
  // Gone with a timer set: neither the timer's time nor a wake reaches it.
  {
    Rig rig;
    auto token = rig.service->demand();
    rig.finishWith(1);
    ASSERT_TRUE(rig.service->nextRead().has_value());
    rig.reads.close();
    rig.service.reset();
    rig.loop.advance(1000);
    rig.source->report(ActivityPause::locked, true);
    rig.source->report(ActivityPause::locked, false);
    EXPECT_EQ(rig.landed.size(), 1u);
    EXPECT_EQ(rig.loop.pendingTimers(), 0u);
  }
}

TEST(DemandService, AStopDelayKeepsItRunningAndAStopDropsTheReadUnderWay) {
  Rig rig;
  rig.stopDelay = 5;
  rig.make();
  DemandToken token = rig.service->demand();
  EXPECT_EQ(rig.runs, (std::vector<bool>{true}));
  ASSERT_TRUE(rig.service->isReading());

  // A view back within the delay asking the same keeps the service and its read.
  token.reset();
  rig.loop.runPending();
  EXPECT_TRUE(rig.service->hasPendingStop());
  EXPECT_TRUE(rig.service->isRunning());
  rig.loop.advance(4.9);
  token = rig.service->demand();
  EXPECT_FALSE(rig.service->hasPendingStop());
  rig.finishWith(3);
  EXPECT_EQ(rig.numbers(), (std::vector<int>{3}));
  EXPECT_EQ(rig.service->readsStarted(), 1);

  token.reset();
  rig.loop.runPending();
  rig.loop.advance(4.9);
  EXPECT_TRUE(rig.service->isRunning());
  rig.loop.advance(0.1);
  EXPECT_FALSE(rig.service->isRunning());
  EXPECT_EQ(rig.runs, (std::vector<bool>{true, false}));
  EXPECT_FALSE(rig.service->nextRead().has_value());

  // Back within the interval: no read until the timer.
  token = rig.service->demand();
  EXPECT_EQ(rig.runs, (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(rig.service->isReading());
  rig.loop.advance(60);
  ASSERT_TRUE(rig.service->isReading());
  token.reset();
  rig.loop.runPending();
  rig.loop.advance(5);
  EXPECT_FALSE(rig.service->isRunning());
  EXPECT_FALSE(rig.service->isReading());
  const auto landed = rig.service->readsLanded();
  rig.reads.answer(8);
  ASSERT_TRUE(rig.loop.waitForPosted());
  rig.loop.runPending();
  EXPECT_EQ(rig.service->readsLanded(), landed);
  EXPECT_EQ(rig.numbers(), (std::vector<int>{3})) << "a read from before the stop lands nothing";
  // What it would have brought is missing: the next start reads at once.
  token = rig.service->demand();
  ASSERT_TRUE(rig.service->isReading());
  rig.finishWith(9);
  EXPECT_EQ(rig.numbers(), (std::vector<int>{3, 9}));
}

TEST(DemandService, ADroppedReadLandsNothingAndWorkRunsOnTheWorkerInOrder) {
  Rig rig;
  DemandToken token = rig.service->demand();
  ASSERT_TRUE(rig.service->isReading());
  rig.service->dropRead();
  EXPECT_FALSE(rig.service->isReading());
  // The pace starts again from the drop.
  EXPECT_EQ(rig.service->nextRead(), rig.loop.now() + 60);

  std::vector<std::string> order;
  bool back = false;
  rig.service->perform([&order, &back] {
    order.push_back("work on " + threadName());
    return std::function<void()>([&order, &back] {
      order.push_back("landed on the main thread");
      back = true;
    });
  });
  rig.reads.answer(4);
  // Only the main thread reads `back`; the work's write to `order` comes before its landing is posted.
  while (!back) {
    ASSERT_TRUE(rig.loop.waitForPosted());
    rig.loop.runPending();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"work on test.pretend", "landed on the main thread"}));
  EXPECT_TRUE(rig.published.empty());
  EXPECT_EQ(rig.service->readsLanded(), 0);
}

// The published-state shape over a service whose reads bring a part of the state: a fold step keeps the
// state, the first read publishes even when it brings what the service started with, a demo stands in for
// the reads until it ends, and a stop keeps what was published.
struct Tally {
  int last = 0;
  int total = 0;
  friend bool operator==(const Tally&, const Tally&) = default;
};

struct ShapeRig {
  test::ManualMainLoop loop{1000};
  std::shared_ptr<ReportedActivitySource> source = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity{source, loop};
  test::PretendReads<Wanted, int> reads;
  DemandService<Tally, Wanted, int> service{loop,
                                            activity,
                                            "test.shape",
                                            {.plan = [this](const Wanted&) -> std::function<int()> {
                                               return [read = reads.reader()] { return read(Wanted{}); };
                                             },
                                             .next = [](const Tally&, const Wanted&) { return 60.0; },
                                             .fold =
                                                 [](const Tally& state, int read) {
                                                   return Tally{read, state.total + read};
                                                 }}};
  std::vector<Tally> told;
  int toldWithout = 0;
  Subscription withState = service.observe([this](const Tally& tally) { told.push_back(tally); });
  Subscription without = service.observe([this] { ++toldWithout; });

  ~ShapeRig() { reads.close(); }
  void finishWith(int number) {
    reads.answer(number);
    test::landRead(loop, service);
  }
};

TEST(DemandServiceShape, ReadsFoldIntoTheStateAndTheFirstReadPublishesEvenUnchanged) {
  ShapeRig rig;
  EXPECT_FALSE(rig.service.hasPublished());
  DemandToken view = rig.service.demand();
  rig.finishWith(0);  // the state the service started with
  EXPECT_TRUE(rig.service.hasPublished());
  EXPECT_EQ(rig.told, (std::vector<Tally>{{0, 0}}));
  EXPECT_EQ(rig.toldWithout, 1);

  rig.loop.advance(60);
  rig.finishWith(5);
  rig.loop.advance(60);
  rig.finishWith(0);
  rig.loop.advance(60);
  rig.finishWith(0);  // the same state again tells nobody
  EXPECT_EQ(rig.told, (std::vector<Tally>{{0, 0}, {5, 5}, {0, 5}}));
  EXPECT_EQ(rig.toldWithout, 3);
  EXPECT_EQ(rig.service.state(), (Tally{0, 5}));

  view.reset();
  rig.loop.runPending();
  EXPECT_FALSE(rig.service.isRunning());
  EXPECT_TRUE(rig.service.hasPublished()) << "a stop keeps what was published";
}

TEST(DemandServiceShape, ADemoStandsInForTheReadsUntilItEnds) {
  ShapeRig rig;
  rig.service.setDemo(Tally{9, 99});  // while stopped: published at once, nothing read
  EXPECT_TRUE(rig.service.hasPublished());
  EXPECT_EQ(rig.service.state(), (Tally{9, 99}));
  EXPECT_EQ(rig.told, (std::vector<Tally>{{9, 99}}));

  DemandToken view = rig.service.demand();
  EXPECT_FALSE(rig.service.isReading()) << "no read while the demo shows";
  rig.service.sourceChanged();
  rig.service.readNow();
  EXPECT_FALSE(rig.service.isReading());
  EXPECT_EQ(rig.service.readsStarted(), 0);

  // Its end shows the state the service started with and reads at once.
  rig.service.setDemo(std::nullopt);
  EXPECT_FALSE(rig.service.hasPublished());
  EXPECT_EQ(rig.service.state(), Tally{});
  ASSERT_TRUE(rig.service.isReading());
  rig.finishWith(4);
  EXPECT_TRUE(rig.service.hasPublished());
  EXPECT_EQ(rig.told, (std::vector<Tally>{{9, 99}, {0, 0}, {4, 4}}));

  // A demo set while a read is under way wins over it.
  rig.loop.advance(60);
  ASSERT_TRUE(rig.service.isReading());
  rig.service.setDemo(Tally{1, 1});
  rig.reads.answer(7);
  test::runPostedBriefly(rig.loop);
  EXPECT_EQ(rig.service.state(), (Tally{1, 1}));
}

TEST(DemandServiceShape, WhatAnActionBroughtPublishesAsAReadWouldButNotUnderADemo) {
  ShapeRig rig;
  rig.service.publishRead(Tally{});  // the state the service started with, published all the same
  EXPECT_TRUE(rig.service.hasPublished());
  EXPECT_EQ(rig.told, (std::vector<Tally>{{0, 0}}));
  rig.service.publishRead(Tally{3, 3});
  rig.service.publishRead(Tally{3, 3});  // unchanged: nobody is told
  EXPECT_EQ(rig.told, (std::vector<Tally>{{0, 0}, {3, 3}}));

  rig.service.setDemo(Tally{9, 99});
  rig.service.publishRead(Tally{4, 7});
  EXPECT_EQ(rig.service.state(), (Tally{9, 99}));
  rig.service.setDemo(std::nullopt);
  EXPECT_FALSE(rig.service.hasPublished());
  EXPECT_EQ(rig.told, (std::vector<Tally>{{0, 0}, {3, 3}, {9, 99}, {0, 0}}));
}

}  // namespace
}  // namespace quorvale
