#pragma once
// Folders of pictures played as slideshows, one session per view: listing and decoding on one
// background worker, every field on the main thread, one published frame per session.

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/Activity.h"

namespace quorvale {

class PhotoSlideshow {
 public:
  struct Photo {
    std::int64_t id = 0;
    std::optional<std::filesystem::path> url;  // none for a demo picture
    QImage image;
    bool operator==(const Photo& other) const { return id == other.id; }
  };
  struct Frame {
    std::optional<Photo> current;
    std::optional<Photo> previous;
    bool isEmpty = false;
    bool operator==(const Frame&) const = default;
  };
  struct Folder {
    std::string path;
    std::optional<std::string> bookmark;
    std::string name() const;
    bool operator==(const Folder&) const = default;
  };

  static inline const std::vector<int> minuteChoices{1, 5, 10, 30, 60};
  static constexpr int defaultMinutes = 10;
  static constexpr std::size_t historyLimit = 30;
  static constexpr int attempts = 4;
  static constexpr Duration overdueDelay = 4;

  PhotoSlideshow(MainLoop& loop, QuorvaleActivity& activity);
  ~PhotoSlideshow();
  PhotoSlideshow(const PhotoSlideshow&) = delete;
  PhotoSlideshow& operator=(const PhotoSlideshow&) = delete;

  // The kit context's, on its loop and activity monitor; made on first ask.
  static PhotoSlideshow& shared();

  const std::map<std::string, Frame>& frames() const { return frames_; }
  std::optional<Frame> frame(const std::string& id) const;
  Subscription observe(std::function<void()> observer) { return changed_.add(std::move(observer)); }

  void registerSession(const std::string& id, const std::optional<Folder>& folder, int minutes, double pixels);
  void pause(const std::string& id);
  void release(const std::string& id);
  void next(const std::string& id);
  void previous(const std::string& id);
  bool canGoForward(const std::string& id) const;
  bool canGoBack(const std::string& id) const;
  std::optional<std::filesystem::path> currentURL(const std::string& id) const;
  void setDemo(std::optional<std::vector<QImage>> images);

  // For views and tests: when the session's next advance is due.
  std::optional<TimePoint> nextAdvance(const std::string& id) const;
  std::optional<Duration> nextTolerance(const std::string& id) const;
  std::vector<std::filesystem::path> history(const std::string& id) const;
  int position(const std::string& id) const;
  int minutes(const std::string& id) const;
  double pixels(const std::string& id) const;

 private:
  struct Session {
    std::optional<Folder> folder;
    int minutes = defaultMinutes;
    double pixels = 0;
    bool running = false;
    std::vector<std::filesystem::path> files;
    std::shared_ptr<TimerToken> timer;
    std::optional<TimePoint> timerAt;
    Duration timerTolerance = 0;
    std::optional<TimePoint> shownAt;
    std::vector<std::filesystem::path> history;
    int position = -1;
    std::int64_t generation = 0;
    int demoIndex = -1;
  };

  Session* session(const std::string& id);
  const Session* session(const std::string& id) const;
  void setFolder(Session& s, const std::optional<Folder>& folder, const std::string& id);
  void schedule(const std::string& id);
  void fire(const std::string& id);
  void rescan(const std::string& id, bool advance);
  void pickNext(const std::string& id, std::vector<std::filesystem::path> files, int attemptsLeft);
  void showHistory(const std::string& id, int index);
  void show(const std::string& id, Photo photo);
  void markEmpty(const std::string& id);
  void advanceDemo(const std::string& id, int step);
  void publish(const std::string& id, const Frame& frame);
  void removeFrame(const std::string& id);
  bool hasCurrent(const std::string& id) const;

  MainLoop& loop_;
  QuorvaleActivity& activity_;
  std::map<std::string, Frame> frames_;
  std::map<std::string, Session> sessions_;
  std::int64_t lastID_ = 0;
  std::int64_t generations_ = 0;
  std::optional<std::vector<QImage>> demo_;
  std::int64_t demoStart_ = 0;
  std::mt19937_64 random_{std::random_device{}()};
  ObserverList<> changed_;
  LifetimeGuard guard_;
  // Last, so it is joined before anything its jobs hand back to goes.
  Worker queue_{"kit.photos"};
};

}  // namespace quorvale
