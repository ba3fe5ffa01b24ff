#include "QuorvaleKit/media/PhotoSlideshow.h"

#include <algorithm>

#include "QuorvaleKit/media/PhotoFolder.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

namespace fs = std::filesystem;

std::string PhotoSlideshow::Folder::name() const { return fs::path(path).filename().string(); }

PhotoSlideshow::PhotoSlideshow(MainLoop& loop, QuorvaleActivity& activity) : loop_(loop), activity_(activity) {}

PhotoSlideshow::~PhotoSlideshow() {
  for (auto& [id, s] : sessions_) {
    if (s.timer) s.timer->cancel();
  }
}

PhotoSlideshow& PhotoSlideshow::shared() {
  return KitContext::required().service<PhotoSlideshow>(
      [](KitContext& kit) { return std::make_unique<PhotoSlideshow>(kit.loop(), kit.activity()); });
}

PhotoSlideshow::Session* PhotoSlideshow::session(const std::string& id) {
  const auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : &it->second;
}

const PhotoSlideshow::Session* PhotoSlideshow::session(const std::string& id) const {
  const auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : &it->second;
}

std::optional<PhotoSlideshow::Frame> PhotoSlideshow::frame(const std::string& id) const {
  const auto it = frames_.find(id);
  if (it == frames_.end()) return std::nullopt;
  return it->second;
}

bool PhotoSlideshow::hasCurrent(const std::string& id) const {
  const auto f = frame(id);
  return f && f->current;
}

void PhotoSlideshow::publish(const std::string& id, const Frame& frame) {
  frames_[id] = frame;
  changed_.notify();
}

void PhotoSlideshow::removeFrame(const std::string& id) {
  if (frames_.erase(id)) changed_.notify();
}

void PhotoSlideshow::registerSession(const std::string& id, const std::optional<Folder>& folder, int minutes,
                                     double pixels) {
  auto [it, created] = sessions_.try_emplace(id);
  Session& s = it->second;
  if (created) s.minutes = minutes;
  s.pixels = std::max(s.pixels, pixels);
  s.minutes = std::max(minutes, 1);
  if (s.folder != folder) setFolder(s, folder, id);
  s.running = true;
  if (demo_) {
    if (!hasCurrent(id)) advanceDemo(id, 1);
  } else if (folder) {
    rescan(id, !hasCurrent(id));
  } else {
    const Frame noFolder{};
    if (frame(id) != noFolder) publish(id, noFolder);
  }
  schedule(id);
}

void PhotoSlideshow::setFolder(Session& s, const std::optional<Folder>& folder, const std::string& id) {
  s.folder = folder;
  s.files.clear();
  s.history.clear();
  s.position = -1;
  s.shownAt.reset();
  // Across sessions: a released session's late results must not match a new one under the same id.
  s.generation = ++generations_;
  if (demo_) return;
  if (!folder)
    publish(id, Frame{});
  else
    removeFrame(id);
}

void PhotoSlideshow::schedule(const std::string& id) {
  Session* s = session(id);
  if (!s) return;
  if (s->timer) s->timer->cancel();
  s->timer.reset();
  s->timerAt.reset();
  if (!s->running || (!s->folder && !demo_)) return;
  const Duration interval = s->minutes * 60.0;
  Duration delay = interval;
  if (s->shownAt) {
    const Duration elapsed = loop_.now() - *s->shownAt;
    delay = elapsed < interval ? interval - elapsed : overdueDelay;
  }
  const Duration tolerance = std::min(0.1 * delay, 5.0);
  s->timerAt = loop_.now() + delay;
  s->timerTolerance = tolerance;
  s->timer = loop_.schedule(*s->timerAt, tolerance, guard_.guarded([this, id] { fire(id); }));
}

void PhotoSlideshow::fire(const std::string& id) {
  Session* s = session(id);
  if (!s || !s->running) return;
  if (activity_.isActive()) {
    if (demo_)
      advanceDemo(id, 1);
    else
      rescan(id, true);
  }
  if ((s = session(id))) s->shownAt = loop_.now();
  schedule(id);
}

void PhotoSlideshow::rescan(const std::string& id, bool advance) {
  Session* s = session(id);
  if (!s || !s->folder) return;
  const Folder folder = *s->folder;
  const auto generation = s->generation;
  queue_.post([this, folder, id, generation, advance,
               done = guard_.guarded(
                   [this](std::string id, std::int64_t generation, bool advance, std::vector<fs::path> files) {
                     Session* s = session(id);
                     if (!s || s->generation != generation || demo_) return;
                     s->files = files;
                     if (files.empty()) {
                       markEmpty(id);
                     } else if (advance || !hasCurrent(id)) {
                       pickNext(id, files, attempts);
                     }
                   })]() mutable {
    fs::path url = folder.path;
    if (folder.bookmark) {
      if (const auto resolved = PhotoFolder::resolve(*folder.bookmark)) url = resolved->folder;
    }
    auto files = PhotoFolder::scan(url);
    loop_.post([done = std::move(done), id, generation, advance, files = std::move(files)]() mutable {
      done(id, generation, advance, std::move(files));
    });
  });
}

void PhotoSlideshow::pickNext(const std::string& id, std::vector<fs::path> files, int attemptsLeft) {
  Session* s = session(id);
  if (!s) return;
  if (attemptsLeft <= 0) {
    if (!hasCurrent(id)) markEmpty(id);
    return;
  }
  const auto shownFrame = frame(id);
  std::optional<fs::path> current;
  if (shownFrame && shownFrame->current) current = shownFrame->current->url;
  std::vector<fs::path> candidates;
  if (files.size() >= 2) {
    for (const auto& f : files)
      if (f != current) candidates.push_back(f);
  } else {
    candidates = files;
  }
  if (candidates.empty()) return;
  std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
  const fs::path chosen = candidates[pick(random_)];
  const double pixels = s->pixels;
  const auto generation = s->generation;
  auto done = guard_.guarded(
      [this](std::string id, std::int64_t generation, int attemptsLeft, fs::path chosen, std::optional<QImage> image) {
        Session* s = session(id);
        if (!s || s->generation != generation || demo_) return;
        if (image) {
          show(id, Photo{++lastID_, chosen, std::move(*image)});
          s = session(id);
          std::vector<fs::path> history(s->history.begin(), s->history.begin() + (s->position + 1));
          history.push_back(chosen);
          if (history.size() > historyLimit) history.erase(history.begin(), history.end() - historyLimit);
          s->history = std::move(history);
          s->position = static_cast<int>(s->history.size()) - 1;
          return;
        }
        std::erase(s->files, chosen);
        if (s->files.empty())
          markEmpty(id);
        else
          pickNext(id, s->files, attemptsLeft - 1);
      });
  queue_.post([this, id, generation, attemptsLeft, chosen, pixels, done = std::move(done)]() mutable {
    auto image = PhotoFolder::thumbnail(chosen, pixels);
    loop_.post([done = std::move(done), id, generation, attemptsLeft, chosen, image = std::move(image)]() mutable {
      done(id, generation, attemptsLeft, chosen, std::move(image));
    });
  });
}

void PhotoSlideshow::show(const std::string& id, Photo photo) {
  Frame next;
  if (const auto old = frame(id)) next.previous = old->current;
  next.current = std::move(photo);
  publish(id, next);
  if (Session* s = session(id)) s->shownAt = loop_.now();
}

void PhotoSlideshow::markEmpty(const std::string& id) {
  const auto old = frame(id);
  if (old && old->isEmpty) return;
  publish(id, Frame{std::nullopt, std::nullopt, true});
}

void PhotoSlideshow::next(const std::string& id) {
  Session* s = session(id);
  if (!s) return;
  if (demo_) {
    advanceDemo(id, 1);
  } else if (s->position + 1 < static_cast<int>(s->history.size())) {
    showHistory(id, s->position + 1);
  } else if (s->files.empty()) {
    return;
  } else {
    pickNext(id, s->files, attempts);
  }
  if ((s = session(id))) s->shownAt = loop_.now();
  schedule(id);
}

void PhotoSlideshow::previous(const std::string& id) {
  Session* s = session(id);
  if (!s) return;
  if (demo_) {
    advanceDemo(id, -1);
  } else if (s->position < 1) {
    return;
  } else {
    showHistory(id, s->position - 1);
  }
  if ((s = session(id))) s->shownAt = loop_.now();
  schedule(id);
}

void PhotoSlideshow::showHistory(const std::string& id, int index) {
  Session* s = session(id);
  if (!s || index < 0 || index >= static_cast<int>(s->history.size())) return;
  const fs::path url = s->history[static_cast<std::size_t>(index)];
  const double pixels = s->pixels;
  const auto generation = s->generation;
  auto done = guard_.guarded(
      [this](std::string id, std::int64_t generation, int index, fs::path url, std::optional<QImage> image) {
        Session* s = session(id);
        if (!s || s->generation != generation || demo_) return;
        if (index >= static_cast<int>(s->history.size()) || s->history[static_cast<std::size_t>(index)] != url) return;
        if (image) {
          s->position = index;
          show(id, Photo{++lastID_, url, std::move(*image)});
          return;
        }
        s->history.erase(s->history.begin() + index);
        s->position = std::min(s->position, static_cast<int>(s->history.size()) - 1);
      });
  queue_.post([this, id, generation, index, url, pixels, done = std::move(done)]() mutable {
    auto image = PhotoFolder::thumbnail(url, pixels);
    loop_.post([done = std::move(done), id, generation, index, url, image = std::move(image)]() mutable {
      done(id, generation, index, url, std::move(image));
    });
  });
}

void PhotoSlideshow::advanceDemo(const std::string& id, int step) {
  Session* s = session(id);
  if (!demo_ || !s) return;
  const auto count = static_cast<std::int64_t>(demo_->size());
  if (s->demoIndex < 0) {
    s->demoIndex = static_cast<int>(demoStart_ % count);
    demoStart_ += 1;
  } else {
    s->demoIndex = static_cast<int>(((s->demoIndex + step) % count + count) % count);
  }
  show(id, Photo{++lastID_, std::nullopt, (*demo_)[static_cast<std::size_t>(s->demoIndex)]});
}

void PhotoSlideshow::pause(const std::string& id) {
  Session* s = session(id);
  if (!s) return;
  s->running = false;
  if (s->timer) s->timer->cancel();
  s->timer.reset();
  s->timerAt.reset();
}

void PhotoSlideshow::release(const std::string& id) {
  const auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  if (it->second.timer) it->second.timer->cancel();
  sessions_.erase(it);
  removeFrame(id);
}

bool PhotoSlideshow::canGoForward(const std::string& id) const {
  const Session* s = session(id);
  if (!s) return false;
  return demo_ ? true : !s->files.empty();
}

bool PhotoSlideshow::canGoBack(const std::string& id) const {
  const Session* s = session(id);
  if (!s || demo_) return false;
  return s->position > 0;
}

std::optional<fs::path> PhotoSlideshow::currentURL(const std::string& id) const {
  const auto f = frame(id);
  if (!f || !f->current) return std::nullopt;
  return f->current->url;
}

void PhotoSlideshow::setDemo(std::optional<std::vector<QImage>> images) {
  if (!images || images->empty())
    demo_.reset();
  else
    demo_ = std::move(images);
  demoStart_ = 0;
  for (auto& [id, s] : sessions_) {
    s.demoIndex = -1;
    if (demo_) {
      advanceDemo(id, 1);
    } else {
      removeFrame(id);
      if (s.folder)
        rescan(id, true);
      else
        publish(id, Frame{});
    }
  }
}

std::optional<TimePoint> PhotoSlideshow::nextAdvance(const std::string& id) const {
  const Session* s = session(id);
  return s ? s->timerAt : std::nullopt;
}

std::optional<Duration> PhotoSlideshow::nextTolerance(const std::string& id) const {
  const Session* s = session(id);
  if (!s || !s->timerAt) return std::nullopt;
  return s->timerTolerance;
}

std::vector<fs::path> PhotoSlideshow::history(const std::string& id) const {
  const Session* s = session(id);
  return s ? s->history : std::vector<fs::path>{};
}

int PhotoSlideshow::position(const std::string& id) const {
  const Session* s = session(id);
  return s ? s->position : -1;
}

int PhotoSlideshow::minutes(const std::string& id) const {
  const Session* s = session(id);
  return s ? s->minutes : 0;
}

double PhotoSlideshow::pixels(const std::string& id) const {
  const Session* s = session(id);
  return s ? s->pixels : 0;
}

}  // namespace quorvale
