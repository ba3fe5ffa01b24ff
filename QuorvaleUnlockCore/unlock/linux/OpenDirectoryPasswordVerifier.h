#pragma once
// Checks a password against the local account by PAM authentication of that user through the
// project's own service. Synchronous; may run on any thread. It shares the owner check's wait after
// repeated wrong passwords, since it answers the same question of the same password.

#include <memory>
#include <string>

#include "QuorvaleUnlockCore/storage/PasswordAttempts.h"
#include "QuorvaleUnlockCore/storage/linux/PamAuthentication.h"
#include "QuorvaleUnlockCore/unlock/PasswordCheck.h"

namespace quorvale {

class OpenDirectoryPasswordVerifier final : public MacPasswordVerifying {
 public:
  explicit OpenDirectoryPasswordVerifier(std::string userName = currentUserName(), PamService service = {},
                                         std::shared_ptr<PasswordAttempts> attempts = nullptr)
      : userName_(std::move(userName)), service_(std::move(service)), attempts_(std::move(attempts)) {}

  const std::string& userName() const { return userName_; }

  // Empty, not UTF-8 or holding a NUL byte: incorrect without asking PAM. Only PAM's "credentials
  // invalid" is incorrect; every other failure, and a try during the wait, is unavailable with its text.
  PasswordCheckResult verify(std::span<const std::uint8_t> password) override;

 private:
  std::string userName_;
  PamService service_;
  std::shared_ptr<PasswordAttempts> attempts_;
};

}  // namespace quorvale
