#pragma once
// Reading another program's growing JSON Lines log from where the last read stopped: 1 MiB positional
// reads outside the page cache, lines split at line feeds, a partial last line left for next time and a
// line carried beyond 16 MiB skipped whole.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "QuorvaleKit/aiusage/AIUsageJSONLine.h"

namespace quorvale::AIUsageLineLog {

inline constexpr std::int64_t kChunk = 1 << 20;
inline constexpr std::int64_t kLongestLine = 16 << 20;

// Opened read-only, close-on-exec, asking the kernel not to keep its pages; -1 on failure and for
// what is no regular file (a FIFO never blocks the open). Links are followed: these are other
// programs' logs, which we only read.
int open(const std::string& path);
void close(int fd);
// A positional read that retries on interruption; 0 at the end or on failure.
std::int64_t readAt(int fd, char* into, std::int64_t length, std::uint64_t offset);

// Hands every complete line from `offset` on to `line` (without its line feed) and returns the offset just
// past the last line feed read. `buffer` holds kChunk bytes. The pace, when given, throttles after each chunk.
// With `skipping` given, a read that ends inside a line beyond kLongestLine returns the offset past all it
// read and sets *skipping, so the next read (given the same flag) skips the rest of that line instead of
// reading it all again; a read that starts with *skipping set skips up to the first line feed.
std::uint64_t readLines(int fd, std::uint64_t offset, char* buffer, const AIUsagePace* pace,
                        const std::function<void(std::string_view line, std::uint64_t end)>& line,
                        bool* skipping = nullptr);

}  // namespace quorvale::AIUsageLineLog
