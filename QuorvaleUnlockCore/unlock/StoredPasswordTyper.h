#pragma once
// Types the saved password when the engine asks: the work runs on the typer's own thread, the
// outcome comes back through the main loop. Never fails; every failure becomes an outcome.

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleUnlockCore/storage/CredentialStore.h"
#include "QuorvaleUnlockCore/unlock/UnlockServices.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvale {

class StoredPasswordTyper final : public PasswordTyping {
 public:
  StoredPasswordTyper(std::shared_ptr<CredentialStore> credentials, MainLoop& loop);
  // Waits for a run in progress to end.
  ~StoredPasswordTyper() override;

  void type(std::function<bool()> stillLocked, std::function<void(TypingOutcome)> completion) override;

  static TypingOutcome outcomeOf(const std::expected<void, StorageError>& result);

 private:
  void run();

  std::shared_ptr<CredentialStore> credentials_;
  MainLoop& loop_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> work_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace quorvale
