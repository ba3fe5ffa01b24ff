#pragma once
// How the owner check asks for the account password: the application shows a dialog, tests answer
// directly. Called on the vault's attempt thread and blocks until the user answers.

#include <optional>
#include <string>

#include "QuorvaleUnlockCore/storage/SecretBytes.h"

namespace quorvale {

class OwnerPrompt {
 public:
  virtual ~OwnerPrompt() = default;
  // `reason` says why the key is needed; `prompt` is the system's own prompt text ("Password: ").
  // None means the user cancelled.
  virtual std::optional<SecretBytes> askPassword(const std::string& reason, const std::string& prompt) = 0;
};

}  // namespace quorvale
