#pragma once
// logind's Session.Unlock on this process's own session (its owner may call it without a password),
// and the lock's end as the locker reports it through logind and the screen savers.

#include <memory>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/system/linux/SessionSignalReader.h"
#include "QuorvaleUnlockCore/session/SessionUnlock.h"

namespace quorvale {

class LogindSessionUnlock final : public SessionUnlocking {
 public:
  // How long a request may go unanswered before it counts as refused.
  static constexpr int callTimeoutMs = 3000;

  explicit LogindSessionUnlock(std::shared_ptr<SessionSignalReader> sessionSignals);
  void requestUnlock(std::function<void(std::optional<std::string> error)> done) override;
  Subscription observeLockEnded(std::function<void()> ended) override;

 private:
  std::shared_ptr<SessionSignalReader> signals_;
  LifetimeGuard guard_;
};

}  // namespace quorvale
