#pragma once
// The set-up step model behind the welcome window: which steps a run shows, whether the user
// may go on or back, and when the run is finished. Pure; the window supplies the facts.

#include <array>
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleUnlockCore/unlock/UnlockTriggerPolicy.h"

namespace quorvale {

// Declared in step order; steps compare by that order.
enum class UnlockOnboardingStep { welcome, security, camera, accessibility, enrol, name, password, triggers, done };

namespace UnlockOnboardingSteps {
inline constexpr std::array<UnlockOnboardingStep, 9> allCases{
    UnlockOnboardingStep::welcome,       UnlockOnboardingStep::security, UnlockOnboardingStep::camera,
    UnlockOnboardingStep::accessibility, UnlockOnboardingStep::enrol,    UnlockOnboardingStep::name,
    UnlockOnboardingStep::password,      UnlockOnboardingStep::triggers, UnlockOnboardingStep::done};
}

std::string_view rawValue(UnlockOnboardingStep step);
std::optional<UnlockOnboardingStep> unlockOnboardingStepFromRaw(std::string_view raw);

enum class UnlockOnboardingMode { setUp, addLook, updatePassword };

struct UnlockOnboardingFacts {
  bool understood = false;
  bool cameraAllowed = false;
  bool accessibilityAllowed = false;
  // The session's lock screen ends the lock when the session asks: typing access is not needed here.
  bool lockerLiftsLock = false;
  bool enrolmentComplete = false;
  std::string name;
  bool passwordSaved = false;
  UnlockTriggerSet triggers{UnlockTrigger::onReturn};

  // The name has something besides white space and line breaks.
  bool hasName() const;
  friend bool operator==(const UnlockOnboardingFacts&, const UnlockOnboardingFacts&) = default;
};

struct UnlockOnboardingFlow {
  UnlockOnboardingMode mode = UnlockOnboardingMode::setUp;
  UnlockOnboardingStep step = UnlockOnboardingStep::welcome;
  bool isFinished = false;
  bool forward = true;

  explicit UnlockOnboardingFlow(UnlockOnboardingMode mode);

  static const std::vector<UnlockOnboardingStep>& steps(UnlockOnboardingMode mode);
  const std::vector<UnlockOnboardingStep>& steps() const { return steps(mode); }
  int stepIndex() const;
  bool isOnLastStep() const;
  bool isEnrolling() const { return step == UnlockOnboardingStep::enrol; }
  bool canContinue(const UnlockOnboardingFacts& facts) const;
  bool canGoBack() const;

  bool next(const UnlockOnboardingFacts& facts);
  void back();
  // Moves on by itself once the camera or Accessibility was granted on its own step.
  bool advanceIfGranted(const UnlockOnboardingFacts& facts);

  friend bool operator==(const UnlockOnboardingFlow&, const UnlockOnboardingFlow&) = default;
};

}  // namespace quorvale
