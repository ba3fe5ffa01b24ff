#include "QuorvaleKit/system/DemandStream.h"

#include <cstdint>
#include <set>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/system/Activity.h"

namespace quorvale {

struct DemandStreamCore::Machine {
  Machine(MainLoop& mainLoop, QuorvaleActivity& monitor, std::function<void(bool)> running)
      : loop(mainLoop),
        activity(monitor),
        runningHandler(std::move(running)),
        link(std::make_shared<DemandToken::Link>(DemandToken::Link{&mainLoop, nullptr})) {}

  void settle() {
    const bool wanted = !demands.empty() && activity.isActive() && !held;
    if (wanted == running) return;
    running = wanted;
    if (runningHandler) runningHandler(wanted);
  }

  MainLoop& loop;
  QuorvaleActivity& activity;
  std::function<void(bool)> runningHandler;
  std::set<std::uint64_t> demands;
  std::uint64_t nextId = 1;
  bool running = false;
  bool held = false;
  std::shared_ptr<DemandToken::Link> link;
  LifetimeGuard guard;
  Subscription paused;
  Subscription woken;
};

DemandStreamCore::DemandStreamCore(MainLoop& loop, QuorvaleActivity& activity, std::function<void(bool)> running)
    : machine_(std::make_unique<Machine>(loop, activity, std::move(running))) {
  Machine* m = machine_.get();
  m->link->withdraw = [m](std::uint64_t id) {
    if (m->demands.erase(id) > 0) m->settle();
  };
  m->paused = m->activity.onPause(m->guard.guarded([m] { m->settle(); }));
  m->woken = m->activity.onWake(m->guard.guarded([m] { m->settle(); }));
}

// Tokens outliving the service find no link and post nothing.
DemandStreamCore::~DemandStreamCore() { machine_->link.reset(); }

bool DemandStreamCore::hasDemand() const { return !machine_->demands.empty(); }
bool DemandStreamCore::isRunning() const { return machine_->running; }
MainLoop& DemandStreamCore::loop() const { return machine_->loop; }

DemandToken DemandStreamCore::addDemand() {
  const auto id = machine_->nextId++;
  machine_->demands.insert(id);
  DemandToken token(machine_->link, id);
  machine_->settle();
  return token;
}

void DemandStreamCore::holdForDemo(bool held) {
  machine_->held = held;
  machine_->settle();
}

}  // namespace quorvale
