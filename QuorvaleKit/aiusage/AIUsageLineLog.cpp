#include "QuorvaleKit/aiusage/AIUsageLineLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "QuorvaleKit/foundation/FileIO.h"

namespace quorvale::AIUsageLineLog {

int open(const std::string& path) {
  auto file = openRegularFile(path, LinkPolicy::follow);
  if (!file) return -1;
  const int fd = file->release();
  posix_fadvise(fd, 0, 0, POSIX_FADV_NOREUSE);
  return fd;
}

void close(int fd) {
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

std::int64_t readAt(int fd, char* into, std::int64_t length, std::uint64_t offset) {
  while (true) {
    const ssize_t got = ::pread(fd, into, static_cast<std::size_t>(length), static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) return 0;
  }
}

std::uint64_t readLines(int fd, std::uint64_t offset, char* buffer, const AIUsagePace* pace,
                        const std::function<void(std::string_view line, std::uint64_t end)>& line, bool* skippingFrom) {
  std::string carried;
  bool skipping = skippingFrom && *skippingFrom;
  std::uint64_t at = offset;
  std::uint64_t done = offset;
  while (true) {
    const std::int64_t got = readAt(fd, buffer, kChunk, at);
    if (got <= 0) break;
    std::int64_t begin = 0;
    while (begin < got) {
      const void* found = std::memchr(buffer + begin, '\n', static_cast<std::size_t>(got - begin));
      if (found == nullptr) break;
      const std::int64_t newline = static_cast<const char*>(found) - buffer;
      done = at + static_cast<std::uint64_t>(newline + 1);
      if (skipping) {
        skipping = false;
      } else if (carried.empty()) {
        line({buffer + begin, static_cast<std::size_t>(newline - begin)}, done);
      } else {
        carried.append(buffer + begin, static_cast<std::size_t>(newline - begin));
        line(carried, done);
      }
      carried.clear();
      begin = newline + 1;
    }
    if (!skipping && begin < got) {
      carried.append(buffer + begin, static_cast<std::size_t>(got - begin));
      if (static_cast<std::int64_t>(carried.size()) > kLongestLine) {
        carried.clear();
        carried.shrink_to_fit();
        skipping = true;
      }
    }
    if (pace) pace->throttle();
    at += static_cast<std::uint64_t>(got);
  }
  if (skippingFrom) {
    *skippingFrom = skipping;
    if (skipping) done = at;
  }
  return done;
}

}  // namespace quorvale::AIUsageLineLog
