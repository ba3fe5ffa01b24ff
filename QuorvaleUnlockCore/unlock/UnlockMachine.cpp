#include "QuorvaleUnlockCore/unlock/UnlockMachine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "QuorvaleKit/foundation/Overloaded.h"

namespace quorvale {

namespace {

using Effect = UnlockMachine::Effect;
using Phase = UnlockMachine::Phase;

constexpr std::string_view kStandDownCantUnlock = "can\u2019t unlock now";

}  // namespace

// --- Values ---------------------------------------------------------------------------------------

std::string_view UnlockFailure::title() const {
  switch (kind) {
    case Kind::cameraUnavailable:
      return "Camera unavailable";
    case Kind::typingFailed:
      return "Couldn\u2019t type";
    case Kind::notRecognised:
    case Kind::notLive:  // a photo is told apart from a stranger only in the log
      return "Not recognised";
    case Kind::passwordRejected:
      return "Password not accepted";
    case Kind::needsAccessibility:
      return "Needs permission";
  }
  return "Not recognised";
}

void PasswordHealth::recordRejection() {
  failures += 1;
  if (failures >= rejectionLimit && !suspended) {
    suspended = true;
    needsNotice = true;
  }
}

std::string_view UnlockMachine::rawValue(LookReason reason) {
  switch (reason) {
    case LookReason::wake:
      return "wake";
    case LookReason::activity:
      return "activity";
    case LookReason::space:
      return "space";
    case LookReason::hover:
      return "hover";
  }
  return "activity";
}

// --- The machine ----------------------------------------------------------------------------------

UnlockMachine::UnlockMachine(PasswordHealth health, UnlockTriggerSet triggers)
    : policy_(std::move(triggers), 2.0, 2.0, 1.0), health_(health) {}

std::optional<TimePoint> UnlockMachine::deadline() const {
  switch (phase_.kind) {
    case Phase::Kind::scanning:
      return phase_.scan->overtime ? phase_.scan->deadline + lateFrameAllowance : phase_.scan->deadline;
    case Phase::Kind::verifying:
      return phase_.since + passwordCheckDelay;
    case Phase::Kind::failed:
      return phase_.until;
    case Phase::Kind::idle:
    case Phase::Kind::armed:
    case Phase::Kind::typing:
      return std::nullopt;
  }
  return std::nullopt;
}

bool UnlockMachine::canArm(const UnlockSnapshot& s) const {
  return s.vaultUnlocked && s.passwordSaved && s.hasFace && !health_.suspended;
}

bool UnlockMachine::isReady(const UnlockSnapshot& s) const { return s.isEnabled && canArm(s); }

bool UnlockMachine::isIdleAndHidden() const {
  return phase_.kind == Phase::Kind::idle && overlay_ == OverlayPhase::hidden();
}

std::vector<Effect> UnlockMachine::handle(const Event& event, const UnlockSnapshot& s) {
  policy_.triggers = s.triggers;
  std::vector<Effect> out;

  const bool isLockEvent = std::holds_alternative<Event::Lock>(event.value);
  // The locker that lifted the lock when the session asked has cleared the flag by the time it is told.
  const auto* typed = std::get_if<Event::Typed>(&event.value);
  const bool liftedBySession = typed && typed->outcome.kind == TypingOutcome::Kind::unlocked;
  if (!s.isLocked && !isLockEvent && !liftedBySession && !isIdleAndHidden()) {
    // The screen is open again: whatever was asked of us no longer applies.
    screenUnlocked(out);
  } else {
    std::visit(Overloaded{
                   [&](const Event::Lock& e) { handleLock(e.event, s, out); },
                   [&](const Event::Activity& e) { handleActivity(e.activity, s, out); },
                   [&](const Event::CameraFailed& e) { handleCameraFailed(e.reason, s, out); },
                   [&](const Event::Frame& e) { handleFrame(e.scanID, e.observation, s, out); },
                   [&](const Event::Typed& e) { handleTyped(e.outcome, s, out); },
                   [&](const Event::SpaceKey&) { handleSpaceKey(s, out); },
                   [&](const Event::OtherKey&) { keyDuringLook(); },
                   [&](const Event::Activate&) { handleActivate(s, out); },
                   [&](const Event::SettingsChanged&) { handleSettingsChanged(s, out); },
                   [&](const Event::Tick&) { handleTick(s, out); },
               },
               event.value);
  }

  syncWatchers(s, out);
  return out;
}

// --- Shared steps ---------------------------------------------------------------------------------

void UnlockMachine::show(const OverlayPhase& p, const UnlockSnapshot& s, std::vector<Effect>& out) {
  if (p == overlay_) return;
  if (s.showsUI) {
    overlay_ = p;
    out.push_back(Effect::overlay(p));
  } else if (p.kind == OverlayPhase::Kind::hidden) {
    // With the overlay turned off only hiding gets through.
    overlay_ = p;
    out.push_back(Effect::overlay(p));
  }
}

void UnlockMachine::standDown(std::string_view reason, const UnlockSnapshot& s, std::vector<Effect>& out) {
  if (phase_.kind == Phase::Kind::scanning) out.push_back(Effect::stopCamera());
  phase_ = Phase::idle();
  beforeRejection_.reset();
  show(OverlayPhase::hidden(), s, out);
  out.push_back(Effect::log(fmt::format("Stood down ({})", reason)));
}

bool UnlockMachine::wantsLockerCheck() const { return phase_.kind == Phase::Kind::verifying; }

void UnlockMachine::screenUnlocked(std::vector<Effect>& out) {
  if (phase_.kind == Phase::Kind::verifying) {
    health_.clearFailures();
    out.push_back(Effect::passwordHealth(health_));
    out.push_back(Effect::log("Unlocked"));
  } else if (phase_.kind == Phase::Kind::failed && beforeRejection_) {
    // The lock ended soon after the password was counted as turned down (the session's flag can
    // clear seconds late): it was taken, and the count is withdrawn.
    health_ = *beforeRejection_;
    health_.clearFailures();
    out.push_back(Effect::passwordHealth(health_));
    out.push_back(Effect::log("Unlocked: the password was taken after all, not counted"));
  } else if (phase_.kind == Phase::Kind::scanning) {
    out.push_back(Effect::stopCamera());
  }
  phase_ = Phase::idle();
  beforeRejection_.reset();
  // Leaving plays even with the overlay turned off; it is never recorded.
  if (overlay_ != OverlayPhase::hidden()) {
    overlay_ = OverlayPhase::hidden();
    out.push_back(Effect::overlay(OverlayPhase::leaving()));
  }
}

void UnlockMachine::startLook(LookReason reason, const UnlockSnapshot& s, std::vector<Effect>& out) {
  beforeRejection_.reset();
  if (reason != LookReason::activity) emptyActivityLooks_ = 0;
  scanCount_ += 1;
  const Duration length = std::isnan(s.scanDuration) ? 1.0 : std::max(s.scanDuration, 1.0);
  Scan scan;
  scan.id = scanCount_;
  scan.startedAt = s.now;
  scan.deadline = s.now + length;
  scan.reason = reason;
  phase_ = Phase::scanning(scan);
  show(OverlayPhase::scanning(), s, out);
  out.push_back(Effect::startCamera(scan.id));
  out.push_back(Effect::log(fmt::format("Looking ({})", rawValue(reason))));
}

void UnlockMachine::syncWatchers(const UnlockSnapshot& s, std::vector<Effect>& out) {
  const bool base = s.isLocked && isReady(s);
  // The key monitor also runs while any look does, whatever started it: a key pressed then must be
  // noticed, or a refusal it caused would count against the saved password.
  const bool looking = phase_.kind == Phase::Kind::scanning;
  const bool space = base && s.spaceKeyAccess && (s.triggers.contains(UnlockTrigger::onSpace) || looking);
  if (space != listeningForSpace_) {
    listeningForSpace_ = space;
    out.push_back(Effect::listenForSpace(space));
  }
  const bool activity = base && s.triggers.contains(UnlockTrigger::onReturn) && !s.isSleeping;
  if (activity != watchingActivity_) {
    watchingActivity_ = activity;
    out.push_back(Effect::watchActivity(activity));
  }
}

void UnlockMachine::fail(UnlockFailure failure, const UnlockSnapshot& s, std::vector<Effect>& out) {
  if (phase_.kind == Phase::Kind::scanning && phase_.scan->sawFace) emptyActivityLooks_ = 0;
  beforeRejection_.reset();
  std::string title(failure.title());
  phase_ = Phase::failed(failure, s.now + failureHold);
  policy_.pushFence(s.now);
  show(OverlayPhase::makeFailure(std::move(failure)), s, out);
  out.push_back(Effect::log(std::move(title)));
}

void UnlockMachine::endLook(const UnlockSnapshot& s, std::vector<Effect>& out) {
  out.push_back(Effect::stopCamera());
  const Scan& scan = *phase_.scan;
  if (scan.sawMatch) {
    out.push_back(Effect::log("Stopped looking: the face matched but wasn\u2019t confirmed real"));
    fail(UnlockFailure::notLive(), s, out);
    return;
  }
  out.push_back(Effect::log("Stopped looking: no answer in time"));
  if (scan.sawFace) {
    emptyActivityLooks_ = 0;
  } else if (scan.reason == LookReason::activity) {
    emptyActivityLooks_ += 1;
  }
  phase_ = Phase::armed();
  policy_.pushFence(s.now);
  show(OverlayPhase::closed(), s, out);
}

void UnlockMachine::tryUnlock(const Scan& scan, const UnlockSnapshot& s, std::vector<Effect>& out) {
  UnlockConditions conditions;
  conditions.isEnabled = s.isEnabled;
  conditions.vaultUnlocked = s.vaultUnlocked;
  conditions.passwordSaved = s.passwordSaved;
  conditions.screenLocked = s.isLocked;
  conditions.accessibilityTrusted = s.accessibilityTrusted;
  conditions.faceMatched = scan.match.has_value();
  conditions.livenessConfirmed = scan.livenessConfirmed;
  conditions.passwordTrusted = !health_.suspended;

  out.push_back(Effect::stopCamera());
  const UnlockGate::Decision decision = UnlockGate::decide(conditions);
  if (decision.isType()) {
    typedAfterKeys_ = scan.keysPressed;
    phase_ = Phase::typing();
    show(OverlayPhase::success(), s, out);
    out.push_back(Effect::typePassword());
    out.push_back(Effect::log(fmt::format("Recognised {}", scan.match->name)));
    return;
  }
  switch (*decision.refusal) {
    case UnlockGate::Refusal::notLocked:
      screenUnlocked(out);
      return;
    case UnlockGate::Refusal::noAccessibility:
      fail(UnlockFailure::needsAccessibility(), s, out);
      return;
    default:
      standDown(fmt::format("refused: {}", UnlockGate::rawValue(*decision.refusal)), s, out);
      return;
  }
}

// --- Events that arm and start looks --------------------------------------------------------------

void UnlockMachine::handleLock(LockEvent event, const UnlockSnapshot& s, std::vector<Effect>& out) {
  using Kind = UnlockTriggerPolicy::Action::Kind;
  const UnlockTriggerPolicy::Action action =
      policy_.handle(event, s.isLocked, s.isSleeping, s.isEnabled, canArm(s), s.now);

  if (action.kind == Kind::disarm) {
    emptyActivityLooks_ = 0;
    if (!isIdleAndHidden()) screenUnlocked(out);
    // Asked once, after the owner got back in by hand.
    if (health_.needsNotice) {
      health_.needsNotice = false;
      out.push_back(Effect::passwordHealth(health_));
      out.push_back(Effect::askToUpdatePassword());
    }
    return;
  }

  switch (event) {
    case LockEvent::screenLocked:
      emptyActivityLooks_ = 0;
      out.push_back(Effect::log("Locked: waiting for you to come back"));
      if (action.kind == Kind::arm && phase_.kind == Phase::Kind::idle) {
        phase_ = Phase::armed();
        show(OverlayPhase::closed(), s, out);
      }
      return;
    case LockEvent::screenUnlocked:
      return;
    case LockEvent::willSleep:
      if (phase_.kind == Phase::Kind::scanning) {
        out.push_back(Effect::stopCamera());
        phase_ = Phase::armed();
        show(OverlayPhase::closed(), s, out);
      }
      return;
    case LockEvent::wake:
      if (action.kind != Kind::arm) return;
      if (action.autoScan) {
        const auto k = phase_.kind;
        if (k == Phase::Kind::idle || k == Phase::Kind::armed || k == Phase::Kind::failed) {
          emptyActivityLooks_ = 0;
          phase_ = Phase::armed();
          show(OverlayPhase::closed(), s, out);
          startLook(LookReason::wake, s, out);
        }
      } else if (phase_.kind == Phase::Kind::idle) {
        phase_ = Phase::armed();
        show(OverlayPhase::closed(), s, out);
      }
      return;
  }
}

void UnlockMachine::handleActivity(const InputActivity& activity, const UnlockSnapshot& s, std::vector<Effect>& out) {
  if (!s.isLocked || !isReady(s) || s.isSleeping) return;
  const auto k = phase_.kind;
  if (k != Phase::Kind::idle && k != Phase::Kind::armed && k != Phase::Kind::failed) return;
  if (!s.triggers.contains(UnlockTrigger::onReturn)) return;

  // One refusal line per fence keeps a burst of input from flooding the log.
  if (auto reason = policy_.reasonToIgnore(activity.at, activity.quietFor)) {
    if (!policy_.fence || loggedRefusalFor_ == policy_.fence) return;
    loggedRefusalFor_ = policy_.fence;
    out.push_back(Effect::log(fmt::format("Activity ignored: {}", *reason)));
    return;
  }
  if (emptyActivityLooks_ >= maxEmptyActivityLooks) {
    if (loggedRefusalFor_ != policy_.fence) {
      loggedRefusalFor_ = policy_.fence;
      out.push_back(Effect::log(fmt::format("Activity ignored: {} looks in a row saw nobody", emptyActivityLooks_)));
    }
    return;
  }
  startLook(LookReason::activity, s, out);
}

void UnlockMachine::keyDuringLook() {
  if (phase_.kind == Phase::Kind::scanning) phase_.scan->keysPressed = true;
}

void UnlockMachine::handleSpaceKey(const UnlockSnapshot& s, std::vector<Effect>& out) {
  keyDuringLook();
  if (!s.isLocked || !s.isEnabled || !s.triggers.contains(UnlockTrigger::onSpace) || !canArm(s)) return;
  const auto k = phase_.kind;
  if (k == Phase::Kind::idle || k == Phase::Kind::armed || k == Phase::Kind::failed) {
    startLook(LookReason::space, s, out);
  }
}

void UnlockMachine::handleActivate(const UnlockSnapshot& s, std::vector<Effect>& out) {
  if (!s.isLocked || !isReady(s)) return;
  if (phase_.kind == Phase::Kind::armed || phase_.kind == Phase::Kind::failed) {
    startLook(LookReason::hover, s, out);
  }
}

void UnlockMachine::handleSettingsChanged(const UnlockSnapshot& s, std::vector<Effect>& out) {
  if (!s.isLocked) return;
  if (isReady(s)) {
    if (!s.showsUI && overlay_ != OverlayPhase::hidden()) show(OverlayPhase::hidden(), s, out);
    return;
  }
  if (phase_.kind == Phase::Kind::failed || isIdleAndHidden()) return;
  standDown(kStandDownCantUnlock, s, out);
}

// --- Looks, typing and the password check ---------------------------------------------------------

void UnlockMachine::handleFrame(int scanID, const ScanObservation& observation, const UnlockSnapshot& s,
                                std::vector<Effect>& out) {
  if (phase_.kind != Phase::Kind::scanning || phase_.scan->id != scanID) return;
  // A frame counts by when the camera took it, not by when its analysis ended: the look lasts as long as
  // the camera saw, however busy the machine. A time after its arrival is no camera's: it is taken as arrived.
  const TimePoint taken = std::min(observation.capturedAt.value_or(s.now), s.now);
  if (taken >= phase_.scan->deadline || s.now >= phase_.scan->deadline + lateFrameAllowance) {
    endLook(s, out);
    return;
  }

  // Work on a copy: a frame that fails the look leaves the scan as it stood before it.
  Scan scan = *phase_.scan;
  const auto* face = std::get_if<ScanObservation::Face>(&observation.value);
  if (!face) {
    scan.wrongFaceSince.reset();
    scan.match.reset();
    scan.livenessConfirmed = false;
    phase_ = Phase::scanning(std::move(scan));
    return;
  }

  scan.sawFace = true;
  if (const auto* denied = std::get_if<LivenessDecision::Denied>(&face->liveness.value)) {
    out.push_back(Effect::stopCamera());
    out.push_back(Effect::log(fmt::format("Turned away: {}", title(denied->by))));
    fail(UnlockFailure::notLive(), s, out);
    return;
  }
  scan.livenessConfirmed = face->liveness.isConfirmed();

  if (!face->match) {
    scan.match.reset();
    scan.livenessConfirmed = false;
    if (!scan.wrongFaceSince) scan.wrongFaceSince = taken;
    if (taken - *scan.wrongFaceSince >= wrongFaceGrace) {
      out.push_back(Effect::stopCamera());
      fail(UnlockFailure::notRecognised(), s, out);
      return;
    }
    phase_ = Phase::scanning(std::move(scan));
    return;
  }

  scan.match = face->match;
  scan.sawMatch = true;
  scan.wrongFaceSince.reset();
  const auto* waiting = std::get_if<LivenessDecision::Waiting>(&face->liveness.value);
  if (waiting && waiting->needs == LivenessNeeds::headTurn() && !scan.prompt) {
    scan.prompt = LivenessPrompt::turnHead;
    show(OverlayPhase::makePrompt(LivenessPrompt::turnHead), s, out);
    out.push_back(Effect::log(fmt::format("Asked: {}", text(LivenessPrompt::turnHead))));
  }
  phase_ = Phase::scanning(scan);
  if (face->liveness.isConfirmed()) tryUnlock(scan, s, out);
}

void UnlockMachine::handleCameraFailed(const std::string& reason, const UnlockSnapshot& s, std::vector<Effect>& out) {
  if (phase_.kind != Phase::Kind::scanning) return;
  out.push_back(Effect::stopCamera());
  fail(UnlockFailure::cameraUnavailable(reason), s, out);
}

void UnlockMachine::handleTyped(const TypingOutcome& outcome, const UnlockSnapshot& s, std::vector<Effect>& out) {
  if (phase_.kind != Phase::Kind::typing) return;
  switch (outcome.kind) {
    case TypingOutcome::Kind::typed:
      phase_ = Phase::verifying(s.now);
      if (!outcome.message.empty()) out.push_back(Effect::log(outcome.message));
      out.push_back(Effect::log("Typed the password and Return"));
      return;
    case TypingOutcome::Kind::unlocked:
      // The locker ended the lock when the session asked: counted as the typed password that was taken.
      out.push_back(Effect::log("The lock screen lifted the lock when the session asked: nothing typed"));
      phase_ = Phase::verifying(s.now);
      screenUnlocked(out);
      return;
    case TypingOutcome::Kind::stopped:
      phase_ = Phase::armed();
      policy_.pushFence(s.now);
      show(OverlayPhase::closed(), s, out);
      return;
    case TypingOutcome::Kind::failed:
      fail(UnlockFailure::typingFailed(outcome.message), s, out);
      return;
  }
}

void UnlockMachine::handleTick(const UnlockSnapshot& s, std::vector<Effect>& out) {
  switch (phase_.kind) {
    case Phase::Kind::scanning:
      if (s.now >= phase_.scan->deadline + lateFrameAllowance) {
        endLook(s, out);
      } else if (s.now >= phase_.scan->deadline) {
        // Frames come in the order they were taken: the next one taken at or after the deadline ends the
        // look, once the one in analysis now has been judged.
        phase_.scan->overtime = true;
      }
      return;
    case Phase::Kind::verifying: {
      if (s.now < phase_.since + passwordCheckDelay) return;
      // A locker that took the password lets go of the keyboard, but so may one that turned it down and
      // restarted: only the lock's end, while the turn-down below is held, withdraws it.
      if (s.lockerShowing == false) {
        out.push_back(Effect::log("The lock screen let go of the keyboard, but the session is still locked"));
      }
      // Still locked this long after typing: the lock screen turned the password down.
      if (typedAfterKeys_) {
        // Keys pressed while it looked may have spoiled the field: not held against the password.
        out.push_back(Effect::log("Password turned down after keys were pressed during the look: not counted"));
        fail(UnlockFailure::passwordRejected(), s, out);
        return;
      }
      const PasswordHealth before = health_;
      health_.recordRejection();
      out.push_back(Effect::passwordHealth(health_));
      out.push_back(Effect::log(health_.suspended ? "Password turned down twice: typing stops until it\u2019s updated"
                                                  : "Password turned down"));
      fail(UnlockFailure::passwordRejected(), s, out);
      beforeRejection_ = before;
      return;
    }
    case Phase::Kind::failed:
      if (s.now < phase_.until) return;
      beforeRejection_.reset();
      if (isReady(s)) {
        phase_ = Phase::armed();
        show(OverlayPhase::closed(), s, out);
      } else {
        standDown(kStandDownCantUnlock, s, out);
      }
      return;
    case Phase::Kind::idle:
    case Phase::Kind::armed:
    case Phase::Kind::typing:
      return;
  }
}

// --- Reading effects ------------------------------------------------------------------------------

namespace {

std::string describe(const OverlayPhase& p) {
  switch (p.kind) {
    case OverlayPhase::Kind::failure: {
      const UnlockFailure& f = *p.failure;
      if (f.text.empty()) return fmt::format("failure ({})", f.title());
      return fmt::format("failure ({}: {})", f.title(), f.text);
    }
    case OverlayPhase::Kind::hidden:
      return "hidden";
    case OverlayPhase::Kind::closed:
      return "closed";
    case OverlayPhase::Kind::scanning:
      return "scanning";
    case OverlayPhase::Kind::prompt:
      return fmt::format("prompt ({})", text(*p.prompt));
    case OverlayPhase::Kind::success:
      return "success";
    case OverlayPhase::Kind::leaving:
      return "leaving";
  }
  return "?";
}

}  // namespace

std::string describe(const UnlockMachine::Effect& effect) {
  return std::visit(
      Overloaded{
          [](const Effect::Overlay& e) { return fmt::format("overlay: {}", describe(e.phase)); },
          [](const Effect::StartCamera& e) { return fmt::format("start camera: look {}", e.scanID); },
          [](const Effect::ListenForSpace& e) { return fmt::format("listen for Space: {}", e.on ? "on" : "off"); },
          [](const Effect::WatchActivity& e) { return fmt::format("watch activity: {}", e.on ? "on" : "off"); },
          [](const Effect::Health& e) {
            return fmt::format("password health: failures {}{}{}", e.health.failures,
                               e.health.suspended ? ", suspended" : "", e.health.needsNotice ? ", notice due" : "");
          },
          [](const Effect::Log& e) { return fmt::format("log: {}", e.text); },
          [](const Effect::StopCamera&) { return std::string("stop camera"); },
          [](const Effect::TypePassword&) { return std::string("type password"); },
          [](const Effect::AskToUpdatePassword&) { return std::string("ask to update password"); },
      },
      effect.value);
}

}  // namespace quorvale
