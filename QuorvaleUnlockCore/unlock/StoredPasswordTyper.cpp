#include "QuorvaleUnlockCore/unlock/StoredPasswordTyper.h"

namespace quorvale {

StoredPasswordTyper::StoredPasswordTyper(std::shared_ptr<CredentialStore> credentials, MainLoop& loop)
    : credentials_(std::move(credentials)), loop_(loop) {}

TypingOutcome StoredPasswordTyper::outcomeOf(const std::expected<void, StorageError>& result) {
  if (result) return TypingOutcome::typed();
  if (const auto* keystroke = std::get_if<KeystrokeError>(&result.error());
      keystroke && *keystroke == KeystrokeError::notLocked) {
    return TypingOutcome::stopped();
  }
  return TypingOutcome::failed(message(result.error()));
}

void StoredPasswordTyper::type(std::function<bool()> stillLocked, std::function<void(TypingOutcome)> completion) {
  // The completion belongs to the caller, who guards it; the typer only carries it back.
  worker_.post([this, stillLocked = std::move(stillLocked), completion = std::move(completion)]() mutable {
    const TypingOutcome outcome = outcomeOf(credentials_->typeSavedPassword(stillLocked));
    loop_.post([completion = std::move(completion), outcome] {
      if (completion) completion(outcome);
    });
  });
}

}  // namespace quorvale
