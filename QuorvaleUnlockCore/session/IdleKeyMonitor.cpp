#include "QuorvaleUnlockCore/session/IdleKeyMonitor.h"

namespace quorvale {

void IdleKeyMonitor::start() {
  if (running_) return;
  IdleAlarms::Handlers handlers;
  handlers.idle = [](Duration) {};
  // Which key it was cannot be told: every input moment is the press, and no other key is reported.
  handlers.input = guard_.guarded([this](Duration) {
    if (running_ && onSpace) onSpace();
  });
  handlers.failed = guard_.guarded([this] { running_ = false; });
  running_ = alarms_->arm(quiet, std::move(handlers));
}

void IdleKeyMonitor::stop() {
  if (!running_) return;
  running_ = false;
  alarms_->disarm();
}

}  // namespace quorvale
