#include "QuorvaleKit/foundation/InotifyReader.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace quorvale {

InotifyReader::InotifyReader(std::function<void(const inotify_event&)> each, std::function<void()> done)
    : each_(std::move(each)), done_(std::move(done)) {}

InotifyReader::~InotifyReader() { close(); }

bool InotifyReader::open() {
  if (fd_ >= 0) return true;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readable(); });
  return true;
}

void InotifyReader::close() {
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int InotifyReader::add(const std::filesystem::path& path, std::uint32_t mask) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  return inotify_add_watch(fd_, path.c_str(), mask);
}

void InotifyReader::remove(int watch) {
  if (fd_ >= 0 && watch >= 0) inotify_rm_watch(fd_, watch);
}

void InotifyReader::readEvents(int fd, const std::function<void(const inotify_event&)>& each) {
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

void InotifyReader::readable() {
  if (each_) readEvents(fd_, each_);
  // Last: the batch's owner may let the reader go here.
  if (done_) done_();
}

}  // namespace quorvale
