#pragma once
// What the GitHub monitors share: the reading, pacing and account-state publishing of one feed, and the
// desktop's browser for the pages a user opens.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaleKit/foundation/DemandService.h"
#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/github/GitHubCLI.h"

namespace quorvale {

// Hands a web address to the desktop's default browser without waiting; addresses that are not absolute
// http or https addresses are refused, so nothing can reach the opener as an option or a local file.
void openInBrowser(const std::string& address);

// Whether openInBrowser would pass the address on.
bool isBrowsableAddress(const std::string& address);

// The part the GitHub monitors share: reads on a demand service while views want them and no demo stands
// in, a busy flag while a read is under way, a read again a while after the user opened a page, and the
// account-state rule with the time of the last check. `Field` names the monitor's published fields and
// has `state` and `checked`. Main thread only, like the monitors.
template <class Reading, class Field>
class GitHubFeed {
 public:
  struct Steps {
    // Main thread, when a read is due: the blocking read for the worker, holding by value what it uses;
    // none skips the read (a demo stands in).
    std::function<std::function<Reading()>()> plan;
    // Main thread: each reading that lands while no demo stands in.
    std::function<void(const Reading&)> landed;
    // The wait before the next read, after this reading.
    std::function<Duration(const Reading&)> next;
    // The field that tells the busy flag, for monitors that publish it.
    std::optional<Field> busyField = std::nullopt;
  };

  GitHubFeed(MainLoop& loop, QuorvaleActivity& activity, std::string workerName, Steps steps)
      : loop_(loop),
        steps_(std::move(steps)),
        service_(loop, activity, std::move(workerName),
                 {.plan = [this](const Wanted&) { return plan(); },
                  .next = [this](const Reading& last, const Wanted&) { return steps_.next(last); },
                  .landed = [this](const Reading& reading) { landed(reading); }}) {}
  ~GitHubFeed() {
    if (soon_) soon_->cancel();
  }
  GitHubFeed(const GitHubFeed&) = delete;
  GitHubFeed& operator=(const GitHubFeed&) = delete;

  [[nodiscard]] DemandToken demand() { return service_.demand(); }
  void refreshNow() { service_.readNow(); }
  // Reads at once while views want data.
  void refreshIfWanted() {
    if (service_.hasDemand()) service_.readNow();
  }
  // Reads `delay` after the last call, if views want data then.
  void refreshAfter(Duration delay) {
    if (soon_) soon_->cancel();
    soon_ = loop_.schedule(loop_.now() + delay, 0, guard_.guarded([this] { refreshIfWanted(); }));
  }

  const GitHubAccountState& state() const { return state_; }
  std::optional<TimePoint> checked() const { return checked_; }
  bool busy() const { return busy_; }
  bool isDemo() const { return isDemo_; }
  void setDemo(bool demo) { isDemo_ = demo; }
  const DemandServiceCore& service() const { return service_; }
  MainLoop& loop() const { return loop_; }
  // Told after each published field is set, with that field.
  Subscription observe(std::function<void(Field)> observer) { return observers_.add(std::move(observer)); }

  template <class T>
  void publish(T& slot, T value, Field field) {
    slot = std::move(value);
    observers_.notify(field);
  }
  template <class T>
  void publishIfChanged(T& slot, const T& value, Field field) {
    if (slot == value) return;
    publish(slot, value, field);
  }
  void publishChecked(std::optional<TimePoint> checked) { publish(checked_, checked, Field::checked); }

  // The account-state rule: a new state is published; signed out runs `clear` and forgets the time of the
  // check, a good reading runs `update` and sets it to now; offline or failed keeps what is shown.
  void apply(const GitHubAccountState& incoming, const std::function<void()>& clear,
             const std::function<void()>& update) {
    const auto change = gitHubStateChange(state_, incoming);
    if (change.publishState) publish(state_, incoming, Field::state);
    using E = GitHubStateChange::Effect;
    if (change.effect == E::clear) {
      clear();
      publishChecked(std::nullopt);
    } else if (change.effect == E::update) {
      update();
      publishChecked(loop_.now());
    }
  }
  // After a demo's fields are cleared: the state is unknown again and live data is read while views want it.
  void leaveDemo() {
    isDemo_ = false;
    publishIfChanged(state_, GitHubAccountState::unknown(), Field::state);
    refreshIfWanted();
  }

 private:
  std::function<Reading()> plan() {
    auto step = steps_.plan();
    if (step) setBusy(true);
    return step;
  }
  void landed(const Reading& reading) {
    setBusy(false);
    if (isDemo_) return;
    steps_.landed(reading);
  }
  void setBusy(bool busy) {
    if (steps_.busyField) {
      publish(busy_, busy, *steps_.busyField);
    } else {
      busy_ = busy;
    }
  }

  MainLoop& loop_;
  Steps steps_;
  GitHubAccountState state_;
  std::optional<TimePoint> checked_;
  bool busy_ = false;
  bool isDemo_ = false;
  std::shared_ptr<TimerToken> soon_;
  ObserverList<Field> observers_;
  LifetimeGuard guard_;
  // Last, so its worker is joined before the rest goes.
  DemandService<Reading> service_;
};

}  // namespace quorvale
