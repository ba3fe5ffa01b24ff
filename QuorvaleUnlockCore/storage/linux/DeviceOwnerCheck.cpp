#include "QuorvaleUnlockCore/storage/linux/DeviceOwnerCheck.h"

#include <fmt/format.h>
#include <security/pam_appl.h>

namespace quorvale {

std::expected<void, OwnerCheckError> DeviceOwnerCheck::authenticate(const std::string& reason) {
  if (!prompt_) return std::unexpected(OwnerCheckError::unavailable("There is nowhere to ask for your password."));
  if (!service_.isInstalled()) {
    return std::unexpected(OwnerCheckError::unavailable(
        fmt::format("The PAM service \u201c{}\u201d isn\u2019t installed.", service_.name)));
  }
  if (!hasLocalAccount(userName_)) return std::unexpected(OwnerCheckError::unavailable(noLocalAccountText(userName_)));
  // A count that can't be saved still holds here; the user is told what keeps it from its file.
  const auto unsaved = [&] { return attempts_ ? attempts_->problem().value_or("") : std::string(); };
  if (attempts_) {
    if (const Duration wait = attempts_->waitBeforeNextTry(); wait > 0) {
      return std::unexpected(OwnerCheckError::tooManyAttempts(wait, unsaved()));
    }
  }
  // A mistyped password is asked for again in the same prompt, a few times, before the check fails;
  // every wrong answer counts toward the wait, which ends the asking as soon as it starts.
  PamOutcome outcome;
  Duration wait = 0;
  for (int attempt = 1;; ++attempt) {
    outcome = authenticateWithPam(service_, userName_,
                                  [&](const std::string& prompt) { return prompt_->askPassword(reason, prompt); });
    const bool wrong =
        !outcome.cancelled && outcome.step == PamOutcome::Step::authenticate && outcome.code == PAM_AUTH_ERR;
    if (attempts_) {
      if (wrong) attempts_->recordFailure();
      if (outcome.step == PamOutcome::Step::account) attempts_->recordSuccess();
      if (wrong) wait = attempts_->waitBeforeNextTry();
    }
    if (!wrong || wait > 0 || attempt >= maxAttempts) break;
    prompt_->turnedDown(OwnerPromptTexts::wrongPassword);
  }
  prompt_->finished();
  if (outcome.cancelled) return std::unexpected(OwnerCheckError::cancelled());
  if (wait > 0) return std::unexpected(OwnerCheckError::tooManyAttempts(wait, unsaved()));
  if (outcome.accountRefused()) return std::unexpected(OwnerCheckError::accountRefused(outcome.text));
  switch (outcome.code) {
    case PAM_SUCCESS:
      return {};
    // The system's refusal of this owner, passed on as its own failure.
    case PAM_AUTH_ERR:
    case PAM_MAXTRIES:
    case PAM_CRED_INSUFFICIENT:
    case PAM_PERM_DENIED: {
      const std::string note = unsaved();
      return std::unexpected(OwnerCheckError::failed(note.empty() ? outcome.text : outcome.text + " " + note));
    }
    default:
      return std::unexpected(OwnerCheckError::unavailable(outcome.text));
  }
}

}  // namespace quorvale
