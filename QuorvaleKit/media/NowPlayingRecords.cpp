#include "QuorvaleKit/media/NowPlayingRecords.h"

#include <fmt/format.h>

#include <clocale>
#include <cmath>

#include "QuorvaleKit/system/DesktopEntry.h"

namespace quorvale {

namespace {
std::optional<std::string> text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> number(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// A number that is one, within `limit` either side; a stream's nonsense is no number.
std::optional<double> bounded(const nlohmann::json& object, const char* key, double limit) {
  const auto value = number(object, key);
  if (!value || !(std::fabs(*value) <= limit)) return std::nullopt;
  return value;
}

constexpr double kLongestSeconds = 1e7;

std::set<std::int64_t> commandSet(const nlohmann::json& object) {
  const auto it = object.find("commands");
  if (it == object.end() || !it->is_array()) return {};
  std::set<std::int64_t> result;
  for (const auto& element : *it) {
    // One element that is no integer rejects the whole list.
    if (!element.is_number_integer()) return {};
    result.insert(element.get<std::int64_t>());
  }
  return result;
}

bool isArrayOfObjects(const nlohmann::json& value) {
  if (!value.is_array()) return false;
  for (const auto& element : value) {
    if (!element.is_object()) return false;
  }
  return true;
}
}  // namespace

std::optional<std::string> desktopAppName(const std::string& appID) {
  const auto file = DesktopEntry::find(appID, DesktopEntry::dataFolders());
  if (!file) return std::nullopt;
  const auto keys = DesktopEntry::readKeys(*file);
  if (!keys) return std::nullopt;
  const auto name = keys->find("Name");
  if (name == keys->end() || name->second.empty()) return std::nullopt;
  return name->second;
}

std::optional<NowPlayingSource> playerSource(const nlohmann::json& object, const AppNameLookup& appName) {
  if (!object.is_object()) return std::nullopt;
  NowPlayingSource source;
  auto key = text(object, "key");
  if (!key) return std::nullopt;
  source.origin = NowPlayingSource::Player{std::move(*key)};
  auto title = text(object, "title");
  if (!title) return std::nullopt;
  source.title = std::move(*title);
  source.appID = text(object, "parent");
  if (!source.appID) source.appID = text(object, "bundle");
  source.appName = text(object, "app");
  if (!source.appName && source.appID && appName) source.appName = appName(*source.appID);
  source.artist = text(object, "artist");
  const auto playing = object.find("playing");
  source.isPlaying = playing != object.end() && playing->is_boolean() && playing->get<bool>();
  source.duration = bounded(object, "duration", kLongestSeconds);
  source.elapsed = bounded(object, "elapsed", kLongestSeconds);
  if (const auto stamp = bounded(object, "stamp", 1e11)) source.stamp = fromUnixSeconds(*stamp);
  source.rate = bounded(object, "rate", 100).value_or(1.0);
  source.commands = commandSet(object);
  const auto skip = bounded(object, "skip", 3600);
  source.skipInterval = skip && *skip > 0 ? *skip : 15.0;
  source.artworkKey = text(object, "artworkKey");
  return source;
}

RecordBatch decodeRecords(const std::vector<std::string>& lines, const AppNameLookup& appName) {
  RecordBatch batch;
  std::optional<nlohmann::json> latest;
  for (const auto& line : lines) {
    nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) continue;
    if (!object.empty()) {
      const auto key = text(object, "artworkKey");
      const auto artwork = text(object, "artwork");
      if (key && artwork) {
        batch.artworks.push_back({*artwork, *key});
        continue;
      }
    }
    latest = std::move(object);
  }
  if (!latest) return batch;
  const auto players = latest->find("players");
  if (!latest->empty() && players != latest->end() && isArrayOfObjects(*players)) {
    RecordBatch::PlayerList list;
    for (const auto& element : *players) {
      if (auto source = playerSource(element, appName)) list.players.push_back(std::move(*source));
    }
    list.current = text(*latest, "current");
    batch.latest = std::move(list);
  }
  return batch;
}

std::string formatSeconds(double seconds) {
  // fmt formats with the C locale whatever the process's locale is.
  return fmt::format("{:.2f}", seconds);
}

std::string bridgeCommandLine(const NowPlayingSource::Origin& origin, std::int64_t number) {
  if (const auto* player = std::get_if<NowPlayingSource::Player>(&origin))
    return fmt::format("cmd {} {}", player->key, number);
  return fmt::format("cmd {}", number);
}

std::string bridgeSeekLine(const NowPlayingSource::Origin& origin, double seconds) {
  if (const auto* player = std::get_if<NowPlayingSource::Player>(&origin))
    return fmt::format("seek {} {}", player->key, formatSeconds(seconds));
  return "seek " + formatSeconds(seconds);
}

}  // namespace quorvale
