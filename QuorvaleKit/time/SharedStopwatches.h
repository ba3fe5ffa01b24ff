#pragma once
// Stopwatches with laps that widgets of every family application run and show together, kept in
// the shared "stopwatches" document, with the one-time import of the older dock application's
// stopwatch widgets. Pure values: the current moment is always an argument.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Uuid.h"
#include "QuorvaleKit/shared/DockWidgetRecord.h"

namespace quorvale {

struct SharedStopwatch {
  struct Lap {
    std::int64_t number = 0;
    double length = 0;
    friend bool operator==(const Lap&, const Lap&) = default;
  };
  enum class Precision { seconds, hundredths };

  Uuid id;
  std::optional<TimePoint> startedAt;
  Duration banked = 0;
  std::vector<Duration> laps;
  std::optional<Uuid> ownerWidget;

  friend bool operator==(const SharedStopwatch&, const SharedStopwatch&) = default;

  static SharedStopwatch fresh(const Uuid& id) { return SharedStopwatch{id, std::nullopt, 0, {}, std::nullopt}; }

  bool isRunning() const { return startedAt.has_value(); }
  bool isReset() const { return !startedAt && banked == 0 && laps.empty(); }
  Duration elapsed(TimePoint now) const;
  Duration currentLap(TimePoint now) const;
  void toggle(TimePoint now);
  void lap(TimePoint now);
  void reset();
  std::vector<Lap> lapList() const;
  // (fastest, slowest) lap numbers; none with fewer than two laps or two different lengths.
  std::optional<std::pair<std::int64_t, std::int64_t>> lapExtremes() const;
  std::optional<TimePoint> refreshAnchor(Duration step) const;

  // The decimal separator of an ICU locale ("en_US", "de_DE"); "." when the locale has none.
  static std::string decimalSeparator(const std::string& locale);
  // `decimalSeparator` is the locale's; empty means ".".
  static std::string format(Duration seconds, Precision precision, const std::string& decimalSeparator = ".");
  static std::vector<std::string> sampleTexts(Precision precision, const std::string& decimalSeparator = ".");
};

void to_json(nlohmann::json& j, const SharedStopwatch& s);
// Throws when the id is missing or malformed; every other field falls back on its own.
void from_json(const nlohmann::json& j, SharedStopwatch& s);

struct SharedStopwatches {
  static constexpr const char* name = "stopwatches";
  static constexpr std::int64_t currentVersion = 1;

  std::int64_t version = currentVersion;
  std::vector<SharedStopwatch> stopwatches;
  std::vector<std::string> imported;

  SharedStopwatches() = default;
  SharedStopwatches(std::vector<SharedStopwatch> s, std::vector<std::string> i)
      : stopwatches(std::move(s)), imported(std::move(i)) {}
  friend bool operator==(const SharedStopwatches&, const SharedStopwatches&) = default;

  SharedStopwatch stopwatch(const Uuid& id) const;
  void update(const Uuid& id, const std::function<void(SharedStopwatch&)>& change);
  SharedStopwatch shown(const Uuid& id) const;
  void importDock(const std::vector<DockWidgetRecord>& records, const std::string& source);
};

void to_json(nlohmann::json& j, const SharedStopwatches& v);
// Lenient; throws only when the value is not an object.
void from_json(const nlohmann::json& j, SharedStopwatches& v);

}  // namespace quorvale
