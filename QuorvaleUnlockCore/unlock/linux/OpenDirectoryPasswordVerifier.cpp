#include "QuorvaleUnlockCore/unlock/linux/OpenDirectoryPasswordVerifier.h"

#include <fmt/format.h>
#include <security/pam_appl.h>

#include <algorithm>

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
  const PamOutcome outcome = authenticateWithPam(
      service_, userName_, [&](const std::string&) { return std::optional(SecretBytes(password)); });
  if (outcome.code == PAM_SUCCESS && !outcome.cancelled) return PasswordCheckResult::correct();
  if (outcome.code == PAM_AUTH_ERR) return PasswordCheckResult::incorrect();
  return PasswordCheckResult::unavailable(outcome.text);
}

}  // namespace quorvale
