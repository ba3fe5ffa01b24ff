#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaleUnlockCore/unlock/UnlockTriggerPolicy.h"

namespace quorvale {
namespace {

using Action = UnlockTriggerPolicy::Action;
using UnlockGate::Decision;
using UnlockGate::Refusal;

UnlockTriggerPolicy enginePolicy(UnlockTriggerSet triggers = {UnlockTrigger::onReturn}) {
  return UnlockTriggerPolicy(std::move(triggers), 2.0, 2.0, 1.0);
}

std::string describe(const Action& a) {
  switch (a.kind) {
    case Action::Kind::arm:
      return a.autoScan ? "arm(autoScan)" : "arm";
    case Action::Kind::none:
      return "none";
    case Action::Kind::disarm:
      return "disarm";
  }
  return "?";
}

// --- Trigger vocabulary -------------------------------------------------------------------------

TEST(UnlockTrigger, RawValuesTitlesAndOrder) {
  ASSERT_EQ(UnlockTriggers::allCases.size(), 2U);
  EXPECT_EQ(UnlockTriggers::allCases[0], UnlockTrigger::onReturn);
  EXPECT_EQ(UnlockTriggers::allCases[1], UnlockTrigger::onSpace);
  EXPECT_EQ(rawValue(UnlockTrigger::onReturn), "onReturn");
  EXPECT_EQ(rawValue(UnlockTrigger::onSpace), "onSpace");
  EXPECT_EQ(title(UnlockTrigger::onReturn), "When you come back");
  EXPECT_EQ(title(UnlockTrigger::onSpace), "When you press Space");
}

TEST(UnlockTrigger, FromRawAcceptsOnlyTheTwoExactNames) {
  struct Case {
    std::string raw;
    std::optional<UnlockTrigger> expected;
  };
  for (const auto& c : std::vector<Case>{{"onReturn", UnlockTrigger::onReturn},
                                         {"onSpace", UnlockTrigger::onSpace},
                                         {"onWake", std::nullopt},
                                         {"onLock", std::nullopt},
                                         {"OnSpace", std::nullopt},
                                         {"onspace", std::nullopt},
                                         {"", std::nullopt}}) {
    EXPECT_EQ(unlockTriggerFromRaw(c.raw), c.expected) << c.raw;
  }
}

TEST(UnlockTrigger, StoredListReadsOlderNamesAndSkipsUnknownTexts) {
  struct Case {
    std::vector<std::string> stored;
    UnlockTriggerSet expected;
  };
  for (const auto& c : std::vector<Case>{
           {{"onLock", "onWake"}, {UnlockTrigger::onReturn}},
           {{"onSpace", "ONSPACE", "onTap"}, {UnlockTrigger::onSpace}},
           {{}, {}},
           {{"nothing", "OnReturn"}, {}},
           {{"onReturn", "onSpace", "onReturn"}, {UnlockTrigger::onReturn, UnlockTrigger::onSpace}},
           {{"onWake", "onSpace"}, {UnlockTrigger::onReturn, UnlockTrigger::onSpace}},
       }) {
    EXPECT_EQ(UnlockTriggers::fromStored(c.stored), c.expected) << ::testing::PrintToString(c.stored);
  }
}

// --- Lock events ---------------------------------------------------------------------------------

TEST(UnlockTriggerPolicy, StartsWithTheGivenValuesAndNoBookkeeping) {
  UnlockTriggerPolicy policy({UnlockTrigger::onSpace}, 3.0, 4.0, 0.5);
  EXPECT_EQ(policy.triggers, UnlockTriggerSet{UnlockTrigger::onSpace});
  EXPECT_EQ(policy.rearmDebounce, 3.0);
  EXPECT_EQ(policy.lockQuietWindow, 4.0);
  EXPECT_EQ(policy.quietMinimum, 0.5);
  EXPECT_FALSE(policy.lockedAt);
  EXPECT_FALSE(policy.fence);
  EXPECT_FALSE(policy.sleptSinceLock);
  EXPECT_FALSE(policy.lastWakeAt);
}

TEST(UnlockTriggerPolicy, AnyEventWhileUnlockedDisarmsAndClearsBookkeeping) {
  for (LockEvent event : {LockEvent::screenLocked, LockEvent::screenUnlocked, LockEvent::willSleep, LockEvent::wake}) {
    UnlockTriggerPolicy policy = enginePolicy();
    policy.handle(LockEvent::screenLocked, true, false, true, true, 100);
    policy.handle(LockEvent::willSleep, true, true, true, true, 101);
    policy.handle(LockEvent::wake, true, false, true, true, 110);
    ASSERT_TRUE(policy.lastWakeAt);

    EXPECT_EQ(policy.handle(event, false, false, true, true, 120), Action::disarm()) << static_cast<int>(event);
    EXPECT_FALSE(policy.lockedAt);
    EXPECT_FALSE(policy.fence);
    EXPECT_FALSE(policy.sleptSinceLock);
    EXPECT_FALSE(policy.lastWakeAt);
  }
}

TEST(UnlockTriggerPolicy, ScreenLockedRecordsTheLockWhateverItReturns) {
  struct Case {
    bool isSleeping, isEnabled, canArm;
    Action expected;
  };
  for (const auto& c : std::vector<Case>{{false, true, true, Action::arm(false)},
                                         {true, true, true, Action::none()},
                                         {false, false, true, Action::none()},
                                         {false, true, false, Action::none()}}) {
    UnlockTriggerPolicy policy = enginePolicy();
    Action action = policy.handle(LockEvent::screenLocked, true, c.isSleeping, c.isEnabled, c.canArm, 50);
    EXPECT_EQ(action, c.expected) << describe(action);
    EXPECT_EQ(policy.lockedAt, 50);
    EXPECT_EQ(policy.fence, 50);
    EXPECT_EQ(policy.sleptSinceLock, c.isSleeping);
  }
}

TEST(UnlockTriggerPolicy, ANewLockWhileLockedStartsOverButKeepsTheLastWake) {
  UnlockTriggerPolicy policy = enginePolicy();
  policy.handle(LockEvent::screenLocked, true, false, true, true, 10);
  policy.handle(LockEvent::wake, true, false, true, true, 20);
  policy.handle(LockEvent::willSleep, true, false, true, true, 21);
  ASSERT_TRUE(policy.sleptSinceLock);
  policy.handle(LockEvent::screenLocked, true, false, true, true, 30);
  EXPECT_EQ(policy.lockedAt, 30);
  EXPECT_EQ(policy.fence, 30);
  EXPECT_FALSE(policy.sleptSinceLock);
  EXPECT_EQ(policy.lastWakeAt, 20);
}

TEST(UnlockTriggerPolicy, ScreenUnlockedWhileStillLockedIsNotBelieved) {
  UnlockTriggerPolicy policy = enginePolicy();
  policy.handle(LockEvent::screenLocked, true, false, true, true, 10);
  policy.handle(LockEvent::wake, true, false, true, true, 13);
  UnlockTriggerPolicy before = policy;
  EXPECT_EQ(policy.handle(LockEvent::screenUnlocked, true, false, true, true, 14), Action::none());
  EXPECT_EQ(policy.lockedAt, before.lockedAt);
  EXPECT_EQ(policy.fence, before.fence);
  EXPECT_EQ(policy.sleptSinceLock, before.sleptSinceLock);
  EXPECT_EQ(policy.lastWakeAt, before.lastWakeAt);
}

struct WakeCase {
  const char* name;
  bool sleepBetween;  // a willSleep between the lock at 100 and the wake
  TimePoint wakeAt;
  bool isSleeping, isEnabled, canArm;
  Action expected;
};

TEST(UnlockTriggerPolicy, WakeAfterALockFollowsTheQuietWindowAndReadiness) {
  for (const auto& c : std::vector<WakeCase>{
           {"1.5 s after the lock without sleep", false, 101.5, false, true, true, Action::none()},
           {"1.999 s after the lock without sleep", false, 101.999, false, true, true, Action::none()},
           {"exactly 2.0 s after the lock", false, 102.0, false, true, true, Action::arm(true)},
           {"0.5 s after the lock, slept between", true, 100.5, false, true, true, Action::arm(true)},
           {"still asleep", true, 110, true, true, true, Action::none()},
           {"unlocking off", false, 110, false, false, true, Action::none()},
           {"cannot arm", false, 110, false, true, false, Action::none()},
           {"before the lock time (clock went back)", false, 99, false, true, true, Action::none()},
       }) {
    UnlockTriggerPolicy policy = enginePolicy();
    policy.handle(LockEvent::screenLocked, true, false, true, true, 100);
    if (c.sleepBetween) policy.handle(LockEvent::willSleep, true, true, true, true, 100.2);
    const bool slept = policy.sleptSinceLock;

    Action action = policy.handle(LockEvent::wake, true, c.isSleeping, c.isEnabled, c.canArm, c.wakeAt);
    EXPECT_EQ(action, c.expected) << c.name << ": " << describe(action);
    if (action.kind == Action::Kind::none) {
      // A refused wake changes nothing.
      EXPECT_FALSE(policy.lastWakeAt) << c.name;
      EXPECT_EQ(policy.fence, 100) << c.name;
      EXPECT_EQ(policy.lockedAt, 100) << c.name;
      EXPECT_EQ(policy.sleptSinceLock, slept) << c.name;
    } else {
      EXPECT_EQ(policy.lastWakeAt, c.wakeAt) << c.name;
      EXPECT_EQ(policy.fence, c.wakeAt) << c.name;
      EXPECT_EQ(policy.lockedAt, 100) << c.name;
    }
  }
}

TEST(UnlockTriggerPolicy, SecondWakeWithinTheDebounceIsIgnored) {
  struct Case {
    Duration gap;
    Action expected;
  };
  for (const auto& c : std::vector<Case>{{1.9, Action::none()}, {2.0, Action::arm(true)}, {5.0, Action::arm(true)}}) {
    UnlockTriggerPolicy policy = enginePolicy();
    policy.handle(LockEvent::screenLocked, true, false, true, true, 0);
    ASSERT_EQ(policy.handle(LockEvent::wake, true, false, true, true, 10), Action::arm(true));
    EXPECT_EQ(policy.handle(LockEvent::wake, true, false, true, true, 10 + c.gap), c.expected) << c.gap;
    EXPECT_EQ(policy.lastWakeAt, c.expected == Action::none() ? 10 : 10 + c.gap) << c.gap;
  }
}

TEST(UnlockTriggerPolicy, AcceptedWakeScansOnlyWhenComingBackIsChosen) {
  struct Case {
    UnlockTriggerSet triggers;
    Action expected;
  };
  for (const auto& c : std::vector<Case>{{{UnlockTrigger::onSpace}, Action::arm(false)},
                                         {{UnlockTrigger::onReturn}, Action::arm(true)},
                                         {{UnlockTrigger::onReturn, UnlockTrigger::onSpace}, Action::arm(true)},
                                         {{}, Action::arm(false)}}) {
    UnlockTriggerPolicy policy = enginePolicy(c.triggers);
    policy.handle(LockEvent::screenLocked, true, false, true, true, 0);
    EXPECT_EQ(policy.handle(LockEvent::wake, true, false, true, true, 5), c.expected);
  }
}

TEST(UnlockTriggerPolicy, WakeWithNoRecordedLockRecordsTheLockAtTheWake) {
  UnlockTriggerPolicy policy = enginePolicy();
  EXPECT_EQ(policy.handle(LockEvent::wake, true, false, true, true, 42), Action::arm(true));
  EXPECT_EQ(policy.lockedAt, 42);
  EXPECT_EQ(policy.fence, 42);
  EXPECT_EQ(policy.lastWakeAt, 42);
}

TEST(UnlockTriggerPolicy, AcceptedWakeNeverMovesTheFenceBack) {
  UnlockTriggerPolicy policy = enginePolicy();
  policy.handle(LockEvent::screenLocked, true, false, true, true, 0);
  policy.pushFence(50);
  ASSERT_EQ(policy.handle(LockEvent::wake, true, false, true, true, 30), Action::arm(true));
  EXPECT_EQ(policy.fence, 50);
  EXPECT_EQ(policy.lastWakeAt, 30);
}

TEST(UnlockTriggerPolicy, WillSleepNotesTheSleep) {
  UnlockTriggerPolicy policy = enginePolicy();
  policy.handle(LockEvent::screenLocked, true, false, true, true, 0);
  EXPECT_EQ(policy.handle(LockEvent::willSleep, true, false, true, true, 1), Action::none());
  EXPECT_TRUE(policy.sleptSinceLock);
  EXPECT_EQ(policy.fence, 0);
}

// --- Activity -----------------------------------------------------------------------------------

TEST(UnlockTriggerPolicy, ReasonToIgnoreFirstMatchWins) {
  struct Case {
    const char* name;
    UnlockTriggerSet triggers;
    std::optional<TimePoint> fence;
    TimePoint at;
    Duration quietFor;
    std::optional<std::string> expected;
  };
  const std::string notChosen = "coming back isn\u2019t chosen";
  const std::string tooSoon = "too soon after the lock or the last look";
  const std::string noQuiet = "no quiet moment before it";
  for (const auto& c : std::vector<Case>{
           {"not chosen even when unlocked", {UnlockTrigger::onSpace}, std::nullopt, 10, 5, notChosen},
           {"not chosen beats too soon", {}, 10, 10.5, 0, notChosen},
           {"chosen but no fence", {UnlockTrigger::onReturn}, std::nullopt, 10, 5, "not locked"},
           {"1.99 s after the fence", {UnlockTrigger::onReturn}, 10, 11.99, 5, tooSoon},
           {"before the fence", {UnlockTrigger::onReturn}, 10, 9, 5, tooSoon},
           {"2.0 s with 0.99 s quiet", {UnlockTrigger::onReturn}, 10, 12.0, 0.99, noQuiet},
           {"2.0 s with exactly 1.0 s quiet", {UnlockTrigger::onReturn}, 10, 12.0, 1.0, std::nullopt},
           {"too soon beats no quiet", {UnlockTrigger::onReturn}, 10, 11, 0, tooSoon},
       }) {
    UnlockTriggerPolicy policy = enginePolicy(c.triggers);
    policy.fence = c.fence;
    if (c.fence) policy.lockedAt = c.fence;
    EXPECT_EQ(policy.reasonToIgnore(c.at, c.quietFor), c.expected) << c.name;
    EXPECT_EQ(policy.shouldLook(c.at, c.quietFor), !c.expected) << c.name;
  }
}

TEST(UnlockTriggerPolicy, PushFenceOnlyMovesForwardWhileALockIsRecorded) {
  UnlockTriggerPolicy unlocked = enginePolicy();
  unlocked.pushFence(10);
  EXPECT_FALSE(unlocked.fence);

  UnlockTriggerPolicy policy = enginePolicy();
  policy.handle(LockEvent::screenLocked, true, false, true, true, 100);
  policy.pushFence(95);
  EXPECT_EQ(policy.fence, 100);
  policy.pushFence(107);
  EXPECT_EQ(policy.fence, 107);

  // A recorded lock with no fence takes the pushed time.
  policy.fence.reset();
  policy.pushFence(90);
  EXPECT_EQ(policy.fence, 90);
}

// --- Gate ---------------------------------------------------------------------------------------

UnlockConditions allTrue() { return {true, true, true, true, true, true, true, true}; }

TEST(UnlockGate, ChecksConditionsInItsOwnOrder) {
  struct Case {
    const char* name;
    UnlockConditions conditions;
    Decision expected;
  };
  auto with = [](auto change) {
    UnlockConditions c = allTrue();
    change(c);
    return c;
  };
  for (const auto& c : std::vector<Case>{
           {"all false", {}, Decision::refuse(Refusal::off)},
           {"all true", allTrue(), Decision::type()},
           {"password before lock", with([](UnlockConditions& u) { u.passwordTrusted = u.screenLocked = false; }),
            Decision::refuse(Refusal::passwordRejected)},
           {"only liveness missing", with([](UnlockConditions& u) { u.livenessConfirmed = false; }),
            Decision::refuse(Refusal::notLive)},
           {"vault before password", with([](UnlockConditions& u) { u.vaultUnlocked = u.passwordSaved = false; }),
            Decision::refuse(Refusal::vaultLocked)},
           {"no password", with([](UnlockConditions& u) { u.passwordSaved = u.passwordTrusted = false; }),
            Decision::refuse(Refusal::noPassword)},
           {"not locked before accessibility",
            with([](UnlockConditions& u) { u.screenLocked = u.accessibilityTrusted = false; }),
            Decision::refuse(Refusal::notLocked)},
           {"accessibility before match",
            with([](UnlockConditions& u) { u.accessibilityTrusted = u.faceMatched = false; }),
            Decision::refuse(Refusal::noAccessibility)},
           {"match before liveness", with([](UnlockConditions& u) { u.faceMatched = u.livenessConfirmed = false; }),
            Decision::refuse(Refusal::noMatch)},
       }) {
    EXPECT_EQ(UnlockGate::decide(c.conditions), c.expected) << c.name;
  }
}

TEST(UnlockGate, EachSingleMissingConditionNamesItsRefusal) {
  struct Case {
    bool UnlockConditions::*field;
    Refusal refusal;
  };
  for (const auto& c : std::vector<Case>{{&UnlockConditions::isEnabled, Refusal::off},
                                         {&UnlockConditions::vaultUnlocked, Refusal::vaultLocked},
                                         {&UnlockConditions::passwordSaved, Refusal::noPassword},
                                         {&UnlockConditions::screenLocked, Refusal::notLocked},
                                         {&UnlockConditions::accessibilityTrusted, Refusal::noAccessibility},
                                         {&UnlockConditions::faceMatched, Refusal::noMatch},
                                         {&UnlockConditions::livenessConfirmed, Refusal::notLive},
                                         {&UnlockConditions::passwordTrusted, Refusal::passwordRejected}}) {
    UnlockConditions conditions = allTrue();
    conditions.*c.field = false;
    Decision decision = UnlockGate::decide(conditions);
    EXPECT_EQ(decision, Decision::refuse(c.refusal)) << UnlockGate::rawValue(c.refusal);
    EXPECT_FALSE(decision.isType());
  }
  EXPECT_TRUE(UnlockGate::decide(allTrue()).isType());
}

TEST(UnlockGate, RefusalRawValuesAreFixedWords) {
  const std::vector<std::pair<Refusal, std::string>> names{{Refusal::off, "off"},
                                                           {Refusal::vaultLocked, "vaultLocked"},
                                                           {Refusal::noPassword, "noPassword"},
                                                           {Refusal::passwordRejected, "passwordRejected"},
                                                           {Refusal::notLocked, "notLocked"},
                                                           {Refusal::noAccessibility, "noAccessibility"},
                                                           {Refusal::noMatch, "noMatch"},
                                                           {Refusal::notLive, "notLive"}};
  for (const auto& [refusal, raw] : names) {
    EXPECT_EQ(UnlockGate::rawValue(refusal), raw);
  }
  EXPECT_NE(Decision::refuse(Refusal::off), Decision::refuse(Refusal::notLive));
  EXPECT_NE(Decision::refuse(Refusal::off), Decision::type());
}

}  // namespace
}  // namespace quorvale
