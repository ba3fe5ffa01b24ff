#include "QuorvaleKit/media/NowPlayingSource.h"

#include <array>
#include <cmath>

namespace quorvale {

namespace {
bool has(const std::set<std::int64_t>& commands, std::int64_t a, std::int64_t b) {
  return commands.contains(a) || commands.contains(b);
}

std::string buttonSymbol(const NowPlayingSource& source, std::string_view track, std::string_view skip) {
  if (source.hasTrackCommands()) return std::string(track);
  if (source.hasSkipCommands() || source.canSeek()) return NowPlayingSkipSymbolName(skip, source.skipInterval);
  return std::string(track);
}
}  // namespace

std::string NowPlayingSource::id() const {
  if (const auto* player = std::get_if<Player>(&origin)) return player->key;
  if (appID) return *appID;
  if (appName) return *appName;
  return title;
}

bool NowPlayingSource::hasTrackCommands() const { return has(commands, 4, 5); }
bool NowPlayingSource::hasSkipCommands() const { return has(commands, 17, 18); }
bool NowPlayingSource::canSeek() const { return commands.contains(24) && duration && *duration > 0; }
bool NowPlayingSource::seeksForSkip() const { return !hasTrackCommands() && !hasSkipCommands() && canSeek(); }
std::string NowPlayingSource::backwardSymbol() const { return buttonSymbol(*this, "backward.fill", "gobackward"); }
std::string NowPlayingSource::forwardSymbol() const { return buttonSymbol(*this, "forward.fill", "goforward"); }

bool NowPlayingSource::canGoBackward() const { return commands.empty() || seeksForSkip() || has(commands, 5, 18); }

bool NowPlayingSource::canGoForward() const { return commands.empty() || seeksForSkip() || has(commands, 4, 17); }

std::string NowPlayingSource::subtitle() const {
  if (artist && appName) return *artist + " \u00B7 " + *appName;
  if (artist) return *artist;
  if (appName) return *appName;
  return {};
}

std::optional<double> NowPlayingSource::position(TimePoint now) const {
  if (!duration || !(*duration > 0) || !elapsed) return std::nullopt;
  double value = *elapsed;
  if (isPlaying) {
    const TimePoint reference = stamp.value_or(now);
    const double speed = rate > 0 ? rate : 0;
    value += (now - reference) * speed;
  }
  if (!(value > 0)) value = 0;
  if (value > *duration) value = *duration;
  return value;
}

bool NowPlayingSource::looksSame(const NowPlayingSource& other, TimePoint now) const {
  if (origin != other.origin || appID != other.appID || title != other.title || artist != other.artist) return false;
  if (isPlaying != other.isPlaying || duration != other.duration || !(rate == other.rate)) return false;
  if (commands != other.commands || skipInterval != other.skipInterval || artworkKey != other.artworkKey) return false;
  const auto mine = position(now);
  const auto theirs = other.position(now);
  if (!mine && !theirs) return true;
  if (!mine || !theirs) return false;
  return std::fabs(*mine - *theirs) < 2.0;
}

bool NowPlayingSource::looksSame(const NowPlayingSource& other) const { return looksSame(other, systemNow()); }

std::string NowPlayingSkipSymbolName(std::string_view base, double interval) {
  const double rounded = std::round(interval);
  // Steps the symbol set draws; anything else (or a step that does not fit) gets the bare symbol.
  static constexpr std::array<double, 8> kSteps{5, 10, 15, 30, 45, 60, 75, 90};
  for (const double step : kSteps) {
    if (rounded == step) return std::string(base) + "." + std::to_string(static_cast<int>(step));
  }
  return std::string(base);
}

}  // namespace quorvale
