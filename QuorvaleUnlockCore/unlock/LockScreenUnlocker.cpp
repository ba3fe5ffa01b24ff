#include "QuorvaleUnlockCore/unlock/LockScreenUnlocker.h"

#include <fmt/format.h>

namespace quorvale {

LockScreenUnlocker::LockScreenUnlocker(std::shared_ptr<SessionUnlocking> session, std::shared_ptr<PasswordTyping> typer,
                                       std::shared_ptr<UnlockClock> clock, Duration bound)
    : session_(std::move(session)), typer_(std::move(typer)), clock_(std::move(clock)), bound_(bound) {}

LockScreenUnlocker::~LockScreenUnlocker() {
  if (attempt_ && attempt_->timer) attempt_->timer->cancel();
}

void LockScreenUnlocker::type(std::function<bool()> stillLocked, std::function<void(TypingOutcome)> completion) {
  if (stillLocked && !stillLocked()) {
    if (completion) completion(TypingOutcome::stopped());
    return;
  }
  if (route_ == LockerRoute::typing) {
    typeSaved(std::move(stillLocked), std::move(completion), {}, true);
    return;
  }
  // One request at a time: the machine asks again only after an outcome.
  if (attempt_ && attempt_->timer) attempt_->timer->cancel();
  const int id = ++attempts_;
  attempt_ = Attempt{id, std::move(stillLocked), std::move(completion), {}, nullptr};
  // Listening before asking: a locker may answer before the request's own reply arrives.
  attempt_->ended = session_->observeLockEnded(guard_.guarded([this, id] { settle(id, true, {}); }));
  attempt_->timer = clock_->schedule(clock_->now() + bound_, guard_.guarded([this, id] {
    settle(id, false, "The lock screen ignored the session\u2019s unlock: typing the password");
  }));
  session_->requestUnlock(guard_.guarded([this, id](std::optional<std::string> error) {
    if (error) settle(id, false, fmt::format("The session refused to unlock ({}): typing the password", *error));
  }));
}

void LockScreenUnlocker::settle(int id, bool lifted, std::string why) {
  if (!attempt_ || attempt_->id != id) return;
  Attempt attempt = std::move(*attempt_);
  attempt_.reset();
  attempt.ended.cancel();
  if (attempt.timer) attempt.timer->cancel();
  if (lifted) {
    learn(LockerRoute::session);
    if (attempt.completion) attempt.completion(TypingOutcome::unlocked());
    return;
  }
  learn(LockerRoute::typing);
  typeSaved(std::move(attempt.stillLocked), std::move(attempt.completion), std::move(why), false);
}

void LockScreenUnlocker::typeSaved(std::function<bool()> stillLocked, std::function<void(TypingOutcome)> completion,
                                   std::string why, bool known) {
  auto locked = stillLocked;
  typer_->type(std::move(stillLocked), guard_.guarded([this, completion = std::move(completion), why = std::move(why),
                                                       known, locked](TypingOutcome outcome) {
    // Typing that was the known way and did not go through while the lock stays: the locker may have
    // changed, so the next look asks the session again.
    if (known && outcome.kind != TypingOutcome::Kind::typed && locked && locked()) learn(LockerRoute::unknown);
    if (outcome.kind == TypingOutcome::Kind::typed && !why.empty()) outcome.message = why;
    if (completion) completion(std::move(outcome));
  }));
}

void LockScreenUnlocker::learn(LockerRoute route) {
  if (route == route_) return;
  route_ = route;
  routeObservers_.notify(route);
}

}  // namespace quorvale
