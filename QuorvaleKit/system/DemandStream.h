#pragma once
// A data service fed by a long-running stream (a helper's output) rather than by paced reads: the stream
// runs while some view holds a demand token and the activity monitor holds no pause, and what it brings is
// published on the main thread when it changed.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/system/DemandService.h"

namespace quorvale {

class QuorvaleActivity;

// When the stream runs, the same for every value type. Main thread only.
class DemandStreamCore {
 public:
  DemandStreamCore(const DemandStreamCore&) = delete;
  DemandStreamCore& operator=(const DemandStreamCore&) = delete;

  bool hasDemand() const;
  // Whether the stream is wanted now: some view holds a demand, the activity monitor no pause and no demo
  // stands in.
  bool isRunning() const;
  MainLoop& loop() const;

 protected:
  // `running` is told each time the stream is wanted (true) or no longer (false); `activity` and `loop`
  // must outlive the service.
  DemandStreamCore(MainLoop& loop, QuorvaleActivity& activity, std::function<void(bool running)> running);
  ~DemandStreamCore();

  DemandToken addDemand();
  // A demo stands in (true) or no longer: the stream is not wanted while one does.
  void holdForDemo(bool held);

 private:
  // The demands and when the stream runs, kept in DemandStream.cpp like the paced service's machinery.
  struct Machine;
  std::unique_ptr<Machine> machine_;
};

// `Value` is the state the service publishes; equality decides whether it changed.
template <class Value>
class DemandStream final : public DemandStreamCore {
 public:
  using State = Value;
  using DemandType = Wanted;
  struct Steps {
    // Main thread: the stream is wanted (true: start it) or no longer (false: stop it). The first demand
    // while the session is in use or a wake with demand starts it, and so does a demo's end; the last
    // demand's going, a pause or a demo stops it.
    std::function<void(bool running)> running;
    // The state shown when a demo ends, until the stream brings one; the initial state when none.
    std::function<Value()> cleared = {};
  };

  DemandStream(MainLoop& loop, QuorvaleActivity& activity, Steps steps, Value initial = Value{})
      : DemandStreamCore(loop, activity, std::move(steps.running)),
        cleared_(std::move(steps.cleared)),
        initial_(initial),
        value_(std::move(initial)) {}

  // A demand that lasts as long as the token; added at once.
  [[nodiscard]] DemandToken demand(Wanted = {}) { return addDemand(); }

  const Value& state() const { return value_; }
  // Whether the stream has brought the state, or a demo stands in for one; a stop keeps it, a demo's end
  // clears it.
  bool hasPublished() const { return published_; }
  // Told on the main thread after the state changed or the stream's first publication, until the
  // subscription ends. An observer that takes no state reads what it needs from the service.
  template <class Observer>
  Subscription observe(Observer&& observer) {
    return observeState(observers_, std::forward<Observer>(observer));
  }
  // What the stream brought, told when it differs; the state counts as published from then. Nothing while
  // a demo stands in.
  void publishRead(Value value) {
    if (demo_) return;
    show(std::move(value), !std::exchange(published_, true));
  }
  // A change of the service's own (a choice the user made, a stream that stopped), told when it differs;
  // nothing while a demo stands in.
  void publish(Value value) {
    if (demo_) return;
    show(std::move(value), false);
  }
  // Tells the observers again with the same state: something they read beside it changed.
  void tellAgain() const { observers_.notify(value_); }

  // A demo stands in at once for what the stream brings, and the stream stops while it does. Its end shows
  // the cleared state and starts the stream again when it is wanted.
  void setDemo(std::optional<Value> demo) {
    if (!demo && !demo_) return;
    demo_ = std::move(demo);
    published_ = demo_.has_value();
    show(demo_ ? *demo_ : cleared_ ? cleared_() : initial_, published_);
    holdForDemo(published_);
  }
  const std::optional<Value>& demo() const { return demo_; }

 private:
  void show(Value value, bool always) {
    if (value == value_ && !always) return;
    value_ = std::move(value);
    observers_.notify(value_);
  }

  std::function<Value()> cleared_;
  Value initial_;
  Value value_;
  std::optional<Value> demo_;
  bool published_ = false;
  ObserverList<const Value&> observers_;
};

}  // namespace quorvale
