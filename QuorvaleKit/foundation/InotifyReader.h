#pragma once
// One inotify descriptor read from the main loop: folders watched and let go by path, and every event of
// a batch handed over in order as the batch arrives. Main thread only.

#include <QSocketNotifier>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

struct inotify_event;

namespace quorvale {

class InotifyReader {
 public:
  // `each` sees every event of a batch in order, then `done` runs once for the batch; the reader may be
  // closed or destroyed in `done`, never in `each`.
  explicit InotifyReader(std::function<void(const inotify_event&)> each, std::function<void()> done = {});
  ~InotifyReader();
  InotifyReader(const InotifyReader&) = delete;
  InotifyReader& operator=(const InotifyReader&) = delete;

  // True when the descriptor is open, now or already; false when the kernel gives none.
  bool open();
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // The watch's number, or -1 with errno telling why (ENOENT: no such folder). Also while reading a batch.
  int add(const std::filesystem::path& path, std::uint32_t mask);
  void remove(int watch);

  // Every event waiting on a non-blocking inotify descriptor, in order; returns when none is left.
  static void readEvents(int fd, const std::function<void(const inotify_event&)>& each);

 private:
  void readable();

  std::function<void(const inotify_event&)> each_;
  std::function<void()> done_;
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quorvale
