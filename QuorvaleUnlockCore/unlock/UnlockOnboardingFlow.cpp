#include "QuorvaleUnlockCore/unlock/UnlockOnboardingFlow.h"

#include <algorithm>

namespace quorvale {

namespace {

using Step = UnlockOnboardingStep;

bool isBlank(unsigned char c) {
  // White space and line breaks, including the Unicode ones a pasted name may carry.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimUnicodeSpace(std::string_view text) {
  // Besides ASCII blanks, strip the common multi-byte spaces and line separators (NBSP, U+2000-200A,
  // U+2028/2029, U+202F, U+205F, U+3000, U+0085).
  auto leading = [](std::string_view t) -> std::size_t {
    if (t.empty()) return 0;
    const auto b = static_cast<unsigned char>(t[0]);
    if (isBlank(b)) return 1;
    if (t.size() >= 2 && b == 0xC2 &&
        (static_cast<unsigned char>(t[1]) == 0xA0 || static_cast<unsigned char>(t[1]) == 0x85))
      return 2;
    if (t.size() >= 3 && b == 0xE2) {
      const auto c1 = static_cast<unsigned char>(t[1]);
      const auto c2 = static_cast<unsigned char>(t[2]);
      if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) return 3;
      if (c1 == 0x81 && c2 == 0x9F) return 3;
    }
    if (t.size() >= 3 && b == 0xE3 && static_cast<unsigned char>(t[1]) == 0x80 &&
        static_cast<unsigned char>(t[2]) == 0x80)
      return 3;
    return 0;
  };
  auto trailing = [&](std::string_view t) -> std::size_t {
    for (std::size_t width : {1U, 2U, 3U}) {
      if (t.size() >= width && leading(t.substr(t.size() - width)) == width) return width;
    }
    return 0;
  };
  while (auto n = leading(text)) text.remove_prefix(n);
  while (auto n = trailing(text)) text.remove_suffix(n);
  return text;
}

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

bool UnlockOnboardingFacts::hasName() const { return !trimUnicodeSpace(name).empty(); }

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
