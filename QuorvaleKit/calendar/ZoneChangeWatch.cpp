#include "QuorvaleKit/calendar/ZoneChangeWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <ctime>

namespace quorvale {

ZoneChangeWatch::ZoneChangeWatch(std::filesystem::path localtime, std::function<void()> changed)
    : name_(localtime.filename().string()), changed_(std::move(changed)) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  const auto folder = localtime.has_parent_path() ? localtime.parent_path() : std::filesystem::path(".");
  wd_ = inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ATTRIB);
  if (wd_ < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readable(); });
}

ZoneChangeWatch::~ZoneChangeWatch() {
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void ZoneChangeWatch::readable() {
  alignas(inotify_event) char buf[4096];
  bool ours = false;
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
      if (event->len && name_ == event->name) ours = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (!ours) return;
  // The C library keeps the zone it read until told to look again.
  tzset();
  if (changed_) changed_();
}

}  // namespace quorvale
