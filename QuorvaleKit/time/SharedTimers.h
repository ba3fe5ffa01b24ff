#pragma once
// Countdown timers kept in the shared "timers" document, so every family application shows the same
// ones: one timer's phases and arithmetic, the list as a whole (display order, the limit of four
// free-standing timers, due checks, pruning, merging, the widget timeline) and the one-time import
// of the older applications' timers. Pure values: the current time is always an argument.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Uuid.h"
#include "QuorvaleKit/shared/SharedDocument.h"

namespace quorvale {

// Foundation's distant past, 0001-01-01 00:00:00 UTC, in seconds since 2001.
inline constexpr TimePoint kDistantPast = -63114076800.0;

struct SharedTimer {
  enum class Phase { running, paused, finished };

  static constexpr Duration dueSlack = 0.01;

  Uuid id;
  std::optional<std::string> label;
  Duration initialDuration = 0;
  Duration duration = 0;
  Phase phase = Phase::running;
  std::optional<TimePoint> endDate;
  std::optional<Duration> pausedRemaining;
  TimePoint createdAt = 0;
  std::optional<TimePoint> finishedAt;
  std::optional<Uuid> ownerWidget;
  std::optional<std::string> ringer;

  friend bool operator==(const SharedTimer&, const SharedTimer&) = default;

  SharedTimer() = default;
  // A running timer of the given length from now.
  SharedTimer(Uuid id, std::optional<std::string> label, Duration duration, TimePoint now,
              std::optional<Uuid> ownerWidget = std::nullopt);
  // An older dock application's timer widget run; none when the run is unusable.
  static std::optional<SharedTimer> fromDockRun(std::string_view runJson, const Uuid& widget, TimePoint now);

  bool isValid() const;

  Duration remaining(TimePoint now) const;
  Duration overtime(TimePoint now) const;
  double progress(TimePoint now) const;
  std::int64_t remainingSeconds(TimePoint now) const;
  std::int64_t overtimeSeconds(TimePoint now) const;
  std::string text(TimePoint now) const;
  bool isDue(TimePoint now) const;
  bool isStale(TimePoint now) const;

  bool pause(TimePoint now);
  bool resume(TimePoint now);
  // Adds time without letting the time left pass `limit`; on a finished timer it runs again with the added time.
  bool add(Duration amount, Duration limit, TimePoint now);
  // Removes time without letting the time left drop below `floor`.
  bool subtract(Duration amount, Duration floor, TimePoint now);
  bool restart(TimePoint now);
  bool finishIfDue(TimePoint now, std::string ringer);

  // "m:ss" below an hour, "h:mm:ss" from then on; negative counts show as 0.
  static std::string remainingText(std::int64_t seconds);
};

std::string_view rawValue(SharedTimer::Phase phase);

void to_json(nlohmann::json& j, const SharedTimer& timer);
// Throws when the element has no readable "id"; every other field is read on its own.
void from_json(const nlohmann::json& j, SharedTimer& timer);

struct SharedTimers {
  static constexpr std::int64_t currentVersion = 1;
  static constexpr const char* name = "timers";
  static constexpr Duration staleAge = 3600;
  static constexpr std::size_t maxUnowned = 4;
  // A finished free-standing timer next changes one second after it turns stale.
  static constexpr Duration pruneLookAhead = 3601;

  // The older sibling applications whose timers can be imported.
  enum class App { dock, island };
  static std::string_view identifier(App app);
  static std::optional<App> app(std::string_view identifier);
  // The running program's identifier: its executable's name.
  static std::string currentIdentifier();

  std::int64_t version = currentVersion;
  std::vector<SharedTimer> timers;
  std::vector<std::string> imported;

  SharedTimers() = default;
  SharedTimers(std::vector<SharedTimer> timers, std::vector<std::string> imported)
      : timers(std::move(timers)), imported(std::move(imported)) {}
  friend bool operator==(const SharedTimers&, const SharedTimers&) = default;

  // The list as a whole.
  std::vector<SharedTimer> ordered() const;
  std::vector<SharedTimer> live(TimePoint now) const;
  std::vector<SharedTimer> unowned() const;
  bool canStart() const;
  std::optional<SharedTimer> timer(const Uuid& id) const;
  std::optional<SharedTimer> timerOwnedBy(const Uuid& widget) const;
  std::optional<SharedTimer> shown(const std::optional<Uuid>& preferring, TimePoint now) const;
  std::vector<SharedTimer> visible(TimePoint now, std::int64_t limit) const;
  bool modify(const Uuid& id, const std::function<bool(SharedTimer&)>& change);
  void remove(const Uuid& id);
  std::optional<SharedTimer> start(Duration duration, Duration limit, std::optional<std::string> label, TimePoint now,
                                   const std::optional<Uuid>& replacing = std::nullopt);
  // Marks the due timers (all, or those in `only`) finished and returns copies of them, in stored order.
  std::vector<SharedTimer> finishDue(TimePoint now, const std::string& ringer,
                                     const std::optional<std::set<Uuid>>& only = std::nullopt);
  // The due check of a shared document: marks due timers finished under the document's lock and returns
  // only those this call finished and stored, so that across processes each timer rings exactly once and
  // a write that failed rings none (the next check finds them still due).
  static std::vector<SharedTimer> finishDue(SharedDocument<SharedTimers>& document, TimePoint now,
                                            const std::string& ringer);
  bool dropStale(TimePoint now);
  std::optional<TimePoint> nextChange(TimePoint now) const;
  void merge(const std::vector<SharedTimer>& incoming);
  std::vector<std::pair<TimePoint, SharedTimers>> timeline(TimePoint from, TimePoint until, std::int64_t limit) const;

  // The one-time import of this application's older timers.
  using LegacySource = std::function<std::vector<SharedTimer>()>;
  void importLegacy(App app, const LegacySource& source, const DefaultsStore* defaults, TimePoint now);
  static std::vector<SharedTimer> legacyData(App app, const DefaultsStore& defaults, TimePoint now);
  static std::vector<SharedTimer> legacyTimers(const std::optional<std::vector<std::uint8_t>>& dockWidgets,
                                               const std::optional<std::vector<std::uint8_t>>& islandTimers,
                                               TimePoint now);
  // Opens the shared document and imports this application's older timers into it once. Without a
  // source the application's own defaults are read.
  static std::unique_ptr<SharedDocument<SharedTimers>> openDocument(App app, const LegacySource& legacyTimers,
                                                                    std::shared_ptr<SharedChangeNotifier> notifier,
                                                                    const DefaultsStore* defaults,
                                                                    std::function<TimePoint()> clock = systemNow);
};

void to_json(nlohmann::json& j, const SharedTimers& value);
// Lenient: a bad timer is skipped and invalid ones dropped; throws only when the value is not an object.
void from_json(const nlohmann::json& j, SharedTimers& value);

}  // namespace quorvale
