#pragma once
// Keeps this process's typing access up to date while the application runs and tells its
// observers when it changes. It polls only while access is missing; once allowed it re-reads on
// the device's permission changes (at once, then after each settle delay) and on activation.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/system/AccessibilityAccess.h"

namespace quorvale {

// Something that happens, without details: a sign to look again.
class EventSource {
 public:
  virtual ~EventSource() = default;
  virtual Subscription subscribe(std::function<void()> handler) = 0;
};

// An event source that code in the process fires by hand.
class EventChannel final : public EventSource {
 public:
  Subscription subscribe(std::function<void()> handler) override { return observers_.add(std::move(handler)); }
  void send() const { observers_.notify(); }
  bool hasSubscribers() const { return !observers_.empty(); }

 private:
  ObserverList<> observers_;
};

class AccessibilityWatcher {
 public:
  using Change = AccessibilityAccess::GrantWatch::Change;

  struct Options {
    std::function<bool()> check = [] { return AccessibilityAccess::isTrusted(); };
    Duration pollInterval = 2.0;
    std::vector<Duration> settleDelays{0.5, 1.5};
    // Signs that access may have changed; none: nothing observed there.
    std::shared_ptr<EventSource> systemCenter;
    std::shared_ptr<EventSource> appCenter;
  };

  // Reads the access once; nothing is observed or published until startWatching().
  AccessibilityWatcher(MainLoop& loop, Options options);
  ~AccessibilityWatcher();
  AccessibilityWatcher(const AccessibilityWatcher&) = delete;
  AccessibilityWatcher& operator=(const AccessibilityWatcher&) = delete;

  // The kit context's watcher over this session, the uinput device's permission changes and
  // applicationActivations(), on the context's loop; made on first ask, on the main thread.
  static AccessibilityWatcher& shared();
  // Fired each time the application becomes active (see forwardApplicationActivations).
  static EventChannel& applicationActivations();

  bool isGranted() const;
  // Each new value of isGranted (not the current one).
  Subscription observeIsGranted(std::function<void(bool)> observer);
  // true when access was granted, false when revoked; never an unchanged value.
  Subscription changes(std::function<void(bool)> observer);

  bool isWatching() const;
  bool isPolling() const;
  // Idempotent.
  void startWatching();
  void stopWatching();
  // Reads the access now and publishes a change.
  std::optional<Change> recheck();

 private:
  struct Core;
  std::unique_ptr<Core> core_;
};

}  // namespace quorvale
