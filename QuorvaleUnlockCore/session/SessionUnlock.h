#pragma once
// Asking the session manager to lift this session's lock, and hearing the locker end it. The lockers of
// the common desktops obey the request; the others are unlocked by typing, where that is allowed.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaleKit/foundation/Observable.h"

namespace quorvale {

// The way this session's lock screen is known to be lifted.
enum class LockerRoute {
  unknown,  // not tried yet, or what was known stopped working
  session,  // the locker ends the lock when the session manager asks it to
  typing,   // the locker ignores that: only the typed password opens it
};
std::string_view rawValue(LockerRoute route);

class SessionUnlocking {
 public:
  virtual ~SessionUnlocking() = default;
  // Asks for the lock to be lifted; `done` comes on the main thread, with the error's sentence when
  // the request was refused or went unanswered. Never waits.
  virtual void requestUnlock(std::function<void(std::optional<std::string> error)> done) = 0;
  // Told on the main thread when the locker reports the lock's end (the session's locked flag clears,
  // or the screen saver goes inactive), taken only from the owners of those services' names.
  virtual Subscription observeLockEnded(std::function<void()> ended) = 0;
};

// Where nothing can ask: every request is refused at once.
class NoSessionUnlock final : public SessionUnlocking {
 public:
  void requestUnlock(std::function<void(std::optional<std::string>)> done) override {
    if (done) done(std::string("No session manager to ask."));
  }
  Subscription observeLockEnded(std::function<void()>) override { return {}; }
};

// The desktops whose own lock screens end the lock on the session manager's request, from
// XDG_CURRENT_DESKTOP (a colon-separated list).
bool desktopLockerObeysSession(std::string_view currentDesktop);

}  // namespace quorvale
