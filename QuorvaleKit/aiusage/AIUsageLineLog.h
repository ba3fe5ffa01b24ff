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

// Opened read-only, close-on-exec, asking the kernel not to keep its pages; -1 on failure.
int open(const std::string& path);
void close(int fd);
// A positional read that retries on interruption; 0 at the end or on failure.
std::int64_t readAt(int fd, char* into, std::int64_t length, std::uint64_t offset);

// Hands every complete line from `offset` on to `line` (without its line feed) and returns the offset just
// past the last line feed read. `buffer` holds kChunk bytes. The pace, when given, throttles after each chunk.
std::uint64_t readLines(int fd, std::uint64_t offset, char* buffer, const AIUsagePace* pace,
                        const std::function<void(std::string_view line, std::uint64_t end)>& line);

}  // namespace quorvale::AIUsageLineLog
