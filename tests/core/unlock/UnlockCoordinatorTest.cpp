#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaleUnlockCore/unlock/UnlockCoordinator.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Event = UnlockMachine::Event;
using Effect = UnlockMachine::Effect;
using PhaseKind = UnlockMachine::Phase::Kind;
using Journal = std::vector<std::string>;

const MatchedFace kAda{Uuid({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), "Ada", 0.8F};

// --- Pretend services: each writes what it was asked into one shared journal, in call order ------

struct PretendPresenter final : UnlockPresenting {
  explicit PretendPresenter(Journal& j) : journal(j) {}
  void present(const OverlayPhase& phase) override { journal.push_back(describe(Effect::overlay(phase))); }
  Journal& journal;
};

struct PretendScanner final : FaceScanning {
  explicit PretendScanner(Journal& j) : journal(j) {}
  std::expected<void, std::string> start(int scanID, const ScanConfiguration& configuration,
                                         ObservationHandler onObservation) override {
    journal.push_back("scanner start " + std::to_string(scanID));
    lastConfiguration = configuration;
    handler = std::move(onObservation);
    if (failWith) return std::unexpected(*failWith);
    running = true;
    return {};
  }
  void stop() override {
    journal.push_back("scanner stop");
    running = false;
  }
  bool isRunning() const override { return running; }
  // Hands an observation back as the camera's worker would, on the main thread.
  void see(int scanID, ScanObservation observation) { handler(scanID, observation); }

  Journal& journal;
  ObservationHandler handler;
  ScanConfiguration lastConfiguration;
  std::optional<std::string> failWith;
  bool running = false;
};

struct PretendTyper final : PasswordTyping {
  explicit PretendTyper(Journal& j) : journal(j) {}
  void type(std::function<bool()> locked, std::function<void(TypingOutcome)> done) override {
    journal.push_back("typer type");
    stillLocked = std::move(locked);
    completion = std::move(done);
  }
  Journal& journal;
  std::function<bool()> stillLocked;
  std::function<void(TypingOutcome)> completion;
};

struct PretendSpaceKeys final : SpaceKeyListening {
  explicit PretendSpaceKeys(Journal& j) : journal(j) {}
  void start() override { journal.push_back("space start"); }
  void stop() override { journal.push_back("space stop"); }
  Journal& journal;
};

struct PretendActivity final : ActivityWatching {
  explicit PretendActivity(Journal& j) : journal(j) {}
  void start() override { journal.push_back("activity start"); }
  void stop() override { journal.push_back("activity stop"); }
  Journal& journal;
};

struct PretendLockState final : LockStateReading {
  bool isLocked() const override { return locked.load(); }
  std::optional<bool> lockerShowing() const override {
    ++lockerAsked;
    return locker;
  }
  std::atomic<bool> locked{true};
  std::optional<bool> locker;  // main thread only
  mutable int lockerAsked = 0;
};

// Real SystemUnlockClock semantics over a hand-moved loop, counting the timers alive at once.
struct CountingClock final : UnlockClock {
  struct Token final : UnlockTimerToken {
    Token(CountingClock& c, std::shared_ptr<UnlockTimerToken> i) : clock(c), inner(std::move(i)) {}
    void cancel() override {
      if (fired) ++clock.lateCancels;
      if (!done) {
        done = true;
        --clock.alive;
      }
      inner->cancel();
    }
    CountingClock& clock;
    std::shared_ptr<UnlockTimerToken> inner;
    bool done = false;
    bool fired = false;
  };

  explicit CountingClock(std::shared_ptr<test::ManualMainLoop> l) : loop(l), system(std::move(l)) {}
  TimePoint now() const override { return system.now(); }
  std::shared_ptr<UnlockTimerToken> schedule(TimePoint at, std::function<void()> action) override {
    ++scheduled;
    ++alive;
    maxAlive = std::max(maxAlive, alive);
    scheduledAt.push_back(at);
    auto token = std::make_shared<Token>(*this, nullptr);
    std::weak_ptr<Token> weak = token;
    token->inner = system.schedule(at, [this, weak, action = std::move(action)] {
      if (auto t = weak.lock()) {
        t->fired = true;
        if (!t->done) {
          t->done = true;
          --alive;
        }
      }
      ++fired;
      action();
    });
    return token;
  }

  std::shared_ptr<test::ManualMainLoop> loop;
  SystemUnlockClock system;
  int scheduled = 0, alive = 0, maxAlive = 0, fired = 0, lateCancels = 0;
  std::vector<TimePoint> scheduledAt;
};

UnlockReadiness readyReadiness() {
  UnlockReadiness r;
  r.isEnabled = true;
  r.triggers = {UnlockTrigger::onReturn};
  r.showsUI = true;
  r.scanDuration = 5.0;
  r.vaultUnlocked = true;
  r.passwordSaved = true;
  r.accessibilityTrusted = true;
  r.spaceKeyAccess = false;
  FaceIdentity ada;
  ada.name = "Ada";
  ada.isEnabled = true;
  ada.samples.push_back(FaceSample{});
  r.scan.identities = {ada};
  r.scan.cameraID = "usb-cam";
  r.scan.strictness = MatchStrictness::strict;
  return r;
}

struct Rig {
  Journal journal;
  std::shared_ptr<test::ManualMainLoop> loop = std::make_shared<test::ManualMainLoop>(1000.0);
  std::shared_ptr<CountingClock> clock = std::make_shared<CountingClock>(loop);
  std::shared_ptr<PretendLockState> lock = std::make_shared<PretendLockState>();
  std::shared_ptr<PretendScanner> scanner = std::make_shared<PretendScanner>(journal);
  std::shared_ptr<PretendTyper> typer = std::make_shared<PretendTyper>(journal);
  std::shared_ptr<PretendPresenter> presenter = std::make_shared<PretendPresenter>(journal);
  std::shared_ptr<PretendSpaceKeys> space = std::make_shared<PretendSpaceKeys>(journal);
  std::shared_ptr<PretendActivity> activity = std::make_shared<PretendActivity>(journal);
  UnlockReadiness readiness = readyReadiness();
  int readinessCalls = 0;
  int changes = 0;
  std::vector<PasswordHealth> healths;
  std::shared_ptr<UnlockCoordinator> coordinator;

  explicit Rig(bool withPresenter = true, PasswordHealth health = {}) {
    coordinator = UnlockCoordinator::make(lock, scanner, typer, withPresenter ? presenter : nullptr, space, activity,
                                          clock, health, [this] {
                                            ++readinessCalls;
                                            return readiness;
                                          });
    coordinator->onLog = [this](const std::string& line) { journal.push_back("log " + line); };
    coordinator->onChange = [this] {
      ++changes;
      journal.push_back("change");
    };
    coordinator->onHealthChange = [this](const PasswordHealth& h) {
      healths.push_back(h);
      journal.push_back("health " + std::to_string(h.failures));
    };
    coordinator->onAskToUpdatePassword = [this] { journal.push_back("ask to update"); };
  }

  // The journal written since the last take.
  Journal take() {
    Journal out;
    out.swap(journal);
    return out;
  }
  // After every event the one pending timer belongs to the machine's current deadline.
  void expectTimerMatchesDeadline() {
    EXPECT_EQ(coordinator->hasDeadlineTimer(), coordinator->machine().deadline().has_value());
    EXPECT_EQ(clock->alive, coordinator->machine().deadline() ? 1 : 0);
    EXPECT_EQ(loop->pendingTimers(), static_cast<std::size_t>(clock->alive));
    EXPECT_LE(clock->maxAlive, 1);
    EXPECT_EQ(clock->lateCancels, 0);
  }
};

TEST(UnlockCoordinator, MakingItAsksReadinessOnceAndStartsNothing) {
  Rig rig;
  EXPECT_EQ(rig.readinessCalls, 1);
  EXPECT_TRUE(rig.journal.empty());
  EXPECT_EQ(rig.clock->scheduled, 0);
  EXPECT_EQ(rig.coordinator->machine().phase().kind, PhaseKind::idle);
  EXPECT_EQ(rig.coordinator->machine().policy().triggers, UnlockTriggerSet{UnlockTrigger::onReturn});
  EXPECT_TRUE(rig.presenter->onActivate);
  EXPECT_TRUE(rig.space->onSpace);
  EXPECT_TRUE(rig.activity->onActivity);
}

TEST(UnlockCoordinator, SettingsChangedWhileIdleOnlyCallsOnChange) {
  Rig rig;
  rig.lock->locked = false;
  rig.coordinator->settingsChanged();
  EXPECT_EQ(rig.take(), Journal{"change"});
  EXPECT_EQ(rig.clock->scheduled, 0);
  EXPECT_EQ(rig.readinessCalls, 2);
}

TEST(UnlockCoordinator, OwnerEpisodeReachesEachServiceInOrder) {
  Rig rig;
  rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  EXPECT_EQ(rig.take(),
            (Journal{"log Locked: waiting for you to come back", "overlay: closed", "activity start", "change"}));
  rig.expectTimerMatchesDeadline();

  rig.loop->advance(30);
  rig.activity->onActivity(InputActivity{rig.loop->now(), 25});
  EXPECT_EQ(rig.take(), (Journal{"overlay: scanning", "scanner start 1", "log Looking (activity)", "change"}));
  EXPECT_EQ(rig.scanner->lastConfiguration.cameraID, "usb-cam");
  EXPECT_EQ(rig.scanner->lastConfiguration.strictness, MatchStrictness::strict);
  EXPECT_EQ(rig.clock->scheduledAt.back(), 1035.0);
  rig.expectTimerMatchesDeadline();

  rig.loop->advance(0.3);
  rig.scanner->see(1, ScanObservation::noFace());
  rig.scanner->see(1, ScanObservation::face(kAda, LivenessDecision::waiting(LivenessNeeds::headTurn())));
  EXPECT_EQ(rig.take(), (Journal{"change", "overlay: prompt (Turn your head a little)",
                                 "log Asked: Turn your head a little", "change"}));
  rig.expectTimerMatchesDeadline();

  rig.loop->advance(0.5);
  rig.scanner->see(1, ScanObservation::face(kAda, LivenessDecision::confirmed()));
  EXPECT_EQ(rig.take(), (Journal{"scanner stop", "overlay: success", "typer type", "log Recognised Ada", "change"}));
  EXPECT_FALSE(rig.coordinator->hasDeadlineTimer());  // typing has no deadline
  rig.expectTimerMatchesDeadline();
  EXPECT_TRUE(rig.typer->stillLocked());

  rig.loop->advance(1);
  rig.typer->completion(TypingOutcome::typed());
  EXPECT_EQ(rig.take(), (Journal{"log Typed the password and Return", "change"}));
  EXPECT_EQ(rig.clock->scheduledAt.back(), rig.loop->now() + 4.0);
  rig.expectTimerMatchesDeadline();

  rig.lock->locked = false;
  EXPECT_FALSE(rig.typer->stillLocked());
  rig.coordinator->lockEvent(LockEvent::screenUnlocked, false);
  EXPECT_EQ(rig.take(), (Journal{"health 0", "log Unlocked", "overlay: leaving", "activity stop", "change"}));
  rig.expectTimerMatchesDeadline();
  rig.loop->advance(60);
  EXPECT_TRUE(rig.take().empty()) << "the password check's timer was cancelled";
  EXPECT_EQ(rig.clock->maxAlive, 1);
}

TEST(UnlockCoordinator, RealTimersDriveGraceHoldAndPasswordCheck) {
  Rig rig;
  rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  rig.loop->advance(10);
  rig.activity->onActivity(InputActivity{rig.loop->now(), 5});
  rig.take();

  // A stranger stays in view: the look fails once the grace is over, then the hold ends by its timer.
  rig.scanner->see(1, ScanObservation::face(std::nullopt, LivenessDecision::initial()));
  rig.loop->advance(2.0);
  rig.scanner->see(1, ScanObservation::face(std::nullopt, LivenessDecision::initial()));
  EXPECT_EQ(rig.take(),
            (Journal{"change", "scanner stop", "overlay: failure (Not recognised)", "log Not recognised", "change"}));
  rig.expectTimerMatchesDeadline();
  rig.loop->advance(4.9);
  EXPECT_TRUE(rig.take().empty());
  rig.loop->advance(0.2);
  EXPECT_EQ(rig.take(), (Journal{"overlay: closed", "change"}));
  EXPECT_EQ(rig.coordinator->machine().phase().kind, PhaseKind::armed);
  rig.expectTimerMatchesDeadline();

  // Owner typed in, but the screen stays locked: after the check delay the password was turned down.
  rig.loop->advance(5);
  rig.presenter->onActivate();
  rig.scanner->see(2, ScanObservation::face(kAda, LivenessDecision::confirmed()));
  rig.typer->completion(TypingOutcome::typed());
  rig.take();
  rig.loop->advance(3.9);
  EXPECT_TRUE(rig.take().empty());
  rig.loop->advance(0.2);
  EXPECT_EQ(rig.take(), (Journal{"health 1", "log Password turned down", "overlay: failure (Password not accepted)",
                                 "log Password not accepted", "change"}));
  EXPECT_EQ(rig.healths.back(), (PasswordHealth{1, false, false}));
  rig.expectTimerMatchesDeadline();
  EXPECT_EQ(rig.clock->maxAlive, 1);
}

// Locked, a look, the owner recognised and the password typed: the check's wait begins.
void typeThePassword(Rig& rig, int look) {
  if (look == 1) rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  rig.loop->advance(10);
  rig.activity->onActivity(InputActivity{rig.loop->now(), 5});
  rig.scanner->see(look, ScanObservation::face(kAda, LivenessDecision::confirmed()));
  ASSERT_EQ(rig.coordinator->machine().phase().kind, PhaseKind::typing);
  rig.typer->completion(TypingOutcome::typed());
  ASSERT_EQ(rig.coordinator->machine().phase().kind, PhaseKind::verifying);
  rig.take();
}

// The session's locked flag can clear many seconds after the locker took the password: a lock that
// ends while the turn-down is shown took it, and the turn-down is withdrawn, suspension and all. A
// locker that only lets go of the keyboard proves nothing (it may have turned the password down and
// restarted): without the lock's end within that hold the turn-down stands, and two stop typing.
TEST(UnlockCoordinator, ATurnDownIsWithdrawnOnlyWhenTheLockEndsWithinTheHold) {
  struct Look {
    std::optional<bool> lockerAtCheck;  // what the lock state tells when asked at the check's deadline
    bool flagClearsDuringHold;          // 6 s after typing; else it stays set past the hold
    PasswordHealth after;
  };
  struct Case {
    const char* name;
    std::vector<Look> looks;
  };
  const PasswordHealth once{1, false, false};
  const PasswordHealth twice{2, true, true};
  const std::vector<Case> cases{
      {"the locker let go, the lock never ended", {{false, false, once}, {false, false, twice}}},
      {"the locker let go, the flag cleared 6 s late", {{false, true, {}}, {false, true, {}}}},
      {"the locker cannot be told, the flag cleared 6 s late", {{std::nullopt, true, {}}, {std::nullopt, true, {}}}},
      {"the locker still holds the keyboard, the flag cleared 6 s late", {{true, true, {}}, {true, true, {}}}},
      // The withdrawal restores the health before it, so the suspension the second count brought goes too.
      {"one real turn-down, then a taken password whose flag cleared late", {{true, false, once}, {true, true, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    for (std::size_t look = 1; look <= c.looks.size(); ++look) {
      SCOPED_TRACE(look);
      const Look& l = c.looks[look - 1];
      rig.lock->locked = true;
      typeThePassword(rig, static_cast<int>(look));
      ASSERT_FALSE(rig.coordinator->machine().health().suspended);
      rig.lock->locker = l.lockerAtCheck;
      rig.loop->advance(3.9);
      EXPECT_EQ(rig.lock->lockerAsked, 0) << "asked only at the check's deadline";
      rig.loop->advance(0.2);
      const Journal atCheck = rig.take();
      EXPECT_NE(std::find(atCheck.begin(), atCheck.end(), "log Password not accepted"), atCheck.end())
          << ::testing::PrintToString(atCheck);
      rig.loop->advance(2.0);
      if (l.flagClearsDuringHold) {
        rig.lock->locked = false;
        rig.coordinator->lockEvent(LockEvent::screenUnlocked, false);
        const Journal unlocked = rig.take();
        EXPECT_NE(
            std::find(unlocked.begin(), unlocked.end(), "log Unlocked: the password was taken after all, not counted"),
            unlocked.end())
            << ::testing::PrintToString(unlocked);
      } else {
        rig.loop->advance(3.1);  // past the hold: the turn-down stands
      }
      EXPECT_EQ(rig.coordinator->machine().health(), l.after);
      ASSERT_FALSE(rig.healths.empty());
      EXPECT_EQ(rig.healths.back(), l.after);
      rig.lock->lockerAsked = 0;
      rig.lock->locker.reset();
      // Unlocked by hand after all, as the owner comes and goes.
      rig.lock->locked = false;
      rig.coordinator->lockEvent(LockEvent::screenUnlocked, false);
      rig.loop->advance(60);
      rig.lock->locked = true;
      rig.coordinator->lockEvent(LockEvent::screenLocked, false);
      rig.take();
    }
  }
}

// Whether the locker holds the keyboard or let go of it when the hold ends, a lock that has not ended
// leaves the turn-down standing; the locker is asked only at the check, where it is logged.
TEST(UnlockCoordinator, ALockerLettingGoWithoutTheLockEndingWithdrawsNothing) {
  for (const bool stillHolds : {true, false}) {
    SCOPED_TRACE(stillHolds ? "still holds" : "let go");
    Rig rig;
    typeThePassword(rig, 1);
    rig.lock->locker = stillHolds;
    rig.loop->advance(4.1);
    EXPECT_EQ(rig.coordinator->machine().health().failures, 1);
    const Journal atCheck = rig.take();
    EXPECT_EQ(std::count(atCheck.begin(), atCheck.end(),
                         "log The lock screen let go of the keyboard, but the session is still locked"),
              stillHolds ? 0 : 1)
        << ::testing::PrintToString(atCheck);
    rig.loop->advance(5.0);
    EXPECT_EQ(rig.coordinator->machine().health().failures, 1) << ::testing::PrintToString(rig.take());
    EXPECT_EQ(rig.coordinator->machine().phase().kind, PhaseKind::armed);
    EXPECT_EQ(rig.lock->lockerAsked, 1);
  }
}

TEST(UnlockCoordinator, TheScanDeadlineEndsAnEmptyLookAndItsTimerNeverFiresLate) {
  Rig rig;
  rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  rig.loop->advance(10);
  rig.activity->onActivity(InputActivity{rig.loop->now(), 5});
  rig.take();
  // The deadline's tick waits for a frame the camera took before it; none comes, and the allowance ends the look.
  rig.loop->advance(5.0);
  EXPECT_EQ(rig.take(), (Journal{"change"}));
  EXPECT_EQ(rig.clock->fired, 1);
  rig.expectTimerMatchesDeadline();
  rig.loop->advance(rig.coordinator->machine().lateFrameAllowance);
  EXPECT_EQ(rig.take(),
            (Journal{"scanner stop", "log Stopped looking: no answer in time", "overlay: closed", "change"}));
  EXPECT_EQ(rig.clock->fired, 2);
  rig.expectTimerMatchesDeadline();

  // A second look ended early by the lock screen going away: its timer is cancelled, no tick comes.
  rig.loop->advance(3);
  rig.space->onSpace();  // Space is not chosen: nothing
  rig.readiness.triggers.insert(UnlockTrigger::onSpace);
  rig.readiness.spaceKeyAccess = true;
  rig.coordinator->settingsChanged();
  rig.space->onSpace();
  EXPECT_EQ(rig.take(), (Journal{"change", "space start", "change", "overlay: scanning", "scanner start 2",
                                 "log Looking (space)", "change"}));
  rig.expectTimerMatchesDeadline();
  rig.coordinator->lockEvent(LockEvent::willSleep, true);
  EXPECT_EQ(rig.take(), (Journal{"scanner stop", "overlay: closed", "activity stop", "change"}));
  rig.expectTimerMatchesDeadline();
  const int firedBefore = rig.clock->fired;
  rig.loop->advance(30);
  EXPECT_EQ(rig.clock->fired, firedBefore);
  EXPECT_TRUE(rig.take().empty());
}

// A busy machine finishes a frame after the look's deadline has fired: the frame was taken in time and counts.
TEST(UnlockCoordinator, AFrameTakenBeforeTheDeadlineAndJudgedAfterItStillUnlocks) {
  for (const bool takenInTime : {true, false}) {
    SCOPED_TRACE(takenInTime ? "taken before the deadline" : "taken after it");
    Rig rig;
    rig.coordinator->lockEvent(LockEvent::screenLocked, false);
    rig.loop->advance(10);
    rig.activity->onActivity(InputActivity{rig.loop->now(), 5});
    const TimePoint deadline = *rig.coordinator->machine().deadline();
    rig.loop->advance(5.0);
    ASSERT_EQ(rig.clock->fired, 1);
    rig.take();
    rig.loop->advance(0.2);
    const TimePoint taken = takenInTime ? deadline - 0.1 : deadline + 0.05;
    rig.scanner->see(1, ScanObservation::face(kAda, LivenessDecision::confirmed()).takenAt(taken));
    if (takenInTime) {
      EXPECT_EQ(rig.take(),
                (Journal{"scanner stop", "overlay: success", "typer type", "log Recognised Ada", "change"}));
      EXPECT_EQ(rig.coordinator->machine().phase().kind, PhaseKind::typing);
    } else {
      EXPECT_EQ(rig.take(),
                (Journal{"scanner stop", "log Stopped looking: no answer in time", "overlay: closed", "change"}));
      EXPECT_EQ(rig.coordinator->machine().phase().kind, PhaseKind::armed);
    }
    rig.expectTimerMatchesDeadline();
  }
}

// onChange observers read the deadline timer: it is already rescheduled when they are called.
TEST(UnlockCoordinator, TheDeadlineTimerIsRescheduledBeforeOnChange) {
  Rig rig;
  int checked = 0;
  rig.coordinator->onChange = [&] {
    ++checked;
    rig.expectTimerMatchesDeadline();
  };
  rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  rig.loop->advance(10);
  rig.activity->onActivity(InputActivity{rig.loop->now(), 5});  // a look starts: a deadline appears
  ASSERT_TRUE(rig.coordinator->machine().deadline().has_value());
  rig.loop->advance(5.0);  // it ends by its deadline: the timer goes
  rig.coordinator->lockEvent(LockEvent::screenUnlocked, false);
  EXPECT_GE(checked, 3);
}

TEST(UnlockCoordinator, ACameraFailingDuringItsLookEndsThatLookWithTheCameraError) {
  Rig rig;
  rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  rig.loop->advance(10);
  rig.activity->onActivity(InputActivity{rig.loop->now(), 5});
  ASSERT_TRUE(rig.coordinator->machine().isScanning());
  const int scanID = rig.coordinator->machine().phase().scan->id;
  rig.take();
  rig.scanner->onFailure(scanID - 1, "an earlier look's camera");  // not this look's: nothing
  EXPECT_TRUE(rig.take().empty());
  ASSERT_TRUE(rig.coordinator->machine().isScanning());
  const std::string reason = "The camera sends pictures that can\u2019t be read.";
  rig.scanner->onFailure(scanID, reason);
  const auto& phase = rig.coordinator->machine().phase();
  ASSERT_EQ(phase.kind, UnlockMachine::Phase::Kind::failed);
  EXPECT_EQ(phase.failure, UnlockFailure::cameraUnavailable(reason));
  const auto journal = rig.take();
  EXPECT_NE(std::find(journal.begin(), journal.end(), "scanner stop"), journal.end());
  rig.expectTimerMatchesDeadline();
}

TEST(UnlockCoordinator, ACameraThatFailsToStartIsHandledAsTheNextEvent) {
  Rig rig;
  rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  rig.loop->advance(10);
  rig.take();
  rig.scanner->failWith = "The camera couldn’t be opened: busy";
  std::vector<std::optional<TimePoint>> deadlinesAtChange;
  rig.coordinator->onChange = [&] {
    rig.journal.push_back("change");
    deadlinesAtChange.push_back(rig.coordinator->machine().deadline());
  };
  const int readinessBefore = rig.readinessCalls;
  rig.activity->onActivity(InputActivity{rig.loop->now(), 5});
  EXPECT_EQ(rig.take(),
            (Journal{"overlay: scanning", "scanner start 1", "log Looking (activity)", "change", "scanner stop",
                     "overlay: failure (Camera unavailable: The camera couldn’t be opened: busy)",
                     "log Camera unavailable", "change"}));
  ASSERT_EQ(deadlinesAtChange.size(), 2U);
  EXPECT_EQ(deadlinesAtChange[0], 1015.0) << "the new look's deadline was set before the first change";
  EXPECT_EQ(deadlinesAtChange[1], 1015.0) << "then the failure hold";
  EXPECT_EQ(rig.readinessCalls, readinessBefore + 2) << "each event has its own snapshot";
  EXPECT_EQ(rig.clock->scheduled, 2);
  rig.expectTimerMatchesDeadline();
}

TEST(UnlockCoordinator, ALookThatFailsAfterItStartedEndsAsACameraFailure) {
  Rig rig;
  rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  rig.loop->advance(10);
  rig.take();
  rig.activity->onActivity(InputActivity{rig.loop->now(), 5});
  EXPECT_EQ(rig.take(), (Journal{"overlay: scanning", "scanner start 1", "log Looking (activity)", "change"}));
  ASSERT_TRUE(rig.scanner->onFailure) << "the coordinator listens for looks that fail later";
  rig.scanner->onFailure(1, "The face model isn\u2019t in the app (faceres). Reinstall Quorvale Unlock.");
  EXPECT_EQ(rig.take(), (Journal{"scanner stop",
                                 "overlay: failure (Camera unavailable: The face model isn\u2019t in the app "
                                 "(faceres). Reinstall Quorvale Unlock.)",
                                 "log Camera unavailable", "change"}));
}

TEST(UnlockCoordinator, LockEventsRaisedInsideOnChangeWaitAndSeeTheNewSleepState) {
  Rig rig;
  rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  rig.loop->advance(10);
  rig.take();
  bool raised = false;
  std::vector<bool> sleepingAtChange;
  rig.coordinator->onChange = [&] {
    rig.journal.push_back("change");
    sleepingAtChange.push_back(rig.coordinator->isSleeping());
    if (raised) return;
    raised = true;
    rig.coordinator->lockEvent(LockEvent::willSleep, true);
    EXPECT_TRUE(rig.coordinator->isSleeping()) << "stored at once";
    rig.coordinator->lockEvent(LockEvent::wake, false);
    EXPECT_FALSE(rig.coordinator->isSleeping());
    EXPECT_EQ(rig.journal.back(), "change") << "nothing handled inside the callback";
  };
  rig.coordinator->settingsChanged();
  // willSleep is handled first, already seeing "awake": it keeps the watcher on; then the wake starts a look.
  EXPECT_EQ(rig.take(),
            (Journal{"change", "change", "overlay: scanning", "scanner start 1", "log Looking (wake)", "change"}));
  EXPECT_EQ(sleepingAtChange, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(rig.coordinator->machine().phase().kind, PhaseKind::scanning);
  rig.expectTimerMatchesDeadline();
}

TEST(UnlockCoordinator, StopTearsDownInOrderAndKeepsTheMachinesPhase) {
  Rig rig;
  rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  rig.loop->advance(10);
  rig.activity->onActivity(InputActivity{rig.loop->now(), 5});
  rig.take();
  ASSERT_TRUE(rig.coordinator->hasDeadlineTimer());
  rig.coordinator->stop();
  EXPECT_EQ(rig.take(), (Journal{"scanner stop", "space stop", "activity stop", "overlay: hidden"}));
  EXPECT_FALSE(rig.coordinator->hasDeadlineTimer());
  EXPECT_EQ(rig.clock->alive, 0);
  EXPECT_EQ(rig.coordinator->machine().phase().kind, PhaseKind::scanning);
  rig.loop->advance(60);
  EXPECT_TRUE(rig.take().empty());
  // Events after stop are still handled.
  rig.coordinator->settingsChanged();
  EXPECT_EQ(rig.take(), Journal{"change"});
}

TEST(UnlockCoordinator, PasswordSavedReportsClearHealthBeforeTheSettingsStep) {
  Rig rig(true, PasswordHealth{2, true, false});
  rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  EXPECT_EQ(rig.take(), (Journal{"log Locked: waiting for you to come back", "change"})) << "suspended: nothing arms";

  bool saved = false;
  rig.coordinator->onChange = [&] {
    rig.journal.push_back("change");
    if (saved) return;
    saved = true;
    rig.coordinator->passwordSaved();  // while an event is being handled: the settings step waits
    rig.journal.push_back("after passwordSaved");
  };
  rig.coordinator->settingsChanged();
  EXPECT_EQ(rig.take(), (Journal{"change", "health 0", "after passwordSaved", "activity start", "change"}));
  EXPECT_EQ(rig.healths.back(), PasswordHealth{});
  EXPECT_EQ(rig.coordinator->machine().health(), PasswordHealth{});
}

TEST(UnlockCoordinator, WithoutAPresenterOverlayEffectsAreDroppedButTheCameraStarts) {
  Rig rig(false);
  rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  rig.loop->advance(10);
  rig.activity->onActivity(InputActivity{rig.loop->now(), 5});
  EXPECT_EQ(rig.take(), (Journal{"log Locked: waiting for you to come back", "activity start", "change",
                                 "scanner start 1", "log Looking (activity)", "change"}));
  rig.coordinator->stop();
  EXPECT_EQ(rig.take(), (Journal{"scanner stop", "space stop", "activity stop"}));
}

TEST(UnlockCoordinator, UnsetCallbacksAreSkipped) {
  Rig rig(true, PasswordHealth{1, false, false});
  rig.coordinator->onLog = nullptr;
  rig.coordinator->onChange = nullptr;
  rig.coordinator->onHealthChange = nullptr;
  rig.coordinator->onAskToUpdatePassword = nullptr;
  rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  rig.loop->advance(10);
  rig.activity->onActivity(InputActivity{rig.loop->now(), 5});
  rig.scanner->see(1, ScanObservation::face(kAda, LivenessDecision::confirmed()));
  rig.typer->completion(TypingOutcome::typed());
  rig.lock->locked = false;
  rig.coordinator->lockEvent(LockEvent::screenUnlocked, false);
  EXPECT_EQ(rig.take(),
            (Journal{"overlay: closed", "activity start", "overlay: scanning", "scanner start 1", "scanner stop",
                     "overlay: success", "typer type", "overlay: leaving", "activity stop"}));
  EXPECT_EQ(rig.coordinator->machine().health(), PasswordHealth{});
}

TEST(UnlockCoordinator, AGoneCoordinatorIsNeverCalledBack) {
  Rig rig;
  rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  rig.loop->advance(10);
  rig.activity->onActivity(InputActivity{rig.loop->now(), 5});
  rig.scanner->see(1, ScanObservation::face(kAda, LivenessDecision::confirmed()));
  ASSERT_TRUE(rig.typer->completion);
  auto observation = rig.scanner->handler;
  rig.take();
  const int readinessBefore = rig.readinessCalls;

  // A look with a pending deadline, then the owner lets go of the coordinator.
  rig.typer->completion(TypingOutcome::stopped());
  rig.presenter->onActivate();
  ASSERT_EQ(rig.clock->alive, 1);
  auto completion = rig.typer->completion;
  rig.take();
  std::weak_ptr<UnlockCoordinator> weak = rig.coordinator;
  rig.coordinator.reset();
  ASSERT_TRUE(weak.expired()) << "callbacks must not keep it alive";
  const int after = rig.readinessCalls;
  EXPECT_EQ(after, readinessBefore + 2);

  rig.presenter->onActivate();
  rig.space->onSpace();
  rig.activity->onActivity(InputActivity{rig.loop->now(), 5});
  observation(2, ScanObservation::noFace());
  completion(TypingOutcome::typed());
  rig.loop->advance(60);  // the deadline timer was cancelled with the coordinator; nothing fires into it
  EXPECT_EQ(rig.readinessCalls, after);
  EXPECT_TRUE(rig.take().empty());
}

TEST(UnlockCoordinator, AnOwnerThatLetsGoInsideACallbackEndsTheHandlingThere) {
  // Held by a plain owner: nothing of the coordinator relies on a shared pointer.
  Rig rig;
  auto owned = std::make_unique<UnlockCoordinator>(rig.lock, rig.scanner, rig.typer, rig.presenter, rig.space,
                                                   rig.activity, rig.clock, PasswordHealth{}, [&rig] {
                                                     ++rig.readinessCalls;
                                                     return rig.readiness;
                                                   });
  rig.coordinator.reset();
  owned->onLog = [&rig](const std::string& line) { rig.journal.push_back("log " + line); };
  owned->lockEvent(LockEvent::screenLocked, false);
  rig.loop->advance(10);
  rig.take();
  // The return starts a look; its first change waits behind a lock raised inside that callback,
  // and the owner lets go last thing in it.
  owned->onChange = [&rig, &owned] {
    rig.journal.push_back("change");
    owned->lockEvent(LockEvent::screenLocked, false);
    owned.reset();
  };
  rig.activity->onActivity(InputActivity{rig.loop->now(), 5});
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(rig.take(), (Journal{"overlay: scanning", "scanner start 1", "log Looking (activity)", "change"}))
      << "the lock waiting in the queue was not handled by a coordinator that is gone";
  const int readiness = rig.readinessCalls;

  // What it handed out does nothing now.
  rig.scanner->see(1, ScanObservation::face(kAda, LivenessDecision::confirmed()));
  rig.presenter->onActivate();
  rig.space->onSpace();
  rig.activity->onActivity(InputActivity{rig.loop->now(), 5});
  rig.loop->advance(60);
  EXPECT_EQ(rig.readinessCalls, readiness);
  EXPECT_TRUE(rig.take().empty());
}

TEST(UnlockCoordinator, AFiredTimerIsNotCancelledAgain) {
  Rig rig;
  rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  rig.loop->advance(10);
  rig.activity->onActivity(InputActivity{rig.loop->now(), 5});
  std::vector<bool> timerAtChange;
  rig.coordinator->onChange = [&] { timerAtChange.push_back(rig.coordinator->hasDeadlineTimer()); };
  rig.loop->advance(5);  // the deadline fires: the look waits a little for a late frame, on a new timer
  EXPECT_EQ(timerAtChange, std::vector<bool>{true});
  rig.loop->advance(rig.coordinator->machine().lateFrameAllowance);  // that one fires: back to armed, no new timer
  EXPECT_EQ(timerAtChange, (std::vector<bool>{true, false}));
  EXPECT_EQ(rig.clock->alive, 0);
  EXPECT_EQ(rig.clock->fired, 2);
  EXPECT_EQ(rig.clock->lateCancels, 0);
}

TEST(UnlockCoordinator, ACallbackThatThrowsDoesNotWedgeTheQueue) {
  Rig rig;
  bool throwOnce = true;
  rig.coordinator->onChange = [&] {
    rig.journal.push_back("change");
    if (std::exchange(throwOnce, false)) throw std::runtime_error("window gone");
  };
  EXPECT_THROW(rig.coordinator->settingsChanged(), std::runtime_error);
  EXPECT_FALSE(rig.coordinator->isHandling());
  rig.coordinator->lockEvent(LockEvent::screenLocked, false);
  EXPECT_EQ(rig.take(), (Journal{"activity start", "change", "log Locked: waiting for you to come back",
                                 "overlay: closed", "change"}));
}

// --- The real clock ------------------------------------------------------------------------------

struct RecordingLoop final : MainLoop {
  TimePoint now() const override { return 500.0; }
  void post(std::function<void()>) override {}
  std::shared_ptr<TimerToken> schedule(TimePoint at, Duration tolerance, std::function<void()>) override {
    requests.emplace_back(at, tolerance);
    return nullptr;
  }
  std::vector<std::pair<TimePoint, Duration>> requests;
};

TEST(SystemUnlockClock, AsksTheLoopWithTheTolerance) {
  auto loop = std::make_shared<RecordingLoop>();
  SystemUnlockClock clock(loop);
  EXPECT_EQ(clock.now(), 500.0);
  clock.schedule(505.0, [] {});
  clock.schedule(100.0, [] {});  // in the past: now
  EXPECT_EQ(loop->requests, (std::vector<std::pair<TimePoint, Duration>>{{505.0, 0.05}, {500.0, 0.05}}));
}

TEST(SystemUnlockClock, CancelledTimersDoNotRun) {
  auto loop = std::make_shared<test::ManualMainLoop>(10.0);
  SystemUnlockClock clock(loop);
  std::vector<int> ran;
  clock.schedule(12.0, [&] { ran.push_back(1); });
  auto second = clock.schedule(11.0, [&] { ran.push_back(2); });
  second->cancel();
  clock.schedule(3.0, [&] { ran.push_back(3); });
  loop->runPending();
  EXPECT_EQ(ran, std::vector<int>{3});
  loop->advance(5);
  EXPECT_EQ(ran, (std::vector<int>{3, 1}));
}

TEST(SystemUnlockClock, OnTheQtLoopAPastTimeFiresOnTheNextTurn) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  SystemUnlockClock clock(std::make_shared<QtMainLoop>());
  bool fired = false;
  bool cancelledFired = false;
  clock.schedule(clock.now() - 10, [&] { fired = true; });
  clock.schedule(clock.now() - 10, [&] { cancelledFired = true; })->cancel();
  EXPECT_FALSE(fired);
  for (int i = 0; i < 50 && !fired; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(fired);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_FALSE(cancelledFired);
}

}  // namespace
}  // namespace quorvale
