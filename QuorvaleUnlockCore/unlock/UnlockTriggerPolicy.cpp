#include "QuorvaleUnlockCore/unlock/UnlockTriggerPolicy.h"

#include <algorithm>

namespace quorvale {

std::string_view rawValue(UnlockTrigger trigger) { return trigger == UnlockTrigger::onSpace ? "onSpace" : "onReturn"; }

std::string_view title(UnlockTrigger trigger) {
  return trigger == UnlockTrigger::onSpace ? "When you press Space" : "When you come back";
}

std::optional<UnlockTrigger> unlockTriggerFromRaw(std::string_view raw) {
  if (raw == "onReturn") return UnlockTrigger::onReturn;
  if (raw == "onSpace") return UnlockTrigger::onSpace;
  return std::nullopt;
}

std::set<UnlockTrigger> UnlockTriggers::fromStored(const std::vector<std::string>& stored) {
  std::set<UnlockTrigger> result;
  for (const std::string& text : stored) {
    // "onWake" and "onLock" were earlier names of coming back.
    if (text == "onWake" || text == "onLock") {
      result.insert(UnlockTrigger::onReturn);
    } else if (auto trigger = unlockTriggerFromRaw(text)) {
      result.insert(*trigger);
    }
  }
  return result;
}

UnlockTriggerPolicy::UnlockTriggerPolicy(UnlockTriggerSet triggers, Duration rearmDebounce, Duration lockQuietWindow,
                                         Duration quietMinimum)
    : triggers(std::move(triggers)),
      rearmDebounce(rearmDebounce),
      lockQuietWindow(lockQuietWindow),
      quietMinimum(quietMinimum) {}

UnlockTriggerPolicy::Action UnlockTriggerPolicy::handle(LockEvent event, bool isLocked, bool isSleeping, bool isEnabled,
                                                        bool canArm, TimePoint now) {
  if (!isLocked) {
    lockedAt.reset();
    fence.reset();
    sleptSinceLock = false;
    lastWakeAt.reset();
    return Action::disarm();
  }
  switch (event) {
    case LockEvent::screenLocked:
      lockedAt = now;
      fence = now;
      sleptSinceLock = isSleeping;
      return !isSleeping && isEnabled && canArm ? Action::arm(false) : Action::none();
    case LockEvent::screenUnlocked:
      // The session still says locked, so the notification is not believed.
      return Action::none();
    case LockEvent::willSleep:
      sleptSinceLock = true;
      return Action::none();
    case LockEvent::wake:
      if (isSleeping || !isEnabled || !canArm) return Action::none();
      // Differences are signed: a stored time later than now counts as too soon.
      if (lastWakeAt && now - *lastWakeAt < rearmDebounce) return Action::none();
      if (lockedAt && !sleptSinceLock && now - *lockedAt < lockQuietWindow) return Action::none();
      lastWakeAt = now;
      fence = std::max(fence.value_or(now), now);
      if (!lockedAt) lockedAt = now;
      return Action::arm(triggers.contains(UnlockTrigger::onReturn));
  }
  return Action::none();
}

std::optional<std::string> UnlockTriggerPolicy::reasonToIgnore(TimePoint activityAt, Duration quietFor) const {
  if (!triggers.contains(UnlockTrigger::onReturn)) return "coming back isn\u2019t chosen";
  if (!fence) return "not locked";
  if (activityAt - *fence < lockQuietWindow) return "too soon after the lock or the last look";
  if (quietFor < quietMinimum) return "no quiet moment before it";
  return std::nullopt;
}

void UnlockTriggerPolicy::pushFence(TimePoint to) {
  if (!lockedAt) return;
  fence = std::max(fence.value_or(to), to);
}

namespace UnlockGate {

namespace {

struct RefusalName {
  Refusal refusal;
  std::string_view raw;
};

constexpr std::array<RefusalName, 8> kRefusals{{
    {Refusal::off, "off"},
    {Refusal::vaultLocked, "vaultLocked"},
    {Refusal::noPassword, "noPassword"},
    {Refusal::passwordRejected, "passwordRejected"},
    {Refusal::notLocked, "notLocked"},
    {Refusal::noAccessibility, "noAccessibility"},
    {Refusal::noMatch, "noMatch"},
    {Refusal::notLive, "notLive"},
}};

}  // namespace

std::string_view rawValue(Refusal refusal) {
  for (const auto& r : kRefusals) {
    if (r.refusal == refusal) return r.raw;
  }
  return {};
}

Decision decide(const UnlockConditions& c) {
  // The password's trust is checked before the lock state, unlike the declaration order.
  if (!c.isEnabled) return Decision::refuse(Refusal::off);
  if (!c.vaultUnlocked) return Decision::refuse(Refusal::vaultLocked);
  if (!c.passwordSaved) return Decision::refuse(Refusal::noPassword);
  if (!c.passwordTrusted) return Decision::refuse(Refusal::passwordRejected);
  if (!c.screenLocked) return Decision::refuse(Refusal::notLocked);
  if (!c.accessibilityTrusted) return Decision::refuse(Refusal::noAccessibility);
  if (!c.faceMatched) return Decision::refuse(Refusal::noMatch);
  if (!c.livenessConfirmed) return Decision::refuse(Refusal::notLive);
  return Decision::type();
}

}  // namespace UnlockGate

}  // namespace quorvale
