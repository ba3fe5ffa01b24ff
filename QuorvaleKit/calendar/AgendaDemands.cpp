#include "QuorvaleKit/calendar/AgendaDemands.h"

namespace quorvale {

AgendaDemands::~AgendaDemands() {
  if (pendingStop_) pendingStop_->cancel();
}

void AgendaDemands::set(const std::string& key, bool active, const std::function<void(bool first)>& wanted,
                        std::function<void()> stop) {
  const bool hadAny = !keys_.empty();
  if (active) {
    keys_.insert(key);
  } else {
    keys_.erase(key);
  }
  if (!keys_.empty()) {
    if (pendingStop_) {
      pendingStop_->cancel();
      pendingStop_.reset();
    }
    wanted(!hadAny);
  } else if (hadAny) {
    if (pendingStop_) pendingStop_->cancel();
    pendingStop_ = loop_.schedule(loop_.now() + stopDelay_, 0, [this, stop = std::move(stop)] {
      if (!keys_.empty()) return;
      pendingStop_.reset();
      stop();
    });
  }
}

}  // namespace quorvale
