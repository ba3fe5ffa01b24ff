#include "QuorvaleKit/foundation/FileWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvale {

FileWatch::FileWatch(std::filesystem::path file, std::function<void()> handler)
    : file_(std::move(file)), handler_(std::move(handler)) {}

FileWatch::~FileWatch() { stop(); }

std::optional<FileWatch::Stamp> FileWatch::stampOf(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return Stamp{static_cast<std::uint64_t>(info.st_ino), static_cast<std::int64_t>(info.st_size),
               static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

void FileWatch::start() {
  if (fd_ >= 0) return;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  // The folder, not the file: events about the name keep coming when the file is replaced or recreated.
  const auto folder = file_.parent_path().empty() ? std::filesystem::path(".") : file_.parent_path();
  if (inotify_add_watch(fd_, folder.c_str(),
                        IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE |
                            IN_ONLYDIR) < 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  stamp_ = stampOf(file_);
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readable(); });
}

void FileWatch::stop() {
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  stamp_.reset();
}

void FileWatch::readEvents(int fd, const std::function<void(const inotify_event&)>& each) {
  alignas(inotify_event) char buffer[16384];
  while (fd >= 0) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      each(*event);
    }
  }
}

void FileWatch::readable() {
  bool concerned = false;
  const std::string name = file_.filename().string();
  readEvents(fd_, [&](const inotify_event& event) {
    if ((event.mask & IN_Q_OVERFLOW) || (event.len > 0 && name == event.name)) concerned = true;
  });
  // Each batch of events is one look, so a burst of writes costs one stat.
  if (concerned) checkFile();
}

void FileWatch::checkFile() {
  const auto now = stampOf(file_);
  if (now == stamp_) return;
  stamp_ = now;
  if (handler_) handler_();
}

}  // namespace quorvale
