#include "QuorvaleUnlockCore/unlock/VaultAutoLocker.h"

namespace quorvale {

VaultAutoLocker::VaultAutoLocker(Vault& vault, MainLoop& loop, std::function<std::optional<Duration>()> limit)
    : vault_(vault), loop_(loop), limit_(std::move(limit)) {}

void VaultAutoLocker::start(Duration every) {
  if (timer_) return;
  interval_ = every;
  scheduleNext();
  check(loop_.now());
}

void VaultAutoLocker::scheduleNext() {
  timer_ = loop_.schedule(loop_.now() + interval_, kTolerance, guard_.guarded([this] {
    if (!timer_) return;
    scheduleNext();
    check(loop_.now());
  }));
}

bool VaultAutoLocker::check(TimePoint now) {
  if (!vault_.isUnlocked()) return false;
  const std::optional<TimePoint> lastActivity = vault_.lastActivityAt();
  const std::optional<Duration> limit = limit_ ? limit_() : std::nullopt;
  if (!Vault::isIdle(lastActivity, now, limit)) return false;
  vault_.replaceKey(std::nullopt);
  return true;
}

void VaultAutoLocker::stop() {
  if (timer_) timer_->cancel();
  timer_.reset();
}

}  // namespace quorvale
