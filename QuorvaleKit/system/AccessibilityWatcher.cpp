#include "QuorvaleKit/system/AccessibilityWatcher.h"

#include "QuorvaleKit/system/RepeatingTimer.h"
#include "QuorvaleKit/system/linux/DeviceAccessEvents.h"

namespace quorvale {

struct AccessibilityWatcher::Core : std::enable_shared_from_this<Core> {
  MainLoop& loop;
  Options options;
  AccessibilityAccess::GrantWatch watch;
  bool granted = false;
  bool watching = false;
  std::vector<Subscription> observers;
  std::unique_ptr<RepeatingTimer> poll;
  ObserverList<bool> grantedObservers;
  ObserverList<bool> changed;

  Core(MainLoop& l, Options o) : loop(l), options(std::move(o)) {}

  void updatePolling() {
    if (watching && !watch.isGranted) {
      if (poll) return;
      std::weak_ptr<Core> weak = weak_from_this();
      poll = std::make_unique<RepeatingTimer>(loop, options.pollInterval, options.pollInterval / 4, [weak] {
        if (auto c = weak.lock()) c->recheck();
      });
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
    grantedObservers.notify(value);
    changed.notify(value);
    return change;
  }

  void permissionsMayHaveChanged() {
    recheck();
    std::weak_ptr<Core> weak = weak_from_this();
    // Permissions settle in steps (a udev rule, then an ACL), so look again a little later too.
    for (const Duration delay : options.settleDelays) {
      loop.schedule(loop.now() + delay, 0, [weak] {
        if (auto c = weak.lock()) c->recheck();
      });
    }
  }
};

AccessibilityWatcher::AccessibilityWatcher(MainLoop& loop, Options options)
    : core_(std::make_shared<Core>(loop, std::move(options))) {
  const bool value = core_->options.check();
  core_->watch.isGranted = value;
  core_->granted = value;
}

AccessibilityWatcher::~AccessibilityWatcher() {
  core_->observers.clear();
  if (core_->poll) core_->poll->invalidate();
}

AccessibilityWatcher& AccessibilityWatcher::shared() {
  static auto* watcher = [] {
    static QtMainLoop loop;
    Options options;
    options.systemCenter = std::make_shared<DeviceAccessEvents>(AccessibilityAccess::sessionFor().uinputDevice);
    options.appCenter = std::shared_ptr<EventSource>(&applicationActivations(), [](EventSource*) {});
    return new AccessibilityWatcher(loop, std::move(options));
  }();
  return *watcher;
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
  std::weak_ptr<Core> weak = core_;
  if (core_->options.systemCenter) {
    core_->observers.push_back(core_->options.systemCenter->subscribe([weak] {
      if (auto c = weak.lock()) c->permissionsMayHaveChanged();
    }));
  }
  if (core_->options.appCenter) {
    core_->observers.push_back(core_->options.appCenter->subscribe([weak] {
      if (auto c = weak.lock()) c->recheck();
    }));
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
