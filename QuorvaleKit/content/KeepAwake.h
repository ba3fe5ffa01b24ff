#pragma once
// One keep-awake session shared by the family's applications: any of them starts, changes or ends it, and every
// share ends it on time, after a reboot, after a clock change past its end, or when no family application runs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/shared/SharedDocument.h"

namespace quorvale {

class QuorvaleActivity;
class TimeChangeEvents;

struct SharedKeepAwake {
  static constexpr const char* documentName = "keepawake";
  static constexpr std::int64_t currentVersion = 1;

  enum class Mode { display, system };
  static std::string_view rawValue(Mode mode) { return mode == Mode::system ? "system" : "display"; }
  // Exactly "display" or "system".
  static std::optional<Mode> mode(std::string_view raw);

  struct Session {
    Mode mode = Mode::display;
    std::optional<std::int64_t> minutes;
    std::optional<TimePoint> until;
    TimePoint startedAt = 0;
    TimePoint bootTime = 0;

    // `until` is the start plus the minutes, when given.
    static Session make(Mode mode, std::optional<std::int64_t> minutes, TimePoint startedAt, TimePoint bootTime);
    // Over at `until`; from another boot when the boot times differ by more than a minute.
    bool isLive(TimePoint now, std::optional<TimePoint> currentBootTime) const;

    friend bool operator==(const Session&, const Session&) = default;
  };

  std::int64_t version = currentVersion;
  std::optional<Session> session;

  // The kernel's boot time ("btime" of /proc/stat, whole seconds), or none.
  static std::optional<TimePoint> currentBootTime(const std::filesystem::path& procStat = "/proc/stat");

  friend bool operator==(const SharedKeepAwake&, const SharedKeepAwake&) = default;
};

void to_json(nlohmann::json& j, const SharedKeepAwake& value);
// Lenient: only a value that is not an object fails.
void from_json(const nlohmann::json& j, SharedKeepAwake& value);

// Whether another application of the family runs now (on Linux: another owner of an "app.kelpmarrows.<app>"
// name on the session bus).
class FamilyPresence {
 public:
  virtual ~FamilyPresence() = default;
  virtual bool otherFamilyApplicationRuns() const = 0;
};

class KeepAwakeShare {
 public:
  using Session = SharedKeepAwake::Session;

  struct Clocks {
    std::function<TimePoint()> now;                      // the loop's time when empty
    std::function<std::optional<TimePoint>()> bootTime;  // the kernel's when empty
  };

  // `activity` (may be null) re-judges the session on wake; `notifier` as for any shared document. Each setting
  // of the wall clock that `timeChanges` reports calls clockChanged() (systemTimeChangeEvents() in a session);
  // without it the host calls clockChanged().
  KeepAwakeShare(MainLoop& loop, std::shared_ptr<SharedChangeNotifier> notifier, std::shared_ptr<FamilyPresence> family,
                 QuorvaleActivity* activity = nullptr, Clocks clocks = {},
                 std::shared_ptr<TimeChangeEvents> timeChanges = nullptr);
  ~KeepAwakeShare();
  KeepAwakeShare(const KeepAwakeShare&) = delete;
  KeepAwakeShare& operator=(const KeepAwakeShare&) = delete;

  const std::optional<Session>& session() const { return session_; }
  void setOnChange(std::function<void(const std::optional<Session>&)> callback) { onChange_ = std::move(callback); }
  SharedDocument<SharedKeepAwake>& document() { return *document_; }

  // Replaces any running session; minutes of zero or less end it again at once.
  void start(SharedKeepAwake::Mode mode, std::optional<std::int64_t> minutes);
  void setMode(SharedKeepAwake::Mode mode);
  void stop();
  // Ends the session when no other family application runs.
  void dropStaleSession();
  void refresh();
  // The wall clock was set: the end timer is armed afresh for the new distance.
  void clockChanged();

  // The end timer fires this long after the end, within the tolerance.
  static constexpr Duration endDelay = 0.1;
  static constexpr Duration endTolerance = 0.5;

 private:
  TimePoint now() const;
  std::optional<TimePoint> bootTime() const;
  void scheduleEnd(std::optional<TimePoint> end);

  MainLoop& loop_;
  std::shared_ptr<FamilyPresence> family_;
  Clocks clocks_;
  std::unique_ptr<SharedDocument<SharedKeepAwake>> document_;
  std::optional<Session> session_;
  std::function<void(const std::optional<Session>&)> onChange_;
  std::shared_ptr<TimerToken> endTimer_;
  std::optional<TimePoint> endsAt_;
  std::shared_ptr<TimeChangeEvents> timeChanges_;
  Subscription clockChange_;
  Subscription woken_;
  // Last: the callbacks handed out do nothing from the start of the share's destruction.
  LifetimeGuard guard_;
};

}  // namespace quorvale

namespace quorvale {

// The system's power holds: keep the display on (screen-saver inhibit) or keep the system from idling asleep.
class PowerInhibitor {
 public:
  virtual ~PowerInhibitor() = default;
  // A non-zero identifier of the new hold, or none when the system refused at once. A system asked over the bus
  // is not waited for: its later refusal of a hold handed out here comes through observeRefusals.
  virtual std::optional<std::uint32_t> create(SharedKeepAwake::Mode mode, const std::string& name) = 0;
  virtual void release(std::uint32_t assertion) = 0;
  // Told on the main thread of each hold the system refused after create() returned; none by default.
  virtual Subscription observeRefusals(std::function<void(std::uint32_t assertion)>) { return {}; }
};

// Holds at most one power hold of the mode its owner passes. Pretending records the mode without asking the system.
class KeepAwakeHold {
 public:
  KeepAwakeHold(std::string name, std::shared_ptr<PowerInhibitor> inhibitor);
  // What is held goes with the holder: nothing else could ever release it.
  ~KeepAwakeHold() { release(); }
  KeepAwakeHold(const KeepAwakeHold&) = delete;
  KeepAwakeHold& operator=(const KeepAwakeHold&) = delete;

  // False only when the system refused at once; a change of mode releases the old hold first, so two are never
  // held. A refusal that comes later ends the hold and calls onRefused.
  bool hold(std::optional<SharedKeepAwake::Mode> mode);
  std::function<void()> onRefused;
  void release();

  const std::string& name() const { return name_; }
  const std::optional<SharedKeepAwake::Mode>& held() const { return held_; }
  bool isReal() const { return isReal_; }
  bool isHolding() const { return held_.has_value(); }
  bool pretends() const { return pretends_; }
  void setPretends(bool pretends);

 private:
  std::string name_;
  std::shared_ptr<PowerInhibitor> inhibitor_;
  std::optional<SharedKeepAwake::Mode> held_;
  bool isReal_ = false;
  bool pretends_ = false;
  std::uint32_t assertion_ = 0;
  Subscription refusals_;
};

}  // namespace quorvale
