#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/unlock/LockScreenUnlocker.h"
#include "QuorvaleUnlockCore/unlock/UnlockCoordinator.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Kind = TypingOutcome::Kind;

// The session manager as the unlocker sees it: requests are held until the test answers them, and
// the locker's end of the lock is told when the test says so.
struct PretendSession final : SessionUnlocking {
  void requestUnlock(std::function<void(std::optional<std::string>)> done) override {
    ++requests;
    pending = std::move(done);
    if (refuseAtOnce) pending(*refuseAtOnce);
  }
  Subscription observeLockEnded(std::function<void()> ended) override { return endings.add(std::move(ended)); }
  void lockEnds() { endings.notify(); }

  int requests = 0;
  std::function<void(std::optional<std::string>)> pending;
  std::optional<std::string> refuseAtOnce;
  ObserverList<> endings;
};

struct PretendTyper final : PasswordTyping {
  void type(std::function<bool()>, std::function<void(TypingOutcome)> done) override {
    ++runs;
    completion = std::move(done);
  }
  int runs = 0;
  std::function<void(TypingOutcome)> completion;
};

struct Rig {
  std::shared_ptr<test::ManualMainLoop> loop = std::make_shared<test::ManualMainLoop>(1000.0);
  std::shared_ptr<PretendSession> session = std::make_shared<PretendSession>();
  std::shared_ptr<PretendTyper> typer = std::make_shared<PretendTyper>();
  std::unique_ptr<LockScreenUnlocker> unlocker = std::make_unique<LockScreenUnlocker>(
      session, typer, std::make_shared<SystemUnlockClock>(loop), LockScreenUnlocker::defaultBound);
  bool locked = true;
  std::vector<TypingOutcome> outcomes;
  std::vector<LockerRoute> routes;
  Subscription routeObservation = unlocker->observeRoute([this](LockerRoute r) { routes.push_back(r); });

  void ask() {
    unlocker->type([this] { return locked; }, [this](TypingOutcome o) { outcomes.push_back(std::move(o)); });
  }
};

TEST(LockScreenUnlocker, ALockerThatObeysIsUnlockedWithNothingTypedAndNoWait) {
  Rig rig;
  rig.ask();
  EXPECT_EQ(rig.session->requests, 1);
  rig.loop->advance(0.2);
  rig.session->pending(std::nullopt);
  rig.session->lockEnds();
  ASSERT_EQ(rig.outcomes, std::vector<TypingOutcome>{TypingOutcome::unlocked()});
  EXPECT_EQ(rig.typer->runs, 0);
  EXPECT_EQ(rig.unlocker->route(), LockerRoute::session);
  // The bound passing later changes nothing.
  rig.loop->advance(5.0);
  EXPECT_EQ(rig.outcomes.size(), 1U);
  EXPECT_EQ(rig.typer->runs, 0);

  // The next look asks again and is unlocked the same way.
  rig.ask();
  rig.session->lockEnds();
  EXPECT_EQ(rig.session->requests, 2);
  EXPECT_EQ(rig.outcomes.back(), TypingOutcome::unlocked());
  EXPECT_EQ(rig.typer->runs, 0);
  EXPECT_EQ(rig.routes, std::vector<LockerRoute>{LockerRoute::session});
}

// Every way the request can fail to end the lock: it types, after the bound or at once, and never hangs.
TEST(LockScreenUnlocker, ALockerThatIgnoresTheRequestGetsThePasswordTyped) {
  struct Case {
    const char* name;
    std::optional<std::string> refusal;  // the request's error
    bool answered;                       // the request is answered without error
    Duration typedAfter;                 // when typing starts
    std::string why;
  };
  const std::vector<Case> cases{
      {"answered, the locker does nothing", std::nullopt, true, LockScreenUnlocker::defaultBound,
       "The lock screen ignored the session\u2019s unlock: typing the password"},
      {"never answered", std::nullopt, false, LockScreenUnlocker::defaultBound,
       "The lock screen ignored the session\u2019s unlock: typing the password"},
      {"refused by polkit", std::string("Access denied"), false, 0.0,
       "The session refused to unlock (Access denied): typing the password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.session->refuseAtOnce = c.refusal;
    rig.ask();
    if (c.answered) rig.session->pending(std::nullopt);
    rig.loop->advance(c.typedAfter - 0.01 > 0 ? c.typedAfter - 0.01 : 0);
    EXPECT_EQ(rig.typer->runs, c.typedAfter > 0 ? 0 : 1) << "typing started too early";
    rig.loop->advance(0.02);
    ASSERT_EQ(rig.typer->runs, 1);
    rig.typer->completion(TypingOutcome::typed());
    ASSERT_EQ(rig.outcomes.size(), 1U);
    EXPECT_EQ(rig.outcomes[0], TypingOutcome::typed(c.why));
    EXPECT_EQ(rig.unlocker->route(), LockerRoute::typing);

    // A late end of the lock, or a late answer, is no second outcome.
    rig.session->lockEnds();
    if (rig.session->pending) rig.session->pending(std::string("late"));
    EXPECT_EQ(rig.outcomes.size(), 1U);

    // Known now: the next look types at once, without asking or waiting.
    const int requests = rig.session->requests;
    rig.ask();
    EXPECT_EQ(rig.session->requests, requests);
    EXPECT_EQ(rig.typer->runs, 2);
    rig.typer->completion(TypingOutcome::typed());
    EXPECT_EQ(rig.outcomes.back(), TypingOutcome::typed());
  }
}

TEST(LockScreenUnlocker, ALockerThatChangesMidSessionIsFoundAgain) {
  Rig rig;
  // Obeys first.
  rig.ask();
  rig.session->lockEnds();
  ASSERT_EQ(rig.unlocker->route(), LockerRoute::session);
  // Then a locker that ignores the request: the same test falls back to typing.
  rig.ask();
  rig.loop->advance(LockScreenUnlocker::defaultBound);
  ASSERT_EQ(rig.typer->runs, 1);
  rig.typer->completion(TypingOutcome::typed());
  ASSERT_EQ(rig.unlocker->route(), LockerRoute::typing);
  // Typing, the known way, goes nowhere while the lock stays (no locker holds the keyboard now):
  // the next look asks the session again.
  rig.ask();
  ASSERT_EQ(rig.typer->runs, 2);
  rig.typer->completion(TypingOutcome::stopped());
  EXPECT_EQ(rig.unlocker->route(), LockerRoute::unknown);
  const int requests = rig.session->requests;
  rig.ask();
  EXPECT_EQ(rig.session->requests, requests + 1);
  rig.session->lockEnds();
  EXPECT_EQ(rig.outcomes.back(), TypingOutcome::unlocked());
  EXPECT_EQ(rig.routes, (std::vector<LockerRoute>{LockerRoute::session, LockerRoute::typing, LockerRoute::unknown,
                                                  LockerRoute::session}));
}

TEST(LockScreenUnlocker, KnownTypingThatFailsAfterTheLockEndedKeepsTheRoute) {
  Rig rig;
  rig.ask();
  rig.loop->advance(LockScreenUnlocker::defaultBound);
  rig.typer->completion(TypingOutcome::typed());
  rig.ask();
  rig.locked = false;  // the owner got in by hand as it typed
  rig.typer->completion(TypingOutcome::stopped());
  EXPECT_EQ(rig.unlocker->route(), LockerRoute::typing);
}

TEST(LockScreenUnlocker, NothingIsAskedOrTypedWhenTheScreenIsNotLocked) {
  Rig rig;
  rig.locked = false;
  rig.ask();
  EXPECT_EQ(rig.outcomes, std::vector<TypingOutcome>{TypingOutcome::stopped()});
  EXPECT_EQ(rig.session->requests, 0);
  rig.loop->advance(5.0);
  EXPECT_EQ(rig.typer->runs, 0);
}

TEST(LockScreenUnlocker, GoneMidRequestItTellsNothing) {
  Rig rig;
  rig.ask();
  rig.unlocker.reset();
  rig.session->lockEnds();
  rig.session->pending(std::nullopt);
  rig.loop->advance(5.0);
  EXPECT_TRUE(rig.outcomes.empty());
  EXPECT_EQ(rig.typer->runs, 0);
}

// The outcome comes once the locker has cleared the flag, so the screen may already read as unlocked.
TEST(LockScreenUnlocker, TheOutcomeUnlocksTheMachineAndCountsAsATypedUnlock) {
  for (const bool lockedWhenTold : {true, false}) {
    SCOPED_TRACE(lockedWhenTold ? "still locked when told" : "unlocked when told");
    UnlockMachine machine(PasswordHealth{1, false, false}, {UnlockTrigger::onSpace});
    UnlockSnapshot s;
    s.now = 100;
    s.isLocked = true;
    s.isEnabled = true;
    s.triggers = {UnlockTrigger::onSpace};
    s.vaultUnlocked = true;
    s.passwordSaved = true;
    s.hasFace = true;
    s.accessibilityTrusted = true;
    machine.handle(UnlockMachine::Event::lock(LockEvent::screenLocked), s);
    machine.handle(UnlockMachine::Event::spaceKey(), s);
    ASSERT_TRUE(machine.isScanning());
    const int id = machine.phase().scan->id;
    const MatchedFace ada{Uuid({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), "Ada", 0.8F};
    machine.handle(UnlockMachine::Event::frame(id, ScanObservation::face(ada, LivenessDecision::confirmed())), s);
    ASSERT_EQ(machine.phase().kind, UnlockMachine::Phase::Kind::typing);
    s.isLocked = lockedWhenTold;
    const auto effects = machine.handle(UnlockMachine::Event::typed(TypingOutcome::unlocked()), s);
    EXPECT_EQ(machine.phase().kind, UnlockMachine::Phase::Kind::idle);
    EXPECT_EQ(machine.health(), PasswordHealth{});
    std::vector<std::string> lines;
    for (const auto& e : effects) lines.push_back(describe(e));
    EXPECT_NE(std::find(lines.begin(), lines.end(), describe(UnlockMachine::Effect::log("Unlocked"))), lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), describe(UnlockMachine::Effect::passwordHealth({}))), 1)
        << ::testing::PrintToString(lines);
  }
}

}  // namespace
}  // namespace quorvale
