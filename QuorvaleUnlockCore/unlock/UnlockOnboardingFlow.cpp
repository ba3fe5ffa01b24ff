#include "QuorvaleUnlockCore/unlock/UnlockOnboardingFlow.h"

#include <algorithm>

#include "QuorvaleKit/foundation/TextOrder.h"

namespace quorvale {

namespace {

using Step = UnlockOnboardingStep;

}  // namespace

std::string_view rawValue(UnlockOnboardingStep step) {
  switch (step) {
    case Step::welcome:
      return "welcome";
    case Step::security:
      return "security";
    case Step::camera:
      return "camera";
    case Step::accessibility:
      return "accessibility";
    case Step::enrol:
      return "enrol";
    case Step::name:
      return "name";
    case Step::password:
      return "password";
    case Step::triggers:
      return "triggers";
    case Step::done:
      return "done";
  }
  return "welcome";
}

std::optional<UnlockOnboardingStep> unlockOnboardingStepFromRaw(std::string_view raw) {
  for (auto step : UnlockOnboardingSteps::allCases) {
    if (rawValue(step) == raw) return step;
  }
  return std::nullopt;
}

// A pasted name may carry Unicode spaces and line breaks.
bool UnlockOnboardingFacts::hasName() const { return !TextOrder::trimWhere(name, TextOrder::isWhiteSpace).empty(); }

UnlockOnboardingFlow::UnlockOnboardingFlow(UnlockOnboardingMode m) : mode(m) {
  const auto& list = steps(m);
  if (!list.empty()) step = list.front();
}

const std::vector<UnlockOnboardingStep>& UnlockOnboardingFlow::steps(UnlockOnboardingMode mode) {
  static const std::vector<Step> setUp{Step::welcome, Step::security, Step::camera,   Step::accessibility, Step::enrol,
                                       Step::name,    Step::password, Step::triggers, Step::done};
  static const std::vector<Step> addLook{Step::enrol, Step::name};
  static const std::vector<Step> updatePassword{Step::password};
  switch (mode) {
    case UnlockOnboardingMode::setUp:
      return setUp;
    case UnlockOnboardingMode::addLook:
      return addLook;
    case UnlockOnboardingMode::updatePassword:
      return updatePassword;
  }
  return setUp;
}

int UnlockOnboardingFlow::stepIndex() const {
  const auto& list = steps();
  auto it = std::find(list.begin(), list.end(), step);
  return it == list.end() ? 0 : static_cast<int>(it - list.begin());
}

bool UnlockOnboardingFlow::isOnLastStep() const {
  const auto& list = steps();
  return !list.empty() && list.back() == step;
}

bool UnlockOnboardingFlow::canContinue(const UnlockOnboardingFacts& facts) const {
  switch (step) {
    case Step::welcome:
      return true;
    case Step::security:
      return facts.understood;
    case Step::camera:
      return facts.cameraAllowed;
    case Step::accessibility:
      return facts.accessibilityAllowed;
    case Step::enrol:
      return facts.enrolmentComplete;
    case Step::name:
      return facts.hasName();
    case Step::password:
      return facts.passwordSaved;
    case Step::triggers:
      return true;
    case Step::done:
      return true;
  }
  return false;
}

bool UnlockOnboardingFlow::canGoBack() const {
  const auto& list = steps();
  if (!list.empty() && list.front() == step) return false;
  if (step == Step::triggers || step == Step::done) return mode != UnlockOnboardingMode::setUp;
  return step != Step::welcome;
}

bool UnlockOnboardingFlow::next(const UnlockOnboardingFacts& facts) {
  if (isFinished || !canContinue(facts)) return false;
  const auto& list = steps();
  auto later = std::find_if(list.begin(), list.end(), [&](Step s) { return s > step; });
  if (later != list.end()) {
    step = *later;
    forward = true;
  } else {
    isFinished = true;
  }
  return true;
}

void UnlockOnboardingFlow::back() {
  if (isFinished || !canGoBack()) return;
  const auto& list = steps();
  auto earlier = std::find_if(list.rbegin(), list.rend(), [&](Step s) { return s < step; });
  if (earlier == list.rend()) return;
  step = *earlier;
  forward = false;
}

bool UnlockOnboardingFlow::advanceIfGranted(const UnlockOnboardingFacts& facts) {
  const bool granted =
      (step == Step::camera && facts.cameraAllowed) || (step == Step::accessibility && facts.accessibilityAllowed);
  return granted && next(facts);
}

}  // namespace quorvale
