#include "QuorvaleKit/system/DemandStream.h"

#include "QuorvaleKit/system/Activity.h"

namespace quorvale {

DemandStreamCore::DemandStreamCore(MainLoop& loop, QuorvaleActivity& activity, std::function<void(bool)> running)
    : loop_(loop),
      activity_(activity),
      runningHandler_(std::move(running)),
      link_(std::make_shared<DemandToken::Link>(DemandToken::Link{&loop, nullptr})) {
  link_->withdraw = [this](std::uint64_t id) {
    if (demands_.erase(id) > 0) settle();
  };
  paused_ = activity_.onPause(guard_.guarded([this] { settle(); }));
  woken_ = activity_.onWake(guard_.guarded([this] { settle(); }));
}

// Tokens outliving the service find no link and post nothing.
DemandStreamCore::~DemandStreamCore() { link_.reset(); }

DemandToken DemandStreamCore::addDemand() {
  const auto id = nextId_++;
  demands_.insert(id);
  DemandToken token(link_, id);
  settle();
  return token;
}

void DemandStreamCore::holdForDemo(bool held) {
  held_ = held;
  settle();
}

void DemandStreamCore::settle() {
  const bool wanted = hasDemand() && activity_.isActive() && !held_;
  if (wanted == running_) return;
  running_ = wanted;
  if (runningHandler_) runningHandler_(wanted);
}

}  // namespace quorvale
