#pragma once
// Confirms the device owner by a PAM conversation for the current user through the project's own
// service; the password comes from an OwnerPrompt. Blocks the calling thread (the vault's attempt).
// After repeated wrong passwords the password is not asked until the attempts' wait has run out.

#include <memory>
#include <string>

#include "QuorvaleUnlockCore/storage/OwnerPrompt.h"
#include "QuorvaleUnlockCore/storage/PasswordAttempts.h"
#include "QuorvaleUnlockCore/storage/Vault.h"
#include "QuorvaleUnlockCore/storage/linux/PamAuthentication.h"

namespace quorvale {

class DeviceOwnerCheck final : public OwnerCheck {
 public:
  // Answers the system may turn down before the check fails.
  static constexpr int maxAttempts = 3;

  // Without `attempts` there is no wait of our own (the system's modules may still have theirs).
  explicit DeviceOwnerCheck(std::shared_ptr<OwnerPrompt> prompt, PamService service = {},
                            std::string userName = currentUserName(),
                            std::shared_ptr<PasswordAttempts> attempts = nullptr)
      : prompt_(std::move(prompt)),
        service_(std::move(service)),
        userName_(std::move(userName)),
        attempts_(std::move(attempts)) {}

  std::expected<void, OwnerCheckError> authenticate(const std::string& reason) override;

 private:
  std::shared_ptr<OwnerPrompt> prompt_;
  PamService service_;
  std::string userName_;
  std::shared_ptr<PasswordAttempts> attempts_;
};

}  // namespace quorvale
