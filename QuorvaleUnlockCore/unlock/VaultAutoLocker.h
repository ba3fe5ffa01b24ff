#pragma once
// Locks the vault once no use of it has been noted for the chosen idle limit: a repeating check
// on the main loop, plus checks the application asks for on wake and screen unlock. Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleUnlockCore/storage/Vault.h"

namespace quorvale {

class VaultAutoLocker {
 public:
  // `limit` answers the idle limit now (none: never lock for idleness); asked afresh at every check.
  VaultAutoLocker(Vault& vault, MainLoop& loop, std::function<std::optional<Duration>()> limit);
  ~VaultAutoLocker() { stop(); }
  VaultAutoLocker(const VaultAutoLocker&) = delete;
  VaultAutoLocker& operator=(const VaultAutoLocker&) = delete;

  // Starts the repeating check, then checks at once; nothing at all while already running.
  void start(Duration every);
  // True when it locked the vault.
  bool check(TimePoint now);
  void stop();
  bool isRunning() const { return timer_ != nullptr; }

  static constexpr Duration kTolerance = 30.0;

 private:
  void scheduleNext();

  Vault& vault_;
  MainLoop& loop_;
  std::function<std::optional<Duration>()> limit_;
  Duration interval_ = 0;
  std::shared_ptr<TimerToken> timer_;
  // A tick after destruction does nothing.
  LifetimeGuard guard_;
};

}  // namespace quorvale
