#pragma once
// One thing that plays, or played, audio: the record the now-playing feeders build and the
// monitor merges and publishes. A plain value; every derived member is a pure function of it.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

struct NowPlayingSource {
  // Which feeder made the record: a bridge player (its key) or the system-wide state.
  struct Player {
    std::string key;
    bool operator==(const Player&) const = default;
  };
  struct System {
    bool operator==(const System&) const = default;
  };
  using Origin = std::variant<Player, System>;

  Origin origin = System{};
  std::optional<std::string> appID;
  std::optional<std::string> appName;
  std::string title;
  std::optional<std::string> artist;
  bool isPlaying = false;
  std::optional<double> duration;
  std::optional<double> elapsed;
  std::optional<TimePoint> stamp;
  double rate = 1.0;
  std::set<std::int64_t> commands;
  double skipInterval = 15.0;
  std::optional<std::string> artworkKey;

  // Field by field; doubles numerically, so a NaN equals nothing.
  bool operator==(const NowPlayingSource&) const = default;

  std::string id() const;
  bool hasTrackCommands() const;
  bool hasSkipCommands() const;
  bool canSeek() const;
  bool seeksForSkip() const;
  std::string backwardSymbol() const;
  std::string forwardSymbol() const;
  bool canGoBackward() const;
  bool canGoForward() const;
  std::string subtitle() const;
  // The position extrapolated to `now`, kept within 0 and the duration; none without a positive duration.
  std::optional<double> position(TimePoint now) const;
  // Whether the two would look the same on screen at `now` (positions within 2 s of each other).
  bool looksSame(const NowPlayingSource& other, TimePoint now) const;
  bool looksSame(const NowPlayingSource& other) const;
};

// The symbol of a skip button: the base with the step in seconds when the symbol set has one.
std::string NowPlayingSkipSymbolName(std::string_view base, double interval);

}  // namespace quorvale
