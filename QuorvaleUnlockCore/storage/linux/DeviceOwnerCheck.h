#pragma once
// Confirms the device owner by a PAM conversation for the current user through the project's own
// service; the password comes from an OwnerPrompt. Blocks the calling thread (the vault's attempt).

#include <memory>
#include <string>

#include "QuorvaleUnlockCore/storage/OwnerPrompt.h"
#include "QuorvaleUnlockCore/storage/Vault.h"
#include "QuorvaleUnlockCore/storage/linux/PamAuthentication.h"

namespace quorvale {

class DeviceOwnerCheck final : public OwnerCheck {
 public:
  // Answers the system may turn down before the check fails.
  static constexpr int maxAttempts = 3;

  explicit DeviceOwnerCheck(std::shared_ptr<OwnerPrompt> prompt, PamService service = {},
                            std::string userName = currentUserName())
      : prompt_(std::move(prompt)), service_(std::move(service)), userName_(std::move(userName)) {}

  std::expected<void, OwnerCheckError> authenticate(const std::string& reason) override;

 private:
  std::shared_ptr<OwnerPrompt> prompt_;
  PamService service_;
  std::string userName_;
};

}  // namespace quorvale
