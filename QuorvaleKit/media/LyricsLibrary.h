#pragma once
// The front door of the lyrics: the contents of the last 64 tracks kept in memory, concurrent asks
// for one track joined into one fetch, each fetch on a background thread. Main thread only.

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/media/LyricsClient.h"

namespace quorvale::QuorvaleLyrics {

class Library {
 public:
  using Result = std::expected<Content, LRCLIB::Failure>;
  using Fetch = std::function<Result(const Track&)>;
  static constexpr std::size_t capacity = 64;

  // Fetches from the lyrics service with `session`.
  Library(MainLoop& loop, Session session = QuorvaleLyricsSession());
  // Fetches with the given function (on a background thread).
  Library(MainLoop& loop, Fetch fetch);
  // Waits for fetches under way; their results are dropped.
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The kit context's library, on its loop; ending the context waits for a fetch in hand, as for the
  // other services.
  static Library& shared();

  // The stored content at once, or the result of the fetch under way or of a new one, on the main loop.
  void lyrics(const Track& track, std::function<void(const Result&)> done);
  std::optional<Content> cached(const Track& track) const;
  void clear();
  std::size_t count() const { return cache_.size(); }
  bool fetching(const Track& track) const { return inFlight_.contains(track.cacheKey()); }

 private:
  void store(const std::string& key, const Content& content);

  MainLoop& loop_;
  Fetch fetch_;
  std::map<std::string, Content> cache_;
  std::vector<std::string> order_;
  std::map<std::string, std::vector<std::function<void(const Result&)>>> inFlight_;
  LifetimeGuard guard_;
  // Last, so a fetch in hand ends before anything it uses goes; made on the first fetch.
  std::unique_ptr<Worker> fetcher_;
};

}  // namespace quorvale::QuorvaleLyrics
