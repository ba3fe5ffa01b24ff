#pragma once
// Reading other programs' JSON logs at byte level: a cursor that finds members, strings and nested values
// without allocating or decoding escapes, the timestamp parser those logs need, lenient readers of decoded
// values, a throttle that keeps a long scan to a share of one core, and a ledger that counts each reply once.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

// Token counts come from other programs' files and may be anything: a sum stops at the largest
// count there is instead of overflowing.
inline std::int64_t addTokens(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

// [start, end) into the cursor's bytes.
struct AIUsageByteRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t size() const { return end - start; }
  bool operator==(const AIUsageByteRange&) const = default;
};

struct AIUsageJSONLine {
  const char* bytes = nullptr;
  std::int64_t count = 0;
  std::int64_t position = 0;

  AIUsageJSONLine() = default;
  explicit AIUsageJSONLine(std::string_view text) : bytes(text.data()), count(static_cast<std::int64_t>(text.size())) {}

  bool atEnd() const { return position >= count; }
  std::string_view text(AIUsageByteRange range) const {
    return {bytes + range.start, static_cast<std::size_t>(range.size())};
  }
  // Raw bytes equal, compared by length first.
  bool equals(AIUsageByteRange range, std::string_view name) const;

  void skipWhitespace();
  std::optional<AIUsageByteRange> scanString();
  std::optional<AIUsageByteRange> readKey();
  std::optional<AIUsageByteRange> readString();
  bool skipValue();
  bool beginObject();
  bool beginArray();
  bool nextMember();
  // A run of ASCII digits as a decimal count (0 when none), then the rest of the value skipped.
  // A run of digits as a count, stopping at the largest count there is.
  std::int64_t readCount();

  // Seconds since 1970 of an ISO 8601 timestamp: the plain UTC layout computed directly, anything else
  // through the general internet date-time parser.
  static std::optional<double> parseTimestamp(std::string_view bytes);
  // RFC 3339 date-time with a Z or a numeric offset, with or without fractional seconds.
  static std::optional<double> parseISODate(std::string_view text);
};

// Values of an already decoded document, where a member may be a number or a numeric text.
namespace AIUsageJSONValue {
std::optional<double> number(const nlohmann::json* value);
// Seconds since 1970.
std::optional<double> date(const nlohmann::json* value);
}  // namespace AIUsageJSONValue

struct AIUsagePace {
  double share = 1;
  double wall = 0;  // monotonic seconds at the start
  double cpu = 0;   // this thread's processor seconds at the start

  static AIUsagePace start(double share);
  // Sleeps the calling thread while the scan is ahead of its share; at most 0.5 s at a time.
  void throttle() const;
  // How long throttle would sleep with these readings of the two clocks.
  std::optional<double> pause(double wallNow, double cpuNow) const;

  static double uptimeSeconds();
  static double threadCpuSeconds();
};

struct AIUsageReplies {
  struct Entry {
    std::int64_t minute = 0;
    std::int64_t tokens = 0;
  };
  std::unordered_map<std::uint64_t, Entry> replies;

  // The last recording of an id wins.
  void record(std::string_view id, std::int64_t minute, std::int64_t tokens);
  // Drops entries before the cutoff for good and sums the rest per minute.
  std::map<std::int64_t, std::int64_t> minutes(std::int64_t since);
};

// A 64-bit hash of bytes, stable for the life of the process.
std::uint64_t aiUsageHash(std::string_view bytes, std::uint64_t seed = 0);

}  // namespace quorvale
