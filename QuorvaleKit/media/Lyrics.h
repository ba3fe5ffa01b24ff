#pragma once
// Lyrics values: timed lines, the content found for a track, the track asked about, and the
// parser of synchronised (LRC) lyrics text. Pure computation, usable from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvale::QuorvaleLyrics {

struct Line {
  double time = 0;  // seconds from the start of the track
  std::string text;
  bool isEmpty() const { return text.empty(); }
  bool operator==(const Line&) const = default;
};

struct Content {
  struct Synced {
    std::vector<Line> lines;
    bool operator==(const Synced&) const = default;
  };
  struct Plain {
    std::string text;
    bool operator==(const Plain&) const = default;
  };
  struct Instrumental {
    bool operator==(const Instrumental&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };
  std::variant<Synced, Plain, Instrumental, None> value = None{};

  static Content synced(std::vector<Line> lines) { return {Synced{std::move(lines)}}; }
  static Content plain(std::string text) { return {Plain{std::move(text)}}; }
  static Content instrumental() { return {Instrumental{}}; }
  static Content none() { return {None{}}; }
  bool isSynced() const { return std::holds_alternative<Synced>(value); }
  std::vector<Line> lines() const;
  bool operator==(const Content&) const = default;
};

// A track, trimmed; an artist is never present but empty and a duration is always above 0.
class Track {
 public:
  Track(std::string_view title, std::optional<std::string_view> artist, std::optional<double> duration);
  const std::string& title() const { return title_; }
  const std::optional<std::string>& artist() const { return artist_; }
  const std::optional<double>& duration() const { return duration_; }
  bool operator==(const Track&) const = default;

  // "title|artist|seconds", lower-cased; absent parts left empty.
  std::string cacheKey() const;
  // The track without decorations (bracketed parts, featured artists, "Artist - Title" titles);
  // none when that changes nothing or leaves no title.
  std::optional<Track> simplified() const;

 private:
  std::string title_;
  std::optional<std::string> artist_;
  std::optional<double> duration_;
};

namespace Parser {
std::vector<Line> parse(std::string_view text);
std::optional<double> tagTime(std::string_view body);
}  // namespace Parser

// The last line whose time is at most `time`; none before the first line, for no lines or a NaN time.
std::optional<std::size_t> currentLineIndex(const std::vector<Line>& lines, double time);

// Whole seconds, halves away from zero; none when the value does not fit.
std::optional<long long> wholeSeconds(double seconds);

}  // namespace quorvale::QuorvaleLyrics
