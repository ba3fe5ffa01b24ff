#include "QuorvaleKit/media/LyricsLibrary.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace quorvale::QuorvaleLyrics {

Library::Library(MainLoop& loop, Session session)
    : Library(loop, [session = std::move(session)](const Track& track) { return LRCLIB::fetch(track, session); }) {}

Library::Library(MainLoop& loop, Fetch fetch) : loop_(loop), fetch_(std::move(fetch)) {}

Library::~Library() {
  for (auto& fetcher : fetchers_) fetcher.thread.join();
}

Library& Library::shared() {
  // Kept for the life of the process: leaving must not wait for a fetch of up to 20 s.
  static auto* loop = new QtMainLoop;
  static auto* library = new Library(*loop);
  return *library;
}

void Library::lyrics(const Track& track, std::function<void(const Result&)> done) {
  const std::string key = track.cacheKey();
  if (const auto it = cache_.find(key); it != cache_.end()) {
    done(it->second);
    return;
  }
  if (const auto it = inFlight_.find(key); it != inFlight_.end()) {
    it->second.push_back(std::move(done));
    return;
  }
  inFlight_[key].push_back(std::move(done));
  // Finished threads are joined as new ones start, so their number stays that of fetches under way.
  std::erase_if(fetchers_, [](Fetcher& f) {
    if (!f.done->load()) return false;
    f.thread.join();
    return true;
  });
  auto finished = guard_.guarded([this, key](const Result& result) {
    auto waiting = std::move(inFlight_[key]);
    if (result) store(key, *result);
    inFlight_.erase(key);
    for (auto& callback : waiting) callback(result);
  });
  auto over = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, track, over, finished = std::move(finished)]() mutable {
    // A background fetch runs at a low priority, like utility work (this thread only).
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    Result result = fetch_(track);
    loop_.post([finished = std::move(finished), result = std::move(result)]() mutable { finished(result); });
    over->store(true);
  });
  fetchers_.push_back({std::move(thread), std::move(over)});
}

std::optional<Content> Library::cached(const Track& track) const {
  const auto it = cache_.find(track.cacheKey());
  if (it == cache_.end()) return std::nullopt;
  return it->second;
}

void Library::clear() {
  cache_.clear();
  order_.clear();
}

void Library::store(const std::string& key, const Content& content) {
  if (!cache_.contains(key)) order_.push_back(key);
  cache_[key] = content;
  while (order_.size() > capacity) {
    cache_.erase(order_.front());
    order_.erase(order_.begin());
  }
}

}  // namespace quorvale::QuorvaleLyrics
