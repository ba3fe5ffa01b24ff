#include "QuorvaleKit/media/LyricsLibrary.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "QuorvaleKit/system/KitContext.h"

namespace quorvale::QuorvaleLyrics {

Library::Library(MainLoop& loop, Session session)
    : Library(loop, [session = std::move(session)](const Track& track) { return LRCLIB::fetch(track, session); }) {}

Library::Library(MainLoop& loop, Fetch fetch) : loop_(loop), fetch_(std::move(fetch)) {}

Library::~Library() = default;

Library& Library::shared() {
  return KitContext::required().service<Library>([](KitContext& kit) { return std::make_unique<Library>(kit.loop()); });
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
  auto finished = guard_.posted(loop_, [this, key](const Result& result) {
    auto waiting = std::move(inFlight_[key]);
    if (result) store(key, *result);
    inFlight_.erase(key);
    for (auto& callback : waiting) callback(result);
  });
  if (!fetcher_) {
    fetcher_ = std::make_unique<Worker>("kit.lyrics", WorkerPool::waiting);
    // Fetches run at a low priority, like utility work (the fetcher's thread only).
    fetcher_->post([] { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10); });
  }
  fetcher_->post([fetch = fetch_, track, finished] { finished(fetch(track)); });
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
