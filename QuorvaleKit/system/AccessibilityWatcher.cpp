#include "QuorvaleKit/system/AccessibilityWatcher.h"

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/system/KitContext.h"
#include "QuorvaleKit/system/RepeatingTimer.h"
#include "QuorvaleKit/system/linux/DeviceAccessEvents.h"

namespace quorvale {

struct AccessibilityWatcher::Core {
  MainLoop& loop;
  Options options;
  AccessibilityAccess::GrantWatch watch;
  bool granted = false;
  bool watching = false;
  std::vector<Subscription> observers;
  std::unique_ptr<RepeatingTimer> poll;
  ObserverList<bool> grantedObservers;
  ObserverList<bool> changed;
  // Last: its callbacks use everything above.
  LifetimeGuard guard;

  Core(MainLoop& l, Options o) : loop(l), options(std::move(o)) {}

  void updatePolling() {
    if (watching && !watch.isGranted) {
      if (poll) return;
      poll = std::make_unique<RepeatingTimer>(loop, options.pollInterval, options.pollInterval / 4,
                                              guard.guarded([this] { recheck(); }));
    } else if (poll) {
      poll->invalidate();
      poll.reset();
    }
  }

  std::optional<Change> recheck() {
    const bool value = options.check();
    const auto change = watch.update(value);
    updatePolling();
    if (!change) return std::nullopt;
    granted = value;
    // An observer may let the watcher go.
    const auto alive = guard.liveness();
    grantedObservers.notify(value);
    if (alive()) changed.notify(value);
    return change;
  }

  void permissionsMayHaveChanged() {
    const auto alive = guard.liveness();
    recheck();
    if (!alive()) return;
    // Permissions settle in steps (a udev rule, then an ACL), so look again a little later too.
    for (const Duration delay : options.settleDelays) {
      loop.schedule(loop.now() + delay, 0, guard.guarded([this] { recheck(); }));
    }
  }
};

AccessibilityWatcher::AccessibilityWatcher(MainLoop& loop, Options options)
    : core_(std::make_unique<Core>(loop, std::move(options))) {
  const bool value = core_->options.check();
  core_->watch.isGranted = value;
  core_->granted = value;
}

AccessibilityWatcher::~AccessibilityWatcher() {
  core_->observers.clear();
  if (core_->poll) core_->poll->invalidate();
}

AccessibilityWatcher& AccessibilityWatcher::shared() {
  return KitContext::required().service<AccessibilityWatcher>([](KitContext& kit) {
    Options options;
    options.systemCenter = std::make_shared<DeviceAccessEvents>(AccessibilityAccess::sessionFor().uinputDevice);
    options.appCenter = std::shared_ptr<EventSource>(&applicationActivations(), [](EventSource*) {});
    return std::make_unique<AccessibilityWatcher>(kit.loop(), std::move(options));
  });
}

EventChannel& AccessibilityWatcher::applicationActivations() {
  static EventChannel channel;
  return channel;
}

bool AccessibilityWatcher::isGranted() const { return core_->granted; }

Subscription AccessibilityWatcher::observeIsGranted(std::function<void(bool)> observer) {
  return core_->grantedObservers.add(std::move(observer));
}

Subscription AccessibilityWatcher::changes(std::function<void(bool)> observer) {
  return core_->changed.add(std::move(observer));
}

bool AccessibilityWatcher::isWatching() const { return core_->watching; }
bool AccessibilityWatcher::isPolling() const { return core_->poll != nullptr; }

void AccessibilityWatcher::startWatching() {
  if (core_->watching) return;
  core_->watching = true;
  Core& core = *core_;
  if (core.options.systemCenter) {
    core.observers.push_back(
        core.options.systemCenter->subscribe(core.guard.guarded([&core] { core.permissionsMayHaveChanged(); })));
  }
  if (core.options.appCenter) {
    core.observers.push_back(core.options.appCenter->subscribe(core.guard.guarded([&core] { core.recheck(); })));
  }
  core_->recheck();
  core_->updatePolling();
}

void AccessibilityWatcher::stopWatching() {
  if (!core_->watching) return;
  core_->watching = false;
  // In the order they were made.
  for (auto& s : core_->observers) s.cancel();
  core_->observers.clear();
  core_->updatePolling();
}

std::optional<AccessibilityWatcher::Change> AccessibilityWatcher::recheck() { return core_->recheck(); }

}  // namespace quorvale
