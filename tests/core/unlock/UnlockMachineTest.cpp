#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/unlock/UnlockMachine.h"

namespace quorvale {
namespace {

using Machine = UnlockMachine;
using Effect = UnlockMachine::Effect;
using Event = UnlockMachine::Event;
using PhaseKind = UnlockMachine::Phase::Kind;
using Effects = std::vector<Effect>;

const MatchedFace kAda{Uuid({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), "Ada", 0.8F};

// Locked, on, everything saved and allowed; coming back is the only trigger.
UnlockSnapshot readyAt(TimePoint now) {
  UnlockSnapshot s;
  s.now = now;
  s.isLocked = true;
  s.isEnabled = true;
  s.triggers = {UnlockTrigger::onReturn};
  s.showsUI = true;
  s.scanDuration = 5.0;
  s.vaultUnlocked = true;
  s.passwordSaved = true;
  s.hasFace = true;
  s.accessibilityTrusted = true;
  s.spaceKeyAccess = false;
  return s;
}

Event matched(int scanID, LivenessDecision liveness) {
  return Event::frame(scanID, ScanObservation::face(kAda, liveness));
}
Event stranger(int scanID, LivenessDecision liveness = LivenessDecision::initial()) {
  return Event::frame(scanID, ScanObservation::face(std::nullopt, liveness));
}
Event noFace(int scanID) { return Event::frame(scanID, ScanObservation::noFace()); }
Event activityAt(TimePoint at, Duration quietFor = 5.0) { return Event::activity({at, quietFor}); }

std::string lines(const Effects& effects) {
  std::string out;
  for (const Effect& e : effects) out += describe(e) + "\n";
  return out;
}

// Effects are compared in full; the readable form makes a mismatch easy to read.
#define EXPECT_EFFECTS(actual, expected)      \
  do {                                        \
    const Effects a_ = (actual);              \
    const Effects e_ = (expected);            \
    EXPECT_EQ(lines(a_), lines(e_));          \
    EXPECT_TRUE(a_ == e_) << "values differ"; \
  } while (0)

// --- Ways into each phase, all through the machine's own events ----------------------------------
// Lock at 0 (armed), activity at 10 starts look 1 with its deadline at 15.

Machine freshMachine() { return Machine(PasswordHealth{}, {UnlockTrigger::onReturn}); }

Machine armedMachine() {
  Machine m = freshMachine();
  m.handle(Event::lock(LockEvent::screenLocked), readyAt(0));
  return m;
}

Machine scanningMachine() {
  Machine m = armedMachine();
  m.handle(activityAt(10), readyAt(10));
  return m;
}

Machine scanningMatchedMachine() {
  Machine m = scanningMachine();
  m.handle(matched(1, LivenessDecision::initial()), readyAt(11));
  return m;
}

// The deadline's tick came while a frame taken before it may still be in analysis.
Machine overtimeMachine() {
  Machine m = scanningMachine();
  m.handle(Event::tick(), readyAt(15));
  return m;
}

Machine typingMachine() {
  Machine m = scanningMachine();
  m.handle(matched(1, LivenessDecision::confirmed()), readyAt(11));
  return m;
}

Machine verifyingMachine() {
  Machine m = typingMachine();
  m.handle(Event::typed(TypingOutcome::typed()), readyAt(12));
  return m;
}

Machine failedMachine() {  // camera failed at 11: the failure shows until 16
  Machine m = scanningMachine();
  m.handle(Event::cameraFailed("gone"), readyAt(11));
  return m;
}

struct Setup {
  const char* name;
  std::function<Machine()> make;
  PhaseKind kind;
};

const Setup kFresh{"idle", freshMachine, PhaseKind::idle};
const Setup kArmed{"armed", armedMachine, PhaseKind::armed};
const Setup kScanning{"scanning", scanningMachine, PhaseKind::scanning};
const Setup kOvertime{"scanning (past the deadline)", overtimeMachine, PhaseKind::scanning};
const Setup kScanningMatched{"scanning (matched, not live)", scanningMatchedMachine, PhaseKind::scanning};
const Setup kTyping{"typing", typingMachine, PhaseKind::typing};
const Setup kVerifying{"verifying", verifyingMachine, PhaseKind::verifying};
const Setup kFailed{"failed", failedMachine, PhaseKind::failed};

using SnapshotChange = std::function<void(UnlockSnapshot&)>;
const SnapshotChange kAsIs = [](UnlockSnapshot&) {};
const SnapshotChange kUnlocked = [](UnlockSnapshot& s) { s.isLocked = false; };
const SnapshotChange kSleeping = [](UnlockSnapshot& s) { s.isSleeping = true; };
const SnapshotChange kVaultLocked = [](UnlockSnapshot& s) { s.vaultUnlocked = false; };
const SnapshotChange kOff = [](UnlockSnapshot& s) { s.isEnabled = false; };
const SnapshotChange kNoAccessibility = [](UnlockSnapshot& s) { s.accessibilityTrusted = false; };
const SnapshotChange kNoUI = [](UnlockSnapshot& s) { s.showsUI = false; };
const SnapshotChange kSpaceOnly = [](UnlockSnapshot& s) {
  s.triggers = {UnlockTrigger::onSpace};
  s.spaceKeyAccess = true;
};
const SnapshotChange kBothTriggers = [](UnlockSnapshot& s) {
  s.triggers = {UnlockTrigger::onReturn, UnlockTrigger::onSpace};
};

struct Row {
  const char* behaviour;
  Setup from;
  Event event;
  TimePoint now;
  SnapshotChange change;
  PhaseKind to;
  Effects effects;
};

void runRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.from.name) + ": " + row.behaviour);
    Machine m = row.from.make();
    ASSERT_EQ(m.phase().kind, row.from.kind) << "setup did not reach its phase";
    UnlockSnapshot s = readyAt(row.now);
    row.change(s);
    EXPECT_EFFECTS(m.handle(row.event, s), row.effects);
    EXPECT_EQ(m.phase().kind, row.to);
    // The recorded state always mirrors the last effects sent.
    EXPECT_NE(m.overlay().kind, OverlayPhase::Kind::leaving);
  }
}

const OverlayPhase kClosed = OverlayPhase::closed();
const OverlayPhase kScanningOverlay = OverlayPhase::scanning();
const OverlayPhase kHidden = OverlayPhase::hidden();
const OverlayPhase kLeaving = OverlayPhase::leaving();

Effect overlay(OverlayPhase p) { return Effect::overlay(std::move(p)); }
Effect failureOverlay(UnlockFailure f) { return Effect::overlay(OverlayPhase::makeFailure(std::move(f))); }
Effect log(std::string text) { return Effect::log(std::move(text)); }

TEST(UnlockMachineTransitions, ArmingTriggersAndTheUnlockedScreen) {
  runRows({
      // Unlocked first: the event itself is dropped.
      {"a tick while unlocked stops the look and plays leaving",
       kScanning,
       Event::tick(),
       12,
       kUnlocked,
       PhaseKind::idle,
       {Effect::stopCamera(), overlay(kLeaving), Effect::watchActivity(false)}},
      {"a frame while unlocked stops the look",
       kScanning,
       matched(1, LivenessDecision::confirmed()),
       12,
       kUnlocked,
       PhaseKind::idle,
       {Effect::stopCamera(), overlay(kLeaving), Effect::watchActivity(false)}},
      {"space while unlocked and armed only plays leaving",
       kArmed,
       Event::spaceKey(),
       5,
       kUnlocked,
       PhaseKind::idle,
       {overlay(kLeaving), Effect::watchActivity(false)}},
      {"settings change while unlocked during the check counts as unlocked",
       kVerifying,
       Event::settingsChanged(),
       13,
       kUnlocked,
       PhaseKind::idle,
       {Effect::passwordHealth({}), log("Unlocked"), overlay(kLeaving), Effect::watchActivity(false)}},
      {"events while unlocked and idle do nothing", kFresh, Event::tick(), 5, kUnlocked, PhaseKind::idle, {}},
      {"a lock event that finds the screen unlocked disarms",
       kArmed,
       Event::lock(LockEvent::screenUnlocked),
       5,
       kUnlocked,
       PhaseKind::idle,
       {overlay(kLeaving), Effect::watchActivity(false)}},
      // Lock events.
      {"locking while ready arms and shows the closed island",
       kFresh,
       Event::lock(LockEvent::screenLocked),
       0,
       kAsIs,
       PhaseKind::armed,
       {log("Locked: waiting for you to come back"), overlay(kClosed), Effect::watchActivity(true)}},
      {"locking while asleep logs but does not arm",
       kFresh,
       Event::lock(LockEvent::screenLocked),
       0,
       kSleeping,
       PhaseKind::idle,
       {log("Locked: waiting for you to come back")}},
      {"locking while not ready logs but does not arm",
       kFresh,
       Event::lock(LockEvent::screenLocked),
       0,
       kVaultLocked,
       PhaseKind::idle,
       {log("Locked: waiting for you to come back")}},
      {"a new lock during a look only logs",
       kScanning,
       Event::lock(LockEvent::screenLocked),
       12,
       kAsIs,
       PhaseKind::scanning,
       {log("Locked: waiting for you to come back")}},
      {"an unlock notice the session denies is ignored",
       kArmed,
       Event::lock(LockEvent::screenUnlocked),
       5,
       kAsIs,
       PhaseKind::armed,
       {}},
      {"sleep during a look stops it and re-arms",
       kScanning,
       Event::lock(LockEvent::willSleep),
       12,
       kSleeping,
       PhaseKind::armed,
       {Effect::stopCamera(), overlay(kClosed), Effect::watchActivity(false)}},
      {"sleep while armed only stops activity watching",
       kArmed,
       Event::lock(LockEvent::willSleep),
       5,
       kSleeping,
       PhaseKind::armed,
       {Effect::watchActivity(false)}},
      {"a wake after the quiet window starts a wake look",
       kArmed,
       Event::lock(LockEvent::wake),
       5,
       kAsIs,
       PhaseKind::scanning,
       {overlay(kScanningOverlay), Effect::startCamera(1), log("Looking (wake)")}},
      {"a wake with no lock recorded arms and looks",
       kFresh,
       Event::lock(LockEvent::wake),
       5,
       kAsIs,
       PhaseKind::scanning,
       {overlay(kClosed), overlay(kScanningOverlay), Effect::startCamera(1), log("Looking (wake)"),
        Effect::watchActivity(true)}},
      {"a wake during a failure looks again",
       kFailed,
       Event::lock(LockEvent::wake),
       13,
       kAsIs,
       PhaseKind::scanning,
       {overlay(kClosed), overlay(kScanningOverlay), Effect::startCamera(2), log("Looking (wake)")}},
      {"a wake without coming back chosen only arms",
       kFresh,
       Event::lock(LockEvent::wake),
       5,
       kSpaceOnly,
       PhaseKind::armed,
       {overlay(kClosed), Effect::listenForSpace(true)}},
      {"a wake too soon after the lock does nothing",
       kArmed,
       Event::lock(LockEvent::wake),
       1.5,
       kAsIs,
       PhaseKind::armed,
       {}},
      {"a wake while typing changes nothing", kTyping, Event::lock(LockEvent::wake), 12, kAsIs, PhaseKind::typing, {}},
      // Activity.
      {"activity after a quiet spell starts a look",
       kArmed,
       activityAt(10),
       10,
       kAsIs,
       PhaseKind::scanning,
       {overlay(kScanningOverlay), Effect::startCamera(1), log("Looking (activity)")}},
      {"activity too soon after the lock is logged once",
       kArmed,
       activityAt(1),
       1,
       kAsIs,
       PhaseKind::armed,
       {log("Activity ignored: too soon after the lock or the last look")}},
      {"activity without a quiet moment is logged once",
       kArmed,
       activityAt(10, 0.5),
       10,
       kAsIs,
       PhaseKind::armed,
       {log("Activity ignored: no quiet moment before it")}},
      {"activity while asleep is not even judged",
       kArmed,
       activityAt(10),
       10,
       kSleeping,
       PhaseKind::armed,
       {Effect::watchActivity(false)}},
      {"activity during a look does nothing", kScanning, activityAt(12), 12, kAsIs, PhaseKind::scanning, {}},
      {"activity during a failure starts a look",
       kFailed,
       activityAt(14),
       14,
       kAsIs,
       PhaseKind::scanning,
       {overlay(kScanningOverlay), Effect::startCamera(2), log("Looking (activity)")}},
      {"activity while not ready does nothing",
       kArmed,
       activityAt(10),
       10,
       kVaultLocked,
       PhaseKind::armed,
       {Effect::watchActivity(false)}},
      // Space and the overlay's retry.
      {"space starts a look when chosen",
       kArmed,
       Event::spaceKey(),
       1,
       kBothTriggers,
       PhaseKind::scanning,
       {overlay(kScanningOverlay), Effect::startCamera(1), log("Looking (space)")}},
      {"space does nothing when not chosen", kArmed, Event::spaceKey(), 5, kAsIs, PhaseKind::armed, {}},
      {"space during a failure hold looks at once",
       kFailed,
       Event::spaceKey(),
       12,
       kBothTriggers,
       PhaseKind::scanning,
       {overlay(kScanningOverlay), Effect::startCamera(2), log("Looking (space)")}},
      {"space during a look does nothing", kScanning, Event::spaceKey(), 12, kBothTriggers, PhaseKind::scanning, {}},
      {"a retry while idle does nothing",
       kFresh,
       Event::activate(),
       5,
       kAsIs,
       PhaseKind::idle,
       {Effect::watchActivity(true)}},
      {"a retry while armed looks",
       kArmed,
       Event::activate(),
       1,
       kAsIs,
       PhaseKind::scanning,
       {overlay(kScanningOverlay), Effect::startCamera(1), log("Looking (hover)")}},
      {"a retry during a failure looks at once",
       kFailed,
       Event::activate(),
       12,
       kAsIs,
       PhaseKind::scanning,
       {overlay(kScanningOverlay), Effect::startCamera(2), log("Looking (hover)")}},
      // Settings.
      {"losing readiness during a look stands down",
       kScanning,
       Event::settingsChanged(),
       12,
       kVaultLocked,
       PhaseKind::idle,
       {Effect::stopCamera(), overlay(kHidden), log("Stood down (can\u2019t unlock now)"),
        Effect::watchActivity(false)}},
      {"losing readiness while typing stands down",
       kTyping,
       Event::settingsChanged(),
       12,
       kVaultLocked,
       PhaseKind::idle,
       {overlay(kHidden), log("Stood down (can\u2019t unlock now)"), Effect::watchActivity(false)}},
      {"losing readiness while armed stands down",
       kArmed,
       Event::settingsChanged(),
       5,
       kOff,
       PhaseKind::idle,
       {overlay(kHidden), log("Stood down (can\u2019t unlock now)"), Effect::watchActivity(false)}},
      {"losing readiness keeps a failure showing",
       kFailed,
       Event::settingsChanged(),
       12,
       kVaultLocked,
       PhaseKind::failed,
       {Effect::watchActivity(false)}},
      {"losing readiness while idle and hidden does nothing",
       kFresh,
       Event::settingsChanged(),
       5,
       kVaultLocked,
       PhaseKind::idle,
       {}},
      {"turning the overlay off hides it and keeps looking",
       kScanning,
       Event::settingsChanged(),
       12,
       kNoUI,
       PhaseKind::scanning,
       {overlay(kHidden)}},
      {"a settings change that keeps everything ready does nothing",
       kArmed,
       Event::settingsChanged(),
       5,
       kAsIs,
       PhaseKind::armed,
       {}},
  });
}

TEST(UnlockMachineTransitions, LooksTypingAndThePasswordCheck) {
  const Effect denied = failureOverlay(UnlockFailure::notLive());
  runRows({
      {"a frame of an earlier look is dropped", kScanning, noFace(0), 11, kAsIs, PhaseKind::scanning, {}},
      {"a frame at the deadline with no match re-arms",
       kScanning,
       noFace(1),
       15,
       kAsIs,
       PhaseKind::armed,
       {Effect::stopCamera(), log("Stopped looking: no answer in time"), overlay(kClosed)}},
      {"the deadline after a match never confirmed fails as not live",
       kScanningMatched,
       Event::tick(),
       16,
       kAsIs,
       PhaseKind::failed,
       {Effect::stopCamera(), log("Stopped looking: the face matched but wasn\u2019t confirmed real"), denied,
        log("Not recognised")}},
      {"a matched frame at the deadline is not used",
       kScanning,
       matched(1, LivenessDecision::confirmed()),
       15,
       kAsIs,
       PhaseKind::armed,
       {Effect::stopCamera(), log("Stopped looking: no answer in time"), overlay(kClosed)}},
      {"a tick before the deadline does nothing", kScanning, Event::tick(), 14.999, kAsIs, PhaseKind::scanning, {}},
      {"a frame with no face keeps looking", kScanning, noFace(1), 11, kAsIs, PhaseKind::scanning, {}},
      {"a denied face fails the look as not live",
       kScanning,
       matched(1, LivenessDecision::denied(LivenessCue::moire)),
       11,
       kAsIs,
       PhaseKind::failed,
       {Effect::stopCamera(), log("Turned away: Screen pattern"), denied, log("Not recognised")}},
      {"a stranger within the grace keeps looking", kScanning, stranger(1), 11, kAsIs, PhaseKind::scanning, {}},
      {"a confirmed stranger is not unlocked for",
       kScanning,
       stranger(1, LivenessDecision::confirmed()),
       11,
       kAsIs,
       PhaseKind::scanning,
       {}},
      {"a match waiting for the head turn alone asks for it",
       kScanning,
       matched(1, LivenessDecision::waiting(LivenessNeeds::headTurn())),
       11,
       kAsIs,
       PhaseKind::scanning,
       {overlay(OverlayPhase::makePrompt(LivenessPrompt::turnHead)), log("Asked: Turn your head a little")}},
      {"a match waiting for both needs shows no prompt",
       kScanning,
       matched(1, LivenessDecision::waiting(LivenessNeeds::realFace() | LivenessNeeds::headTurn())),
       11,
       kAsIs,
       PhaseKind::scanning,
       {}},
      {"a matched live face types the password",
       kScanning,
       matched(1, LivenessDecision::confirmed()),
       11,
       kAsIs,
       PhaseKind::typing,
       {Effect::stopCamera(), overlay(OverlayPhase::success()), Effect::typePassword(), log("Recognised Ada")}},
      {"without accessibility the look fails asking for permission",
       kScanning,
       matched(1, LivenessDecision::confirmed()),
       11,
       kNoAccessibility,
       PhaseKind::failed,
       {Effect::stopCamera(), failureOverlay(UnlockFailure::needsAccessibility()), log("Needs permission")}},
      {"a vault locked since the look started stands down",
       kScanning,
       matched(1, LivenessDecision::confirmed()),
       11,
       kVaultLocked,
       PhaseKind::idle,
       {Effect::stopCamera(), Effect::stopCamera(), overlay(kHidden), log("Stood down (refused: vaultLocked)"),
        Effect::watchActivity(false)}},
      {"unlocking switched off during the look stands down",
       kScanning,
       matched(1, LivenessDecision::confirmed()),
       11,
       kOff,
       PhaseKind::idle,
       {Effect::stopCamera(), Effect::stopCamera(), overlay(kHidden), log("Stood down (refused: off)"),
        Effect::watchActivity(false)}},
      {"the camera failing fails the look",
       kScanning,
       Event::cameraFailed("unplugged"),
       11,
       kAsIs,
       PhaseKind::failed,
       {Effect::stopCamera(), failureOverlay(UnlockFailure::cameraUnavailable("unplugged")),
        log("Camera unavailable")}},
      {"the camera failing while armed is ignored",
       kArmed,
       Event::cameraFailed("unplugged"),
       5,
       kAsIs,
       PhaseKind::armed,
       {}},
      {"typed moves to the check",
       kTyping,
       Event::typed(TypingOutcome::typed()),
       12,
       kAsIs,
       PhaseKind::verifying,
       {log("Typed the password and Return")}},
      {"stopped typing re-arms silently",
       kTyping,
       Event::typed(TypingOutcome::stopped()),
       12,
       kAsIs,
       PhaseKind::armed,
       {overlay(kClosed)}},
      {"failed typing shows the failure",
       kTyping,
       Event::typed(TypingOutcome::failed("no display")),
       12,
       kAsIs,
       PhaseKind::failed,
       {failureOverlay(UnlockFailure::typingFailed("no display")), log("Couldn\u2019t type")}},
      {"a tick while typing does nothing", kTyping, Event::tick(), 100, kAsIs, PhaseKind::typing, {}},
      {"a typing outcome while armed is ignored",
       kArmed,
       Event::typed(TypingOutcome::typed()),
       5,
       kAsIs,
       PhaseKind::armed,
       {}},
      {"a tick before the check delay does nothing",
       kVerifying,
       Event::tick(),
       15.999,
       kAsIs,
       PhaseKind::verifying,
       {}},
      {"still locked after the check delay: the password was turned down",
       kVerifying,
       Event::tick(),
       16,
       kAsIs,
       PhaseKind::failed,
       {Effect::passwordHealth({1, false, false}), log("Password turned down"),
        failureOverlay(UnlockFailure::passwordRejected()), log("Password not accepted")}},
      {"a tick before the hold ends keeps the failure", kFailed, Event::tick(), 15.999, kAsIs, PhaseKind::failed, {}},
      {"the hold ending re-arms when ready", kFailed, Event::tick(), 16, kAsIs, PhaseKind::armed, {overlay(kClosed)}},
      {"the hold ending stands down when not ready",
       kFailed,
       Event::tick(),
       16,
       kVaultLocked,
       PhaseKind::idle,
       {overlay(kHidden), log("Stood down (can\u2019t unlock now)"), Effect::watchActivity(false)}},
      {"a tick while armed does nothing", kArmed, Event::tick(), 100, kAsIs, PhaseKind::armed, {}},
  });
}

// A busy machine hands a frame over well after the camera took it; the look's length is what the camera saw.
TEST(UnlockMachineTransitions, AFrameCountsByWhenTheCameraTookIt) {
  const Effects unlocks{Effect::stopCamera(), overlay(OverlayPhase::success()), Effect::typePassword(),
                        log("Recognised Ada")};
  const Effects endsEmpty{Effect::stopCamera(), log("Stopped looking: no answer in time"), overlay(kClosed)};
  const Event confirmed = matched(1, LivenessDecision::confirmed());
  const auto takenAt = [](const Event& frame, TimePoint at) {
    const auto& f = std::get<Event::Frame>(frame.value);
    return Event::frame(f.scanID, f.observation.takenAt(at));
  };
  runRows({
      {"a match taken before the deadline and handed over after it unlocks", kScanning, takenAt(confirmed, 14.9), 15.2,
       kAsIs, PhaseKind::typing, unlocks},
      {"a match taken before the deadline unlocks after the deadline's tick", kOvertime, takenAt(confirmed, 14.95),
       15.4, kAsIs, PhaseKind::typing, unlocks},
      {"a match taken at the deadline is not used", kScanning, takenAt(confirmed, 15), 15.2, kAsIs, PhaseKind::armed,
       endsEmpty},
      {"a frame taken after the deadline ends the look the tick left open", kOvertime, takenAt(noFace(1), 15.03), 15.3,
       kAsIs, PhaseKind::armed, endsEmpty},
      {"a frame taken before the deadline keeps the look open past it",
       kOvertime,
       takenAt(noFace(1), 14.97),
       15.2,
       kAsIs,
       PhaseKind::scanning,
       {}},
      {"the deadline's tick leaves the frame in analysis its turn",
       kScanning,
       Event::tick(),
       15,
       kAsIs,
       PhaseKind::scanning,
       {}},
      {"a tick before the allowance ends does nothing more",
       kOvertime,
       Event::tick(),
       15.999,
       kAsIs,
       PhaseKind::scanning,
       {}},
      {"the allowance's end closes a look no later frame came for", kOvertime, Event::tick(), 16, kAsIs,
       PhaseKind::armed, endsEmpty},
      {"a frame handed over after the allowance is not used, however early it was taken", kOvertime,
       takenAt(confirmed, 14.9), 16, kAsIs, PhaseKind::armed, endsEmpty},
      {"a time later than the frame's arrival counts as its arrival", kScanning, takenAt(confirmed, 15.5), 14.5, kAsIs,
       PhaseKind::typing, unlocks},
      {"a frame with no time counts as taken when it arrives", kOvertime, confirmed, 15.2, kAsIs, PhaseKind::armed,
       endsEmpty},
  });

  // A stranger's grace runs on the camera's time too.
  Machine m = scanningMachine();
  m.handle(takenAt(stranger(1), 10.5), readyAt(10.9));
  EXPECT_TRUE(m.handle(takenAt(stranger(1), 12.4), readyAt(12.8)).empty());
  EXPECT_EQ(m.phase().scan->wrongFaceSince, 10.5);
  EXPECT_EQ(m.handle(takenAt(stranger(1), 12.5), readyAt(12.9)).size(), 3U);
  EXPECT_EQ(m.phase(), UnlockMachine::Phase::failed(UnlockFailure::notRecognised(), 17.9));
}

// --- Values --------------------------------------------------------------------------------------

TEST(UnlockMachineValues, NewMachineIsIdleHiddenAndQuiet) {
  Machine m(PasswordHealth{1, false, false}, {UnlockTrigger::onSpace});
  EXPECT_EQ(m.phase(), UnlockMachine::Phase::idle());
  EXPECT_EQ(m.overlay(), kHidden);
  EXPECT_FALSE(m.listeningForSpace());
  EXPECT_FALSE(m.watchingActivity());
  EXPECT_FALSE(m.deadline());
  EXPECT_FALSE(m.isScanning());
  EXPECT_EQ(m.emptyActivityLooks(), 0);
  EXPECT_EQ(m.health(), (PasswordHealth{1, false, false}));
  EXPECT_EQ(m.policy().triggers, UnlockTriggerSet{UnlockTrigger::onSpace});
  EXPECT_EQ(m.policy().rearmDebounce, 2.0);
  EXPECT_EQ(m.policy().lockQuietWindow, 2.0);
  EXPECT_EQ(m.policy().quietMinimum, 1.0);
  EXPECT_FALSE(m.policy().fence);
  EXPECT_EQ(m.wrongFaceGrace, 2.0);
  EXPECT_EQ(m.lateFrameAllowance, 1.0);
  EXPECT_EQ(m.failureHold, 5.0);
  EXPECT_EQ(m.passwordCheckDelay, 4.0);
  EXPECT_EQ(m.maxEmptyActivityLooks, 3);
}

TEST(UnlockMachineValues, DeadlineFollowsThePhase) {
  EXPECT_EQ(scanningMachine().deadline(), 15.0);
  EXPECT_EQ(overtimeMachine().deadline(), 15.0 + 1.0);
  EXPECT_EQ(verifyingMachine().deadline(), 12.0 + 4.0);
  EXPECT_EQ(failedMachine().deadline(), 11.0 + 5.0);
  EXPECT_FALSE(armedMachine().deadline());
  EXPECT_FALSE(typingMachine().deadline());

  Machine slow = typingMachine();
  slow.passwordCheckDelay = 7.5;
  slow.handle(Event::typed(TypingOutcome::typed()), readyAt(20));
  EXPECT_EQ(slow.deadline(), 27.5);
}

TEST(UnlockMachineValues, FailureTitlesIgnoreTheirTexts) {
  EXPECT_EQ(UnlockFailure::cameraUnavailable("busy").title(), "Camera unavailable");
  EXPECT_EQ(UnlockFailure::typingFailed("anything").title(), "Couldn\u2019t type");
  EXPECT_EQ(UnlockFailure::notRecognised().title(), "Not recognised");
  EXPECT_EQ(UnlockFailure::notLive().title(), "Not recognised");
  EXPECT_EQ(UnlockFailure::passwordRejected().title(), "Password not accepted");
  EXPECT_EQ(UnlockFailure::needsAccessibility().title(), "Needs permission");
}

TEST(UnlockMachineValues, FailureOverlaysAreEqualOnlyWithEqualFailures) {
  EXPECT_EQ(OverlayPhase::makeFailure(UnlockFailure::cameraUnavailable("a")),
            OverlayPhase::makeFailure(UnlockFailure::cameraUnavailable("a")));
  EXPECT_NE(OverlayPhase::makeFailure(UnlockFailure::cameraUnavailable("a")),
            OverlayPhase::makeFailure(UnlockFailure::cameraUnavailable("b")));
  EXPECT_NE(OverlayPhase::makeFailure(UnlockFailure::typingFailed("a")),
            OverlayPhase::makeFailure(UnlockFailure::typingFailed("b")));
  EXPECT_NE(OverlayPhase::makeFailure(UnlockFailure::notLive()),
            OverlayPhase::makeFailure(UnlockFailure::notRecognised()));
}

TEST(UnlockMachineValues, PasswordHealthSuspendsOnceAtTheLimit) {
  struct Case {
    PasswordHealth before;
    PasswordHealth after;
  };
  for (const auto& c : std::vector<Case>{{{0, false, false}, {1, false, false}},
                                         {{1, false, false}, {2, true, true}},
                                         {{2, true, false}, {3, true, false}},
                                         {{5, false, false}, {6, true, true}}}) {
    PasswordHealth h = c.before;
    h.recordRejection();
    EXPECT_EQ(h, c.after) << c.before.failures;
  }
  PasswordHealth h{3, true, false};
  h.clearFailures();
  EXPECT_EQ(h, (PasswordHealth{0, true, false}));
  EXPECT_EQ(PasswordHealth::rejectionLimit, 2);
}

TEST(UnlockMachineValues, LookReasonsHaveFixedRawText) {
  using R = UnlockMachine::LookReason;
  const std::vector<std::pair<R, std::string_view>> words{
      {R::wake, "wake"}, {R::activity, "activity"}, {R::space, "space"}, {R::hover, "hover"}};
  for (const auto& [reason, word] : words) EXPECT_EQ(UnlockMachine::rawValue(reason), word);
}

TEST(UnlockMachineValues, DescribeGivesOneReadableLine) {
  EXPECT_EQ(describe(Effect::overlay(kClosed)), "overlay: closed");
  EXPECT_EQ(describe(failureOverlay(UnlockFailure::cameraUnavailable("busy"))),
            "overlay: failure (Camera unavailable: busy)");
  EXPECT_EQ(describe(Effect::startCamera(3)), "start camera: look 3");
  EXPECT_EQ(describe(Effect::passwordHealth({2, true, true})), "password health: failures 2, suspended, notice due");
  EXPECT_EQ(describe(Effect::log("Unlocked")), "log: Unlocked");
  EXPECT_EQ(describe(Effect::watchActivity(false)), "watch activity: off");
}

// --- Looks ---------------------------------------------------------------------------------------

TEST(UnlockMachineLooks, AShortOrMissingDurationStillLooksForOneSecond) {
  for (double duration : {0.0, -3.0, 0.5, std::numeric_limits<double>::quiet_NaN()}) {
    Machine m = armedMachine();
    UnlockSnapshot s = readyAt(10);
    s.scanDuration = duration;
    m.handle(activityAt(10), s);
    ASSERT_EQ(m.deadline(), 11.0) << duration;
    EXPECT_TRUE(m.handle(Event::tick(), readyAt(10.999)).empty()) << duration;
    EXPECT_TRUE(m.isScanning());
    m.handle(Event::tick(), readyAt(11.0));
    ASSERT_EQ(m.deadline(), 11.0 + m.lateFrameAllowance) << duration;
    m.handle(Event::tick(), readyAt(11.0 + m.lateFrameAllowance));
    EXPECT_EQ(m.phase().kind, PhaseKind::armed) << duration;
  }
}

TEST(UnlockMachineLooks, AStrangerFailsAfterTheGraceUnlessTheFaceLeftBetween) {
  Machine m = scanningMachine();  // deadline 15
  EXPECT_TRUE(m.handle(stranger(1), readyAt(10.5)).empty());
  EXPECT_TRUE(m.handle(stranger(1), readyAt(12.4)).empty());
  EXPECT_EFFECTS(
      m.handle(stranger(1), readyAt(12.5)),
      (Effects{Effect::stopCamera(), failureOverlay(UnlockFailure::notRecognised()), log("Not recognised")}));
  EXPECT_EQ(m.phase(), UnlockMachine::Phase::failed(UnlockFailure::notRecognised(), 17.5));

  Machine n = scanningMachine();
  n.handle(stranger(1), readyAt(10.5));
  n.handle(noFace(1), readyAt(11.0));
  EXPECT_TRUE(n.handle(stranger(1), readyAt(13.0)).empty());  // the grace starts again at 13.0
  EXPECT_TRUE(n.isScanning());
  EXPECT_EQ(n.phase().scan->wrongFaceSince, 13.0);
}

TEST(UnlockMachineLooks, TheHeadTurnPromptIsShownOncePerLook) {
  Machine m = scanningMachine();
  const Event turn = matched(1, LivenessDecision::waiting(LivenessNeeds::headTurn()));
  EXPECT_EQ(m.handle(turn, readyAt(11)).size(), 2U);
  EXPECT_EQ(m.overlay(), OverlayPhase::makePrompt(LivenessPrompt::turnHead));
  EXPECT_TRUE(m.handle(turn, readyAt(11.5)).empty());
  m.handle(noFace(1), readyAt(12));
  EXPECT_TRUE(m.handle(turn, readyAt(12.5)).empty());
  EXPECT_EQ(m.phase().scan->prompt, LivenessPrompt::turnHead);
}

TEST(UnlockMachineLooks, MatchAndLivenessMustComeInTheSameFrame) {
  Machine m = scanningMachine();
  m.handle(stranger(1, LivenessDecision::confirmed()), readyAt(11));
  EXPECT_FALSE(m.phase().scan->livenessConfirmed);
  m.handle(matched(1, LivenessDecision::initial()), readyAt(11.5));
  EXPECT_TRUE(m.isScanning());
  EXPECT_TRUE(m.phase().scan->sawMatch);
  m.handle(noFace(1), readyAt(12));
  EXPECT_FALSE(m.phase().scan->match);
  EXPECT_TRUE(m.phase().scan->sawMatch);
  EXPECT_TRUE(m.phase().scan->sawFace);
}

// Ends one look that started from activity at `at` by its deadline, seeing nobody: the frame taken then ends it.
void emptyActivityLook(Machine& m, TimePoint at) {
  auto effects = m.handle(activityAt(at), readyAt(at));
  ASSERT_TRUE(m.isScanning()) << lines(effects);
  m.handle(noFace(m.phase().scan->id), readyAt(at + 5));
  ASSERT_EQ(m.phase().kind, PhaseKind::armed);
}

TEST(UnlockMachineLooks, ThreeEmptyActivityLooksTurnFurtherActivityAway) {
  Machine m = armedMachine();
  emptyActivityLook(m, 10);
  emptyActivityLook(m, 20);
  emptyActivityLook(m, 30);
  EXPECT_EQ(m.emptyActivityLooks(), 3);

  EXPECT_EFFECTS(m.handle(activityAt(40), readyAt(40)),
                 (Effects{log("Activity ignored: 3 looks in a row saw nobody")}));
  EXPECT_TRUE(m.handle(activityAt(41), readyAt(41)).empty());
  EXPECT_EQ(m.phase().kind, PhaseKind::armed);

  UnlockSnapshot both = readyAt(42);
  both.triggers = {UnlockTrigger::onReturn, UnlockTrigger::onSpace};
  auto effects = m.handle(Event::spaceKey(), both);
  EXPECT_TRUE(m.isScanning()) << lines(effects);
  EXPECT_EQ(m.phase().scan->reason, UnlockMachine::LookReason::space);
  EXPECT_EQ(m.emptyActivityLooks(), 0);
}

TEST(UnlockMachineLooks, OnlyActivityLooksThatSawNobodyCount) {
  Machine m = armedMachine();
  emptyActivityLook(m, 10);
  ASSERT_EQ(m.emptyActivityLooks(), 1);

  // Frames without a face leave the look empty.
  m.handle(activityAt(20), readyAt(20));
  m.handle(noFace(2), readyAt(21));
  m.handle(Event::tick(), readyAt(25 + m.lateFrameAllowance));
  EXPECT_EQ(m.emptyActivityLooks(), 2);

  // A look that saw a face ends the run.
  m.handle(activityAt(30), readyAt(30));
  m.handle(stranger(3), readyAt(31));
  m.handle(Event::tick(), readyAt(35 + m.lateFrameAllowance));
  EXPECT_EQ(m.emptyActivityLooks(), 0);

  // An empty look the Space key started is no empty activity look.
  UnlockSnapshot both = readyAt(50);
  both.triggers = {UnlockTrigger::onReturn, UnlockTrigger::onSpace};
  m.handle(Event::spaceKey(), both);
  ASSERT_TRUE(m.isScanning());
  ASSERT_EQ(m.phase().scan->reason, UnlockMachine::LookReason::space);
  both.now = 55 + m.lateFrameAllowance;
  m.handle(Event::tick(), both);
  ASSERT_EQ(m.phase().kind, PhaseKind::armed);
  EXPECT_EQ(m.emptyActivityLooks(), 0);
  emptyActivityLook(m, 60);
  EXPECT_EQ(m.emptyActivityLooks(), 1);
}

TEST(UnlockMachineLooks, ADenialCountsAsSeeingAFaceOnlyAfterAnEarlierFace) {
  Machine m = armedMachine();
  emptyActivityLook(m, 10);
  ASSERT_EQ(m.emptyActivityLooks(), 1);

  m.handle(activityAt(20), readyAt(20));
  m.handle(matched(2, LivenessDecision::denied(LivenessCue::glossGlare)), readyAt(21));
  ASSERT_EQ(m.phase().kind, PhaseKind::failed);
  EXPECT_EQ(m.emptyActivityLooks(), 1);

  m.handle(activityAt(30), readyAt(30));
  m.handle(stranger(3), readyAt(30.5));
  m.handle(matched(3, LivenessDecision::denied(LivenessCue::glossGlare)), readyAt(31));
  ASSERT_EQ(m.phase().kind, PhaseKind::failed);
  EXPECT_EQ(m.emptyActivityLooks(), 0);
}

TEST(UnlockMachineLooks, OneRefusalLinePerFence) {
  Machine m = armedMachine();  // fence at 0
  EXPECT_EQ(m.handle(activityAt(0.5, 0), readyAt(0.5)).size(), 1U);
  EXPECT_TRUE(m.handle(activityAt(1.0, 0), readyAt(1.0)).empty());
  EXPECT_TRUE(m.handle(activityAt(3.0, 0.2), readyAt(3.0)).empty());  // another reason, same fence

  emptyActivityLook(m, 10);  // the look's end moves the fence to 15
  EXPECT_EFFECTS(m.handle(activityAt(15.5), readyAt(15.5)),
                 (Effects{log("Activity ignored: too soon after the lock or the last look")}));
  EXPECT_TRUE(m.handle(activityAt(16), readyAt(16)).empty());
}

TEST(UnlockMachineLooks, AWakeAfterSleepIsAcceptedEvenRightAfterTheLock) {
  Machine m = freshMachine();
  UnlockSnapshot asleep = readyAt(0);
  asleep.isSleeping = true;
  EXPECT_EFFECTS(m.handle(Event::lock(LockEvent::screenLocked), asleep),
                 (Effects{log("Locked: waiting for you to come back")}));
  EXPECT_EQ(m.phase().kind, PhaseKind::idle);
  EXPECT_EFFECTS(m.handle(Event::lock(LockEvent::wake), readyAt(0.5)),
                 (Effects{overlay(kClosed), overlay(kScanningOverlay), Effect::startCamera(1), log("Looking (wake)"),
                          Effect::watchActivity(true)}));
}

TEST(UnlockMachineLooks, WakesAreDebounced) {
  Machine m = armedMachine();
  EXPECT_TRUE(m.handle(Event::lock(LockEvent::wake), readyAt(1.5)).empty());
  EXPECT_FALSE(m.policy().lastWakeAt);
  m.handle(Event::lock(LockEvent::wake), readyAt(2.0));
  ASSERT_TRUE(m.isScanning());
  EXPECT_EQ(m.phase().scan->reason, UnlockMachine::LookReason::wake);
  m.handle(Event::tick(), readyAt(7.0 + m.lateFrameAllowance));  // the wake look ends empty
  ASSERT_EQ(m.phase().kind, PhaseKind::armed);

  UnlockSnapshot later = readyAt(3.9);  // a late-delivered wake, less than 2.0 s after the accepted one
  EXPECT_TRUE(m.handle(Event::lock(LockEvent::wake), later).empty());
  EXPECT_EQ(m.policy().lastWakeAt, 2.0);
  m.handle(Event::lock(LockEvent::wake), readyAt(9.0));
  EXPECT_TRUE(m.isScanning());
  EXPECT_EQ(m.policy().lastWakeAt, 9.0);
}

TEST(UnlockMachineLooks, WithTheOverlayOffNothingButHidingIsSent) {
  Machine m = scanningMachine();
  UnlockSnapshot off = readyAt(11);
  off.showsUI = false;
  EXPECT_EFFECTS(m.handle(Event::settingsChanged(), off), (Effects{overlay(kHidden)}));
  off.now = 15 + m.lateFrameAllowance;
  EXPECT_EFFECTS(m.handle(Event::tick(), off),
                 (Effects{Effect::stopCamera(), log("Stopped looking: no answer in time")}));
  off.now = 20;
  EXPECT_EFFECTS(m.handle(activityAt(20), off), (Effects{Effect::startCamera(2), log("Looking (activity)")}));
  EXPECT_EQ(m.overlay(), kHidden);
  // Unlocking never sends leaving when nothing is shown.
  off.isLocked = false;
  EXPECT_EFFECTS(m.handle(Event::tick(), off), (Effects{Effect::stopCamera(), Effect::watchActivity(false)}));
}

TEST(UnlockMachineLooks, ATypingOutcomeAfterStandingDownIsIgnored) {
  Machine m = typingMachine();
  UnlockSnapshot locked = readyAt(12);
  locked.vaultUnlocked = false;
  m.handle(Event::settingsChanged(), locked);
  ASSERT_EQ(m.phase().kind, PhaseKind::idle);
  EXPECT_TRUE(m.handle(Event::typed(TypingOutcome::typed()), locked).empty());
  EXPECT_EQ(m.phase().kind, PhaseKind::idle);
}

TEST(UnlockMachineLooks, TheSpaceListenerFollowsEveryOtherEffect) {
  Machine m = freshMachine();
  UnlockSnapshot s = readyAt(0);
  s.triggers = {UnlockTrigger::onReturn, UnlockTrigger::onSpace};
  s.spaceKeyAccess = true;
  EXPECT_EFFECTS(m.handle(Event::lock(LockEvent::screenLocked), s),
                 (Effects{log("Locked: waiting for you to come back"), overlay(kClosed), Effect::listenForSpace(true),
                          Effect::watchActivity(true)}));
  // Space access withdrawn: only the listener stops.
  s.spaceKeyAccess = false;
  s.now = 1;
  EXPECT_EFFECTS(m.handle(Event::settingsChanged(), s), (Effects{Effect::listenForSpace(false)}));
}

// --- Whole episodes ------------------------------------------------------------------------------

TEST(UnlockMachineEpisodes, OwnerComesBackAndIsLetIn) {
  Machine m = freshMachine();
  Effects all;
  auto step = [&](const Event& e, UnlockSnapshot s) {
    Effects effects = m.handle(e, s);
    all.insert(all.end(), effects.begin(), effects.end());
  };
  step(Event::lock(LockEvent::screenLocked), readyAt(0));
  step(activityAt(30, 25), readyAt(30));
  step(noFace(1), readyAt(30.3));
  step(matched(1, LivenessDecision::waiting(LivenessNeeds::headTurn())), readyAt(30.6));
  step(matched(1, LivenessDecision::confirmed()), readyAt(31.2));
  step(Event::typed(TypingOutcome::typed()), readyAt(32));
  UnlockSnapshot open = readyAt(32.5);
  open.isLocked = false;
  step(Event::lock(LockEvent::screenUnlocked), open);

  EXPECT_EFFECTS(all, (Effects{
                          log("Locked: waiting for you to come back"),
                          overlay(kClosed),
                          Effect::watchActivity(true),
                          overlay(kScanningOverlay),
                          Effect::startCamera(1),
                          log("Looking (activity)"),
                          overlay(OverlayPhase::makePrompt(LivenessPrompt::turnHead)),
                          log("Asked: Turn your head a little"),
                          Effect::stopCamera(),
                          overlay(OverlayPhase::success()),
                          Effect::typePassword(),
                          log("Recognised Ada"),
                          log("Typed the password and Return"),
                          Effect::passwordHealth({}),
                          log("Unlocked"),
                          overlay(kLeaving),
                          Effect::watchActivity(false),
                      }));
  EXPECT_EQ(m.phase(), UnlockMachine::Phase::idle());
  EXPECT_EQ(m.overlay(), kHidden);
  EXPECT_FALSE(m.policy().fence);
}

TEST(UnlockMachineEpisodes, AStrangerIsNotRecognisedAfterTheGraceAndTheMachineReArms) {
  Machine m = armedMachine();
  m.handle(activityAt(10), readyAt(10));
  m.handle(stranger(1), readyAt(10.25));
  m.handle(stranger(1), readyAt(11.0));
  Effects failed = m.handle(stranger(1), readyAt(12.25));
  EXPECT_EFFECTS(
      failed, (Effects{Effect::stopCamera(), failureOverlay(UnlockFailure::notRecognised()), log("Not recognised")}));
  EXPECT_EQ(m.deadline(), 17.25);
  // Input during the hold, too soon after the failure's fence.
  EXPECT_EFFECTS(m.handle(activityAt(13), readyAt(13)),
                 (Effects{log("Activity ignored: too soon after the lock or the last look")}));
  EXPECT_EFFECTS(m.handle(Event::tick(), readyAt(17.25)), (Effects{overlay(kClosed)}));
  EXPECT_EQ(m.phase().kind, PhaseKind::armed);
}

TEST(UnlockMachineEpisodes, APhotoIsTurnedAwayAsNotLive) {
  Machine m = armedMachine();
  m.handle(activityAt(10), readyAt(10));
  m.handle(matched(1, LivenessDecision::initial()), readyAt(10.3));
  EXPECT_EFFECTS(m.handle(matched(1, LivenessDecision::denied(LivenessCue::deviceDetected)), readyAt(10.5)),
                 (Effects{Effect::stopCamera(), log("Turned away: Device frame"),
                          failureOverlay(UnlockFailure::notLive()), log("Not recognised")}));
  EXPECT_EQ(m.phase(), UnlockMachine::Phase::failed(UnlockFailure::notLive(), 15.5));
  EXPECT_EQ(m.policy().fence, 10.5);
}

TEST(UnlockMachineEpisodes, TwoRejectedPasswordsSuspendTypingUntilTheOwnerIsAsked) {
  Machine m = freshMachine();
  UnlockSnapshot s = readyAt(0);
  s.triggers = {UnlockTrigger::onReturn, UnlockTrigger::onSpace};
  s.spaceKeyAccess = true;
  auto at = [&](TimePoint t) {
    UnlockSnapshot copy = s;
    copy.now = t;
    return copy;
  };
  m.handle(Event::lock(LockEvent::screenLocked), at(0));
  ASSERT_TRUE(m.listeningForSpace());

  // First look: typed, still locked four seconds later.
  m.handle(activityAt(10), at(10));
  m.handle(matched(1, LivenessDecision::confirmed()), at(11));
  m.handle(Event::typed(TypingOutcome::typed()), at(12));
  EXPECT_EFFECTS(m.handle(Event::tick(), at(16)),
                 (Effects{Effect::passwordHealth({1, false, false}), log("Password turned down"),
                          failureOverlay(UnlockFailure::passwordRejected()), log("Password not accepted")}));
  m.handle(Event::tick(), at(21));
  ASSERT_EQ(m.phase().kind, PhaseKind::armed);

  // Second look, started by Space: turned down again, typing stops and the watchers go off.
  m.handle(Event::spaceKey(), at(30));
  m.handle(matched(2, LivenessDecision::confirmed()), at(31));
  m.handle(Event::typed(TypingOutcome::typed()), at(32));
  EXPECT_EFFECTS(m.handle(Event::tick(), at(36)),
                 (Effects{Effect::passwordHealth({2, true, true}),
                          log("Password turned down twice: typing stops until it\u2019s updated"),
                          failureOverlay(UnlockFailure::passwordRejected()), log("Password not accepted"),
                          Effect::listenForSpace(false), Effect::watchActivity(false)}));

  // The hold ends: no longer ready, so the machine stands down; nothing starts a look.
  EXPECT_EFFECTS(m.handle(Event::tick(), at(41)),
                 (Effects{overlay(kHidden), log("Stood down (can\u2019t unlock now)")}));
  EXPECT_TRUE(m.handle(Event::spaceKey(), at(42)).empty());
  EXPECT_TRUE(m.handle(activityAt(50), at(50)).empty());

  // The owner types the password by hand: asked once to update it.
  UnlockSnapshot open = at(60);
  open.isLocked = false;
  EXPECT_EFFECTS(m.handle(Event::lock(LockEvent::screenUnlocked), open),
                 (Effects{Effect::passwordHealth({2, true, false}), Effect::askToUpdatePassword()}));
  open.now = 61;
  EXPECT_TRUE(m.handle(Event::lock(LockEvent::screenUnlocked), open).empty());

  // Locked again while still suspended: nothing arms until the password is saved again.
  m.handle(Event::lock(LockEvent::screenLocked), at(100));
  EXPECT_EQ(m.phase().kind, PhaseKind::idle);
  m.resetPasswordHealth();
  EXPECT_EQ(m.health(), PasswordHealth{});
  EXPECT_EFFECTS(m.handle(Event::settingsChanged(), at(101)),
                 (Effects{Effect::listenForSpace(true), Effect::watchActivity(true)}));
}

// Someone pressed keys while it looked: the locker may have taken them (or dropped ours while busy
// with them), so the refusal that follows is not held against the saved password. A key before
// the look, or during typing (ours), changes nothing.
TEST(UnlockMachineEpisodes, ARefusalAfterKeysPressedDuringTheLookIsNotCounted) {
  struct Case {
    const char* what;
    std::function<void(Machine&, const UnlockSnapshot&)> keys;  // given the snapshot at 10.5, mid-look
    PasswordHealth after;
  };
  const Case cases[] = {
      {"no key", [](Machine&, const UnlockSnapshot&) {}, {1, false, false}},
      {"a letter during the look",
       [](Machine& m, const UnlockSnapshot& s) { m.handle(Event::otherKey(), s); },
       {0, false, false}},
      {"Space during the look",
       [](Machine& m, const UnlockSnapshot& s) { m.handle(Event::spaceKey(), s); },
       {0, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m = freshMachine();
    UnlockSnapshot s = readyAt(0);
    s.triggers = {UnlockTrigger::onReturn, UnlockTrigger::onSpace};
    s.spaceKeyAccess = true;
    auto at = [&](TimePoint t) {
      UnlockSnapshot copy = s;
      copy.now = t;
      return copy;
    };
    m.handle(Event::lock(LockEvent::screenLocked), at(0));
    m.handle(Event::otherKey(), at(9));  // before the look: the typist clears the field of it
    m.handle(activityAt(10), at(10));
    ASSERT_EQ(m.phase().kind, PhaseKind::scanning);
    c.keys(m, at(10.5));
    ASSERT_EQ(m.phase().kind, PhaseKind::scanning);
    m.handle(matched(1, LivenessDecision::confirmed()), at(11));
    ASSERT_EQ(m.phase().kind, PhaseKind::typing);
    m.handle(Event::otherKey(), at(11.5));  // our own typing, seen by the key monitor
    m.handle(Event::typed(TypingOutcome::typed()), at(12));
    const auto effects = m.handle(Event::tick(), at(16));
    EXPECT_EQ(m.health(), c.after);
    EXPECT_EQ(m.phase().kind, PhaseKind::failed) << lines(effects);
    EXPECT_EQ(m.phase().failure, UnlockFailure::passwordRejected());
    // The next look starts afresh: a refusal after a quiet look counts again.
    m.handle(Event::tick(), at(21));
    m.handle(activityAt(30), at(30));
    m.handle(matched(2, LivenessDecision::confirmed()), at(31));
    m.handle(Event::typed(TypingOutcome::typed()), at(32));
    m.handle(Event::tick(), at(36));
    EXPECT_EQ(m.health().failures, c.after.failures + 1);
  }
}

// Whatever starts the look, the key monitor runs while it does, so a key pressed then is noticed
// even where Space is not a trigger; it stops again when the look ends.
TEST(UnlockMachineEpisodes, EveryWayIntoALookNoticesTheKeysPressedDuringIt) {
  struct Case {
    const char* what;
    UnlockTriggerSet triggers;
    Event start;
  };
  const Case cases[] = {
      {"coming back (activity)", {UnlockTrigger::onReturn}, activityAt(10)},
      {"the wake", {UnlockTrigger::onReturn}, Event::lock(LockEvent::wake)},
      {"the overlay's retry", {UnlockTrigger::onReturn}, Event::activate()},
      {"Space", {UnlockTrigger::onSpace}, Event::spaceKey()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m(PasswordHealth{}, c.triggers);
    UnlockSnapshot s = readyAt(0);
    s.triggers = c.triggers;
    s.spaceKeyAccess = true;
    auto at = [&](TimePoint t) {
      UnlockSnapshot copy = s;
      copy.now = t;
      return copy;
    };
    const bool spaceChosen = c.triggers.contains(UnlockTrigger::onSpace);
    m.handle(Event::lock(LockEvent::screenLocked), at(0));
    EXPECT_EQ(m.listeningForSpace(), spaceChosen) << "no key monitor before a look unless Space is chosen";
    const auto started = m.handle(c.start, at(10));
    ASSERT_EQ(m.phase().kind, PhaseKind::scanning) << lines(started);
    EXPECT_TRUE(m.listeningForSpace()) << lines(started);
    m.handle(Event::otherKey(), at(10.5));
    ASSERT_TRUE(m.phase().scan->keysPressed);
    const auto typing = m.handle(matched(1, LivenessDecision::confirmed()), at(11));
    ASSERT_EQ(m.phase().kind, PhaseKind::typing) << lines(typing);
    EXPECT_EQ(m.listeningForSpace(), spaceChosen) << "the look is over: " << lines(typing);
    m.handle(Event::typed(TypingOutcome::typed()), at(12));
    const auto refused = m.handle(Event::tick(), at(16));
    EXPECT_EQ(m.phase().failure, UnlockFailure::passwordRejected()) << lines(refused);
    EXPECT_EQ(m.health(), PasswordHealth{}) << lines(refused);
  }
}

TEST(UnlockMachineEpisodes, TheNoticeComesAfterTheUnlockedHandlingAndOnlyOnce) {
  Machine m(PasswordHealth{1, false, true}, {UnlockTrigger::onReturn});
  m.handle(Event::lock(LockEvent::screenLocked), readyAt(0));
  ASSERT_EQ(m.phase().kind, PhaseKind::armed);
  UnlockSnapshot open = readyAt(5);
  open.isLocked = false;
  EXPECT_EFFECTS(m.handle(Event::lock(LockEvent::screenUnlocked), open),
                 (Effects{overlay(kLeaving), Effect::passwordHealth({1, false, false}), Effect::askToUpdatePassword(),
                          Effect::watchActivity(false)}));
  open.now = 6;
  EXPECT_TRUE(m.handle(Event::lock(LockEvent::screenLocked), open).empty());  // a lock the session denies
}

TEST(UnlockMachineEpisodes, AnUnlockAfterOneRejectionClearsTheCount) {
  Machine m(PasswordHealth{1, false, false}, {UnlockTrigger::onReturn});
  m.handle(Event::lock(LockEvent::screenLocked), readyAt(0));
  m.handle(activityAt(10), readyAt(10));
  m.handle(matched(1, LivenessDecision::confirmed()), readyAt(11));
  m.handle(Event::typed(TypingOutcome::typed()), readyAt(12));
  UnlockSnapshot open = readyAt(13);
  open.isLocked = false;
  EXPECT_EFFECTS(m.handle(Event::tick(), open), (Effects{Effect::passwordHealth({0, false, false}), log("Unlocked"),
                                                         overlay(kLeaving), Effect::watchActivity(false)}));
}

}  // namespace
}  // namespace quorvale
