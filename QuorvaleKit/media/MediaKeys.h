#pragma once
// Posting a media key into the desktop's input, for when no player answers over the bus: the
// desktop's own media-key handling, or a player that listens for keys, takes it from there.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {

enum class MediaKey { playPause };

enum class MediaKeyError { unavailable, noSuchKey, eventFailed };

inline std::string_view message(MediaKeyError error) {
  switch (error) {
    case MediaKeyError::unavailable:
      return "This desktop takes no key presses from other programs.";
    case MediaKeyError::noSuchKey:
      return "The keyboard layout has no play key.";
    case MediaKeyError::eventFailed:
      return "Couldn\u2019t make a key press.";
  }
  return "Couldn\u2019t make a key press.";
}

// One way of posting keys (XTest on X11, none elsewhere, a recording one in tests).
class MediaKeyPosting {
 public:
  virtual ~MediaKeyPosting() = default;
  // A press and a release of the key.
  virtual std::expected<void, MediaKeyError> post(MediaKey key) = 0;
};

// Refuses every key: no way to post key events on this desktop.
class UnavailableMediaKeyPoster final : public MediaKeyPosting {
 public:
  std::expected<void, MediaKeyError> post(MediaKey) override { return std::unexpected(MediaKeyError::unavailable); }
};

// Keeps the keys it was asked to post.
class RecordingMediaKeyPoster final : public MediaKeyPosting {
 public:
  std::expected<void, MediaKeyError> post(MediaKey key) override {
    posted.push_back(key);
    return {};
  }
  std::vector<MediaKey> posted;
};

// XTest on the X display (x11Display empty: $DISPLAY) when it offers it, else the unavailable one.
std::unique_ptr<MediaKeyPosting> makeSessionMediaKeyPoster(const std::string& x11Display = {});

}  // namespace quorvale
