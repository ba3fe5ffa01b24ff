#pragma once
// The one process-wide activity monitor: which reasons to rest hold now (asleep, displays
// asleep, session switched away, screen locked), handlers run when the first reason arrives and
// when the last one goes, and repeating timers whose ticks are dropped while any reason holds.
// Main thread only. The facts come from one ActivitySource, so the program reads each fact once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/system/RepeatingTimer.h"

namespace quorvale {

enum class ActivityPause : std::uint8_t { asleep, displaysAsleep, away, locked };
std::string_view rawValue(ActivityPause pause);

// Where the monitor learns its facts. A process without the unlock engine uses the session's
// own (logind and the screen saver over D-Bus); the application hands in the engine's readers.
class ActivitySource {
 public:
  using Handler = std::function<void(ActivityPause reason, bool holds)>;
  virtual ~ActivitySource() = default;
  // Whether the session's screen is locked now, read afresh.
  virtual bool isScreenLocked() const = 0;
  // Each change of a fact, on the main thread, until the subscription ends.
  virtual Subscription observe(Handler handler) = 0;
};

// Facts told by code: the application hands the engine's readers in through one of these
// (a lock event becomes report(locked, true), a sleep report(asleep, true), and so on).
class ReportedActivitySource final : public ActivitySource {
 public:
  explicit ReportedActivitySource(std::function<bool()> isScreenLocked = [] { return false; })
      : isScreenLocked_(std::move(isScreenLocked)) {}
  bool isScreenLocked() const override { return isScreenLocked_(); }
  Subscription observe(Handler handler) override { return observers_.add(std::move(handler)); }
  // Passed on as told; the monitor itself ignores a repeated report.
  void report(ActivityPause reason, bool holds) { observers_.notify(reason, holds); }

 private:
  std::function<bool()> isScreenLocked_;
  ObserverList<ActivityPause, bool> observers_;
};

class QuorvaleActivity {
 public:
  using Pauses = std::set<ActivityPause>;

  // Starts with `locked` when the source says the screen is locked (no handler runs for it).
  QuorvaleActivity(std::shared_ptr<ActivitySource> source, MainLoop& loop);
  QuorvaleActivity(const QuorvaleActivity&) = delete;
  QuorvaleActivity& operator=(const QuorvaleActivity&) = delete;

  // The monitor of the kit context main made; its source is chosen through the context.
  static QuorvaleActivity& shared();

  const Pauses& pauses() const { return *pauses_; }
  bool isActive() const { return pauses_->empty(); }

  // Adds a reason; the pause handlers run, in order, when it is the first.
  void pause(ActivityPause reason);
  // Removes a reason; the wake handlers run, in order, when it was present and was the last.
  void resume(ActivityPause reason);
  // Each handler runs until its subscription ends; one added while handlers run waits for the next pass,
  // one removed then is not called again.
  [[nodiscard]] Subscription onWake(std::function<void()> handler) { return wakeHandlers_.add(std::move(handler)); }
  [[nodiscard]] Subscription onPause(std::function<void()> handler) { return pauseHandlers_.add(std::move(handler)); }
  // Runs each time this one reason ends, whatever others still hold (a wake from sleep to a locked
  // screen); before the wake handlers when it was the last.
  [[nodiscard]] Subscription onEnd(ActivityPause reason, std::function<void()> handler) {
    return endHandlers_.add([reason, handler = std::move(handler)](ActivityPause ended) {
      if (ended == reason) handler();
    });
  }

  // A repeating timer whose fires tick only while this monitor is active; a fire during a pause
  // is dropped, never made up. Tolerance defaults to 20 % of the interval.
  std::unique_ptr<RepeatingTimer> makeTimer(Duration interval, std::optional<Duration> tolerance,
                                            std::function<void()> tick);
  static constexpr double defaultToleranceRatio = 0.2;

  // One timer fire: runs the action once when the monitor's pause set is empty.
  static void tickUnlessPaused(const QuorvaleActivity& monitor, const std::function<void()>& action);

  // Whether the screen is locked now, asked of the source afresh.
  bool screenLocked() const { return source_->isScreenLocked(); }
  static bool isScreenLocked();

 private:
  std::shared_ptr<ActivitySource> source_;
  MainLoop& loop_;
  std::shared_ptr<Pauses> pauses_ = std::make_shared<Pauses>();
  ObserverList<> wakeHandlers_;
  ObserverList<> pauseHandlers_;
  ObserverList<ActivityPause> endHandlers_;
  Subscription observation_;
};

namespace ScreenLock {
// Whether the session's screen is locked now, through the shared monitor's source.
bool isLocked();
}  // namespace ScreenLock

}  // namespace quorvale
