#pragma once
// The now-playing record lines a stream process prints (player list, artwork) and the
// command lines the bridge reads.

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/media/NowPlayingSource.h"
#include "QuorvaleKit/system/LineReader.h"

namespace quorvale {

// Finds an application's display name from its id; none when it is not installed.
using AppNameLookup = std::function<std::optional<std::string>(const std::string& appID)>;

// The display name of an installed application from its desktop entry in the XDG data folders.
std::optional<std::string> desktopAppName(const std::string& appID);

// One source from an element of a player list; none when the object has no "key" or no "title".
std::optional<NowPlayingSource> playerSource(const nlohmann::json& object, const AppNameLookup& appName);

// What one batch of lines says, read in order.
struct RecordBatch {
  struct Artwork {
    std::string base64;
    std::string key;
    bool operator==(const Artwork&) const = default;
  };
  struct PlayerList {
    std::vector<NowPlayingSource> players;
    std::optional<std::string> current;
    bool operator==(const PlayerList&) const = default;
  };
  std::vector<Artwork> artworks;  // in line order
  // The last readable record that is no artwork record, when it lists the players; none otherwise.
  std::optional<PlayerList> latest;
};

RecordBatch decodeRecords(const std::vector<std::string>& lines, const AppNameLookup& appName);

// The bridge's command lines, without the line feed.
std::string bridgeCommandLine(const NowPlayingSource::Origin& origin, std::int64_t number);
std::string bridgeSeekLine(const NowPlayingSource::Origin& origin, double seconds);
// Seconds as "%.2f" writes them in the C locale.
std::string formatSeconds(double seconds);

}  // namespace quorvale
