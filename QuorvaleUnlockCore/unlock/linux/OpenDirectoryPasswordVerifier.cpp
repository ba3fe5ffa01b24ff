#include "QuorvaleUnlockCore/unlock/linux/OpenDirectoryPasswordVerifier.h"

#include <fmt/format.h>
#include <security/pam_appl.h>

#include <algorithm>

#include "QuorvaleUnlockCore/storage/Vault.h"

namespace quorvale {

PasswordCheckResult OpenDirectoryPasswordVerifier::verify(std::span<const std::uint8_t> password) {
  if (password.empty() || !isValidUtf8(password)) return PasswordCheckResult::incorrect();
  // PAM takes C strings: a NUL inside would silently check a shorter password.
  if (std::find(password.begin(), password.end(), std::uint8_t{0}) != password.end()) {
    return PasswordCheckResult::incorrect();
  }
  if (!service_.isInstalled()) {
    return PasswordCheckResult::unavailable(
        fmt::format("The PAM service \u201c{}\u201d isn\u2019t installed.", service_.name));
  }
  // Some modules answer an unknown user as a wrong password; it is a check that cannot be made.
  if (!hasLocalAccount(userName_)) return PasswordCheckResult::unavailable(noLocalAccountText(userName_));
  if (attempts_) {
    if (const Duration wait = attempts_->waitBeforeNextTry(); wait > 0) {
      return PasswordCheckResult::unavailable(
          OwnerCheckError::tooManyAttempts(wait, attempts_->problem().value_or("")).message(), wait);
    }
  }
  const PamOutcome outcome = authenticateWithPam(
      service_, userName_, [&](const std::string&) { return std::optional(SecretBytes(password)); });
  const bool wrong = outcome.step == PamOutcome::Step::authenticate && outcome.code == PAM_AUTH_ERR;
  if (attempts_) {
    if (wrong) attempts_->recordFailure();
    if (outcome.step == PamOutcome::Step::account) attempts_->recordSuccess();
  }
  if (outcome.confirmed()) return PasswordCheckResult::correct();
  if (wrong) return PasswordCheckResult::incorrect();
  if (outcome.accountRefused())
    return PasswordCheckResult::unavailable(OwnerCheckError::accountRefused(outcome.text).message());
  return PasswordCheckResult::unavailable(outcome.text);
}

}  // namespace quorvale
