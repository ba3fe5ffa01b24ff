#pragma once
// How the owner check asks for the account password: the application shows a dialog, tests answer
// directly. Called on the vault's attempt thread and blocks until the user answers.

#include <optional>
#include <string>

#include "QuorvaleUnlockCore/storage/SecretBytes.h"

namespace quorvale {

namespace OwnerPromptTexts {
// What the prompt says when it asks again after the system turned the password down.
inline constexpr const char* wrongPassword = "That isn\u2019t your login password.";
}  // namespace OwnerPromptTexts

class OwnerPrompt {
 public:
  virtual ~OwnerPrompt() = default;
  // `reason` says why the key is needed; `prompt` is the system's own prompt text ("Password: ").
  // None means the user cancelled.
  virtual std::optional<SecretBytes> askPassword(const std::string& reason, const std::string& prompt) = 0;
  // The system turned the last answer down and will ask again: the next ask shows `problem`
  // ("That isn't your login password.") where the answer was typed.
  virtual void turnedDown(const std::string& problem) { (void)problem; }
  // The check is over, whichever way it ended: whatever the prompt shows goes away.
  virtual void finished() {}
};

}  // namespace quorvale
