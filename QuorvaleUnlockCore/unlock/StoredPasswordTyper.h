#pragma once
// Types the saved password when the engine asks: the work runs on the typer's own thread, the
// outcome comes back through the main loop. Never fails; every failure becomes an outcome.

#include <functional>
#include <memory>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleUnlockCore/storage/CredentialStore.h"
#include "QuorvaleUnlockCore/unlock/UnlockServices.h"

namespace quorvale {

class StoredPasswordTyper final : public PasswordTyping {
 public:
  StoredPasswordTyper(std::shared_ptr<CredentialStore> credentials, MainLoop& loop);
  // Waits for a run in progress to end; runs still waiting are dropped.
  ~StoredPasswordTyper() override = default;

  void type(std::function<bool()> stillLocked, std::function<void(TypingOutcome)> completion) override;

  static TypingOutcome outcomeOf(const std::expected<void, StorageError>& result);

 private:
  std::shared_ptr<CredentialStore> credentials_;
  MainLoop& loop_;
  Worker worker_{"unlock.typer", WorkerPool::waiting};
};

}  // namespace quorvale
