#pragma once
// The unlock's last step: first the session manager is asked to lift the lock, and only when the locker
// ignores that within a bound is the saved password typed. The way that worked is kept for the session.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleUnlockCore/session/SessionUnlock.h"
#include "QuorvaleUnlockCore/unlock/UnlockServices.h"

namespace quorvale {

class LockScreenUnlocker final : public PasswordTyping {
 public:
  // GNOME Shell and Plasma clear the locked flag well within this once asked.
  static constexpr Duration defaultBound = 1.0;

  // `typer` types the saved password where the locker ignores the request. Main thread only.
  LockScreenUnlocker(std::shared_ptr<SessionUnlocking> session, std::shared_ptr<PasswordTyping> typer,
                     std::shared_ptr<UnlockClock> clock, Duration bound = defaultBound);
  ~LockScreenUnlocker() override;
  LockScreenUnlocker(const LockScreenUnlocker&) = delete;
  LockScreenUnlocker& operator=(const LockScreenUnlocker&) = delete;

  // Asks the session unless typing is known to be needed; the lock's end within the bound is the
  // outcome `unlocked`, anything else types. Never waits; the completion comes on the main thread.
  void type(std::function<bool()> stillLocked, std::function<void(TypingOutcome)> completion) override;

  LockerRoute route() const { return route_; }
  // Told each change of the route, on the main thread.
  Subscription observeRoute(std::function<void(LockerRoute)> observer) {
    return routeObservers_.add(std::move(observer));
  }

 private:
  struct Attempt {
    int id = 0;
    std::function<bool()> stillLocked;
    std::function<void(TypingOutcome)> completion;
    Subscription ended;
    std::shared_ptr<UnlockTimerToken> timer;
  };
  void settle(int id, bool lifted, std::string why);
  void typeSaved(std::function<bool()> stillLocked, std::function<void(TypingOutcome)> completion, std::string why,
                 bool known);
  void learn(LockerRoute route);

  std::shared_ptr<SessionUnlocking> session_;
  std::shared_ptr<PasswordTyping> typer_;
  std::shared_ptr<UnlockClock> clock_;
  Duration bound_;
  LockerRoute route_ = LockerRoute::unknown;
  std::optional<Attempt> attempt_;
  int attempts_ = 0;
  ObserverList<LockerRoute> routeObservers_;
  LifetimeGuard guard_;
};

}  // namespace quorvale
