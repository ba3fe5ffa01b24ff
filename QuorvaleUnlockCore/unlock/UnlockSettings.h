#pragma once
// The engine's settings as one value, kept in the defaults under the "unlock." keys. Loading
// never fails: each key falls back to its own default; two migrations rewrite older stored forms.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleUnlockCore/faces/FaceMatcher.h"
#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"
#include "QuorvaleUnlockCore/unlock/UnlockMachine.h"
#include "QuorvaleUnlockCore/unlock/UnlockTriggerPolicy.h"

namespace quorvale {

// After how long without use the vault locks itself.
enum class AutoLockInterval { week, twoWeeks, month, never };

namespace AutoLockIntervals {
inline constexpr std::array<AutoLockInterval, 4> allCases{AutoLockInterval::week, AutoLockInterval::twoWeeks,
                                                          AutoLockInterval::month, AutoLockInterval::never};
}

std::string_view rawValue(AutoLockInterval interval);
std::optional<AutoLockInterval> autoLockIntervalFromRaw(std::string_view raw);
// None: the vault never locks itself for idleness.
std::optional<Duration> seconds(AutoLockInterval interval);
std::string_view title(AutoLockInterval interval);

namespace CameraChoice {
// The saved camera for the current kind of display, only when that camera is present now;
// none means the default camera.
std::optional<std::string> pick(bool onBuiltInDisplay, const std::optional<std::string>& builtIn,
                                const std::optional<std::string>& external, const std::vector<std::string>& available);
}  // namespace CameraChoice

struct UnlockSettings {
  struct Keys {
    static constexpr std::string_view enabled = "unlock.enabled";
    static constexpr std::string_view strictness = "unlock.strictness";
    static constexpr std::string_view livenessMode = "unlock.livenessMode";
    static constexpr std::string_view triggers = "unlock.triggers";
    static constexpr std::string_view showsAnimation = "unlock.showsAnimation";
    static constexpr std::string_view scanSeconds = "unlock.scanSeconds";
    static constexpr std::string_view autoLock = "unlock.autoLock";
    static constexpr std::string_view builtInDisplayCamera = "unlock.camera.builtInDisplay";
    static constexpr std::string_view externalDisplayCamera = "unlock.camera.externalDisplay";
    static constexpr std::string_view welcomeFinished = "unlock.welcomeFinished";
    static constexpr std::string_view passwordFailures = "unlock.password.failures";
    static constexpr std::string_view passwordSuspended = "unlock.password.suspended";
    static constexpr std::string_view passwordNeedsNotice = "unlock.password.needsNotice";
    static constexpr std::array<std::string_view, 13> all{enabled,
                                                          strictness,
                                                          livenessMode,
                                                          triggers,
                                                          showsAnimation,
                                                          scanSeconds,
                                                          autoLock,
                                                          builtInDisplayCamera,
                                                          externalDisplayCamera,
                                                          welcomeFinished,
                                                          passwordFailures,
                                                          passwordSuspended,
                                                          passwordNeedsNotice};
  };

  static constexpr std::array<std::int64_t, 4> scanSecondsOptions{3, 5, 8, 10};

  bool isEnabled = false;
  UnlockTriggerSet triggers{UnlockTrigger::onReturn};
  bool showsAnimation = true;
  MatchStrictness strictness = MatchStrictness::standard;
  LivenessMode livenessMode = LivenessMode::standard;
  std::int64_t scanSeconds = 5;
  AutoLockInterval autoLock = AutoLockInterval::week;
  std::optional<std::string> builtInDisplayCameraID;
  std::optional<std::string> externalDisplayCameraID;
  bool hasFinishedWelcome = false;
  PasswordHealth passwordHealth;

  static UnlockSettings load(const DefaultsStore& store);
  // Writes every key, defaults included; a missing camera removes its key.
  void save(DefaultsStore& store) const;
  // Each answers whether it wrote something.
  static bool migrateTriggers(DefaultsStore& store);
  static bool migrateLivenessMode(DefaultsStore& store);
  void clearAfterErase();

  friend bool operator==(const UnlockSettings&, const UnlockSettings&) = default;
};

}  // namespace quorvale
