#include "QuorvaleKit/system/PipeReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quorvale {

PipeReader::PipeReader(MainLoop& loop, int fd, std::function<void(std::string_view)> bytes, std::function<void()> ended)
    : fd_(fd), bytes_(std::move(bytes)), ended_(std::move(ended)) {
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  watch_ = loop.watchReadable(fd_, [this] { readable(); });
}

PipeReader::~PipeReader() {
  watch_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void PipeReader::readable() {
  char chunk[65536];
  for (std::size_t taken = 0;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) break;
    bytes_(std::string_view(chunk, static_cast<std::size_t>(n)));
    taken += static_cast<std::size_t>(n);
    if (taken >= turnBytes) return;
  }
  watch_.reset();
  ::close(fd_);
  fd_ = -1;
  // Last, from a copy: the owner may let the reader go in it.
  auto ended = std::move(ended_);
  if (ended) ended();
}

}  // namespace quorvale
