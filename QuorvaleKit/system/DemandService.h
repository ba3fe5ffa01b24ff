#pragma once
// A data service that reads only while some view holds a demand token and the activity monitor holds no
// pause: reads on its own worker, paced by a rule, and publishes the value on the main thread when it changed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"

namespace quorvale {

class QuorvaleActivity;

// A view's demand on one service, held for as long as the view wants fresh data. Dropping or resetting it
// withdraws the demand later on the main loop, so a view that goes mid-notification does not stop its
// siblings' read; it does nothing once the service is gone. Main thread only.
class DemandToken {
 public:
  DemandToken() = default;
  DemandToken(DemandToken&& other) noexcept : link_(std::exchange(other.link_, {})), id_(std::exchange(other.id_, 0)) {}
  DemandToken& operator=(DemandToken&& other) noexcept;
  DemandToken(const DemandToken&) = delete;
  DemandToken& operator=(const DemandToken&) = delete;
  ~DemandToken() { reset(); }

  void reset();
  // Whether this token still holds a demand on a living service.
  bool holds() const { return id_ != 0 && !link_.expired(); }

  // What a token reaches its service through; internal to DemandServiceCore.
  struct Link {
    MainLoop* loop;
    std::function<void(std::uint64_t)> withdraw;
  };

 private:
  friend class DemandServiceCore;
  friend class DemandStreamCore;
  DemandToken(std::weak_ptr<Link> link, std::uint64_t id) : link_(std::move(link)), id_(id) {}

  std::weak_ptr<Link> link_;
  std::uint64_t id_ = 0;
};

// The pacing of a demand service, the same for every value type: when to read, what to skip, when to
// wait. Main thread only, except the reads themselves, which run on the service's worker.
class DemandServiceCore {
 public:
  // A read is due when the last one started at least this share of the wait ago, so a timer deferred
  // by its tolerance never skips one.
  static constexpr double dueFraction = 0.8;
  // A zero or negative wait must not turn the timer into a busy loop.
  static constexpr Duration shortestWait = 0.1;

  DemandServiceCore(const DemandServiceCore&) = delete;
  DemandServiceCore& operator=(const DemandServiceCore&) = delete;

  // Someone asked to read now (a refresh button): a read starts at once, with or without demand, unless
  // one is under way (it brings fresh data) or the activity monitor pauses reading (the wake reads).
  void readNow();
  // What was read is out of date (an action someone asked for changed it): reads now, with or without
  // demand, or right after the read under way; paused, the wake reads.
  void readAgain();
  // The source says its data changed (a D-Bus signal, an inotify event): reads now, or right after the
  // read under way, which may have missed the change; without demand or while paused, the next demand or
  // wake reads at once.
  void sourceChanged();

  // A read under way lands nothing (a demo took over); the timer starts again from now.
  void dropRead();
  // The next-interval rule answers differently now (the service's own state changed): the timer is set
  // again from the last read.
  void paceChanged();

  // A read as the worker runs it: returns what the main thread then does with the result.
  using Job = std::function<std::function<void()>()>;
  // Other blocking work (an action someone asked for) on the service's worker, in turn with the reads;
  // what it returns runs on the main thread, unless the service is gone by then.
  void perform(Job job);

  bool hasDemand() const;
  // From the first demand until the last one goes and the stop delay has passed.
  bool isRunning() const;
  bool hasPendingStop() const;
  bool isPaused() const;
  bool isReading() const;
  // When the last read started, or was skipped by an empty read step.
  std::optional<TimePoint> lastRead() const;
  // When the timer will start the next read, while one is set.
  std::optional<TimePoint> nextRead() const;
  // The wait after the last read, as the next-interval rule gives it now.
  Duration wait() const;
  std::int64_t readsStarted() const;
  std::int64_t readsLanded() const;
  MainLoop& loop() const;

 protected:
  // The worker's name shows in debuggers; `activity` and `loop` must outlive the service.
  DemandServiceCore(MainLoop& loop, QuorvaleActivity& activity, std::string workerName);
  // The derived service calls finish() first, so no read runs while its members go.
  virtual ~DemandServiceCore();

  // Main thread, when a read is due: the job, or none to skip this read.
  virtual Job planRead() = 0;
  // The next-interval rule for the last value and the live demand.
  virtual Duration rawWait() const = 0;

  // A new demand's id, which the derived service keeps its demand under, and its token.
  std::pair<std::uint64_t, DemandToken> addDemand();
  // The token `id` was dropped; the derived service forgets its demand and calls demandChanged.
  virtual void withdraw(std::uint64_t id) = 0;
  // The count of live demands and whether their combined value changed.
  void demandChanged(std::size_t demands, bool combinedChanged);
  // Stops the worker after the read in hand; no result lands afterwards.
  void finish();
  // How long the service keeps running after the last demand went, so that a view rebuilt in place does
  // not restart it; and what it does when it starts and stops (push triggers, connections).
  void setStopDelay(Duration delay);
  void setRunningHandler(std::function<void(bool running)> handler);
  // The timer's tolerance; a fifth of the wait unless set (a read at a set moment wants less).
  void setTolerance(std::optional<Duration> tolerance);

 private:
  // The pacing's state, its timers and the worker, kept in DemandService.cpp: a change to how reads are
  // paced rebuilds no service.
  struct Machine;
  std::unique_ptr<Machine> machine_;
};

// Adds an observer of a service's state, or of nothing for one that reads the service's accessors.
template <class Value, class Observer>
Subscription observeState(ObserverList<const Value&>& observers, Observer&& observer) {
  if constexpr (std::is_invocable_v<Observer&, const Value&>) {
    return observers.add(std::function<void(const Value&)>(std::forward<Observer>(observer)));
  } else {
    return observers.add([observer = std::forward<Observer>(observer)](const Value&) mutable { observer(); });
  }
}

// The demand of a view that only wants the data, with nothing to say about it.
struct Wanted {
  friend bool operator==(Wanted, Wanted) = default;
};

// The template: `Value` is the state the service publishes (equality decides whether it changed), `Demand`
// what a view asks for, `Read` what one read brings (the state itself unless a fold step says how a read
// changes the state); the live demand is the tokens' demands combined.
template <class Value, class Demand = Wanted, class Read = Value>
class DemandService final : public DemandServiceCore {
 public:
  using State = Value;
  using DemandType = Demand;
  using ReadStep = std::function<Read()>;
  struct Steps {
    // Main thread, when a read is due: the read the worker runs for the live demand, holding by value
    // everything it uses; an empty step skips this read. No read is planned while a demo stands in.
    std::function<ReadStep(const Demand&)> plan;
    // The next-interval rule: the wait before the next read, given the last state and the live demand.
    std::function<Duration(const Value&, const Demand&)> next;
    // The live demand from the tokens' demands (never empty); may be left out for `Wanted`.
    std::function<Demand(const std::vector<Demand>&)> combine = {};
    // Whether a read for the first demand brings all the second asks, so a live demand that asks less reads
    // nothing at once (a set of folders that lost one); none: only an equal demand does.
    std::function<bool(const Demand& read, const Demand& wanted)> covers = {};
    // Main thread: the state after a read, from the state before it and what the read brought. Required
    // when `Read` is not the state; otherwise a read replaces the state.
    std::function<Value(const Value& state, Read read)> fold = {};
    // Main thread, after each read, once the value is published: for services that keep more than it.
    std::function<void(const Value&)> landed = {};
    // Main thread: a read fell due while a demo stands in, so none was planned.
    std::function<void()> dueInDemo = {};
    // Main thread: the service starts (true) or stops (false); a stop drops the read under way.
    std::function<void(bool running)> running = {};
    // The state shown when a demo ends, until the next read brings one; the initial state when none.
    std::function<Value()> cleared = {};
    // How long the service keeps running after the last demand went.
    Duration stopDelay = 0;
    // The timer's tolerance; a fifth of the wait when none.
    std::optional<Duration> tolerance = std::nullopt;
  };

  DemandService(MainLoop& loop, QuorvaleActivity& activity, std::string workerName, Steps steps,
                Value initial = Value{})
      : DemandServiceCore(loop, activity, std::move(workerName)),
        steps_(std::move(steps)),
        initial_(initial),
        value_(std::move(initial)) {
    if (!steps_.combine) steps_.combine = [](const std::vector<Demand>& all) { return all.front(); };
    if constexpr (std::is_same_v<Read, Value>) {
      if (!steps_.fold) steps_.fold = [](const Value&, Read read) { return read; };
    }
    setStopDelay(steps_.stopDelay);
    setTolerance(steps_.tolerance);
    if (steps_.running) setRunningHandler(steps_.running);
  }
  ~DemandService() override { finish(); }

  // A demand that lasts as long as the token; added at once.
  [[nodiscard]] DemandToken demand(Demand demand = Demand{}) {
    auto [id, token] = addDemand();
    // Ids only grow, so the list stays in the order the demands came.
    demands_.emplace_back(id, std::move(demand));
    recombine();
    return std::move(token);
  }

  const Value& value() const { return value_; }
  const Value& state() const { return value_; }
  // Whether a read has brought the state, or a demo stands in for one; a stop keeps it, a demo's end
  // clears it.
  bool hasPublished() const { return published_; }
  // The live demand, while there is one.
  const std::optional<Demand>& live() const { return live_; }
  // Told on the main thread after the state changed or the first read landed, until the subscription
  // ends. An observer that takes no state reads what it needs from the service.
  template <class Observer>
  Subscription observe(Observer&& observer) {
    return observeState(observers_, std::forward<Observer>(observer));
  }
  // Publishes a state from the main thread (a cleared state, an answer to an action) when it differs.
  void publish(Value value) {
    if (value == value_) return;
    value_ = std::move(value);
    observers_.notify(value_);
  }
  // Publishes what an action brought as a read would (a probe someone asked for): the state counts as
  // published from then. Nothing while a demo stands in.
  void publishRead(Value value) {
    if (demo_) return;
    land(std::move(value));
  }
  // Tells the observers again with the same state: something they read beside it changed (the service
  // started or stopped).
  void tellAgain() const { observers_.notify(value_); }

  // A demo stands in at once for what reads bring: no read is planned while it does, and one under way
  // lands nothing. Ending it shows the cleared state and reads at once when the service runs.
  void setDemo(std::optional<Value> demo) {
    if (!demo && !demo_) return;
    demo_ = std::move(demo);
    if (demo_) {
      land(*demo_);
      return;
    }
    dropRead();
    published_ = false;
    publish(steps_.cleared ? steps_.cleared() : initial_);
    if (isRunning()) readNow();
  }
  const std::optional<Value>& demo() const { return demo_; }

 private:
  Job planRead() override {
    if (demo_) {
      if (steps_.dueInDemo) steps_.dueInDemo();
      return {};
    }
    // A read asked for without demand reads for a default demand.
    ReadStep step = steps_.plan(live_ ? *live_ : Demand{});
    if (!step) return {};
    return [this, step = std::move(step)]() -> std::function<void()> {
      return [this, read = step()]() mutable {
        if (demo_) return;
        land(steps_.fold(value_, std::move(read)));
        if (steps_.landed) steps_.landed(value_);
      };
    };
  }

  void land(Value value) {
    if (std::exchange(published_, true) || !(value == value_)) {
      publish(std::move(value));
      return;
    }
    // The first read brought the state the service started with: it is published all the same.
    observers_.notify(value_);
  }

  Duration rawWait() const override { return live_ ? steps_.next(value_, *live_) : 0; }

  void withdraw(std::uint64_t id) override {
    if (std::erase_if(demands_, [id](const auto& d) { return d.first == id; }) == 0) return;
    recombine();
  }

  void recombine() {
    std::optional<Demand> next;
    if (!demands_.empty()) {
      std::vector<Demand> all;
      all.reserve(demands_.size());
      for (const auto& [id, d] : demands_) all.push_back(d);
      next = steps_.combine(all);
    }
    // Against the last demand there was: views back asking the same change nothing. The first demand
    // changes nothing either: a read asked for before it counts as fresh.
    const bool changed = next && lastLive_ && !(steps_.covers ? steps_.covers(*lastLive_, *next) : *next == *lastLive_);
    if (next) lastLive_ = next;
    live_ = std::move(next);
    demandChanged(demands_.size(), changed);
  }

  Steps steps_;
  Value initial_;
  Value value_;
  std::optional<Value> demo_;
  bool published_ = false;
  std::vector<std::pair<std::uint64_t, Demand>> demands_;
  std::optional<Demand> live_;
  std::optional<Demand> lastLive_;
  ObserverList<const Value&> observers_;
};

}  // namespace quorvale
