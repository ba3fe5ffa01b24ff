#pragma once
// What a lock event means and whether input at the lock screen may start a look,
// and the last check before the saved password is typed. Pure decisions.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleUnlockCore/session/LockEvent.h"

namespace quorvale {

enum class UnlockTrigger { onReturn, onSpace };

namespace UnlockTriggers {
inline constexpr std::array<UnlockTrigger, 2> allCases{UnlockTrigger::onReturn, UnlockTrigger::onSpace};
// The stored list of chosen triggers, older names included; unknown texts are skipped.
std::set<UnlockTrigger> fromStored(const std::vector<std::string>& stored);
}  // namespace UnlockTriggers

std::string_view rawValue(UnlockTrigger trigger);
std::string_view title(UnlockTrigger trigger);
std::optional<UnlockTrigger> unlockTriggerFromRaw(std::string_view raw);

using UnlockTriggerSet = std::set<UnlockTrigger>;

struct UnlockTriggerPolicy {
  struct Action {
    enum class Kind { arm, none, disarm };
    Kind kind = Kind::none;
    bool autoScan = false;  // only meaningful for arm

    static Action arm(bool autoScan) { return {Kind::arm, autoScan}; }
    static Action none() { return {Kind::none, false}; }
    static Action disarm() { return {Kind::disarm, false}; }
    friend bool operator==(const Action& a, const Action& b) {
      return a.kind == b.kind && (a.kind != Kind::arm || a.autoScan == b.autoScan);
    }
  };

  UnlockTriggerSet triggers;
  Duration rearmDebounce = 2.0;
  Duration lockQuietWindow = 2.0;
  Duration quietMinimum = 1.0;
  std::optional<TimePoint> lockedAt;
  std::optional<TimePoint> fence;
  bool sleptSinceLock = false;
  std::optional<TimePoint> lastWakeAt;

  UnlockTriggerPolicy() = default;
  UnlockTriggerPolicy(UnlockTriggerSet triggers, Duration rearmDebounce, Duration lockQuietWindow,
                      Duration quietMinimum);

  Action handle(LockEvent event, bool isLocked, bool isSleeping, bool isEnabled, bool canArm, TimePoint now);
  std::optional<std::string> reasonToIgnore(TimePoint activityAt, Duration quietFor) const;
  bool shouldLook(TimePoint activityAt, Duration quietFor) const { return !reasonToIgnore(activityAt, quietFor); }
  void pushFence(TimePoint to);
};

struct UnlockConditions {
  bool isEnabled = false;
  bool vaultUnlocked = false;
  bool passwordSaved = false;
  bool screenLocked = false;
  bool accessibilityTrusted = false;
  bool faceMatched = false;
  bool livenessConfirmed = false;
  bool passwordTrusted = false;

  friend bool operator==(const UnlockConditions&, const UnlockConditions&) = default;
};

namespace UnlockGate {

enum class Refusal { off, vaultLocked, noPassword, passwordRejected, notLocked, noAccessibility, noMatch, notLive };

std::string_view rawValue(Refusal refusal);

struct Decision {
  std::optional<Refusal> refusal;  // none means type

  static Decision type() { return {}; }
  static Decision refuse(Refusal r) { return {r}; }
  bool isType() const { return !refusal; }
  friend bool operator==(const Decision&, const Decision&) = default;
};

Decision decide(const UnlockConditions& conditions);

}  // namespace UnlockGate

}  // namespace quorvale
