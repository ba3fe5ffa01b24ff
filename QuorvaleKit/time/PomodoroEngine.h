#pragma once
// The one object behind all pomodoro widgets of a process: a run per widget, saved in the user's
// defaults after every change, ended by one one-shot timer armed for the earliest end of them all,
// and looked at again when the computer wakes or the wall clock is set. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Uuid.h"
#include "QuorvaleKit/shared/DayStamp.h"
#include "QuorvaleKit/system/TimeChangeEvents.h"
#include "QuorvaleKit/time/Pomodoro.h"

namespace quorvale {

class PomodoroEngine {
 public:
  using Runs = std::map<Uuid, PomodoroRun>;
  using PhaseEnd = std::function<void(const Uuid& widget, PomodoroPhase ended, const PomodoroRun& run)>;
  using Clock = std::function<TimePoint()>;
  using Zone = std::function<DayCalendar()>;

  static constexpr Duration alarmDelay = 0.05;
  static constexpr Duration alarmTolerance = 0.1;

  // Loads the runs saved under `key`, ends the phases that ran out meanwhile without calling back,
  // saves, arms the timer and starts listening. `events` null: nothing but the timer wakes the engine.
  PomodoroEngine(DefaultsStore& defaults, std::string key, Clock clock, MainLoop& loop,
                 std::shared_ptr<TimeChangeEvents> events, Zone zone = DayStamp::calendar);
  ~PomodoroEngine();
  PomodoroEngine(const PomodoroEngine&) = delete;
  PomodoroEngine& operator=(const PomodoroEngine&) = delete;

  const Runs& runs() const { return runs_; }
  // Hands over the current runs at once and every new dictionary after.
  Subscription observeRuns(std::function<void(const Runs&)> observer);
  // Told just before the runs change.
  Subscription observeWillChange(std::function<void()> observer) { return willChange_.add(std::move(observer)); }
  // Publishes only: nothing is saved and the timer is not re-armed.
  void setRuns(Runs runs);

  void setOnPhaseEnd(PhaseEnd callback) { onPhaseEnd_ = std::move(callback); }

  PomodoroRun run(const Uuid& widget) const;
  void toggle(const Uuid& widget);
  void skip(const Uuid& widget);
  void reset(const Uuid& widget);
  void setMinutes(std::int64_t minutes, PomodoroPhase phase, const Uuid& widget);
  void keepOnly(const std::set<Uuid>& widgets);
  void put(const PomodoroRun& run, const Uuid& widget);
  // Ends every due phase; with `notify`, tells the host of those that ended on time.
  void advance(bool notify);
  void tick() { advance(true); }
  void save();
  void scheduleTick();

  // When the armed timer fires; none while nothing runs.
  std::optional<TimePoint> alarm() const { return alarmAt_; }

 private:
  void store(const Uuid& widget, PomodoroRun run);
  void publish(Runs next);
  void command(const Uuid& widget, const std::function<void(PomodoroRun&)>& change);

  DefaultsStore& defaults_;
  std::string key_;
  Clock clock_;
  MainLoop& loop_;
  Zone zone_;
  Runs runs_;
  PhaseEnd onPhaseEnd_;
  std::shared_ptr<TimerToken> alarm_;
  std::optional<TimePoint> alarmAt_;
  ObserverList<> willChange_;
  ObserverList<const Runs&> published_;
  std::shared_ptr<TimeChangeEvents> events_;
  Subscription wake_;
  Subscription clockChange_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvale
