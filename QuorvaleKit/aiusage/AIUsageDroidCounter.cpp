#include "QuorvaleKit/aiusage/AIUsageDroidCounter.h"

#include <sys/stat.h>

#include <cmath>
#include <system_error>

#include "QuorvaleKit/aiusage/AIUsageJSONLine.h"
#include "QuorvaleKit/foundation/FileIO.h"

namespace quorvale {

namespace {

constexpr std::size_t kLargestDroidSettings = 64u << 20;

bool isSettings(std::string_view path) {
  constexpr std::string_view tail = ".settings.json";
  return path.size() >= tail.size() && path.substr(path.size() - tail.size()) == tail;
}

// Skips whitespace and answers whether a comma follows (consumed).
bool comma(AIUsageJSONLine& cursor) {
  cursor.skipWhitespace();
  if (cursor.atEnd() || cursor.bytes[cursor.position] != ',') return false;
  ++cursor.position;
  return true;
}

std::optional<AIUsageByteRange> key(AIUsageJSONLine& cursor) { return cursor.readKey(); }

}  // namespace

std::optional<std::int64_t> readDroidTokenTotal(std::string_view bytes) {
  AIUsageJSONLine cursor(bytes);
  cursor.skipWhitespace();
  if (cursor.atEnd() || cursor.bytes[cursor.position] != '{') return std::nullopt;
  ++cursor.position;
  cursor.skipWhitespace();
  if (!cursor.atEnd() && cursor.bytes[cursor.position] == '}') return std::nullopt;
  while (true) {
    const auto name = key(cursor);
    if (!name) return std::nullopt;
    if (!cursor.equals(*name, "tokenUsage")) {
      if (!cursor.skipValue() || !comma(cursor)) return std::nullopt;
      continue;
    }
    cursor.skipWhitespace();
    if (cursor.atEnd()) return 0;
    if (!cursor.beginObject()) return 0;  // not an object (skipped) or empty
    std::int64_t sum = 0;
    while (true) {
      const auto count = key(cursor);
      if (!count) return std::nullopt;
      if (cursor.equals(*count, "inputTokens") || cursor.equals(*count, "outputTokens") ||
          cursor.equals(*count, "cacheReadTokens") || cursor.equals(*count, "cacheCreationTokens")) {
        sum = addTokens(sum, cursor.readCount());
      } else if (!cursor.skipValue()) {
        return std::nullopt;
      }
      if (!comma(cursor)) return sum;
    }
  }
}

AIUsageDroidCounter::AIUsageDroidCounter(const std::filesystem::path& root) : root_(root) {
  std::error_code error;
  const auto resolved = std::filesystem::canonical(root, error);
  if (!error) root_ = resolved;
}

bool AIUsageDroidCounter::accepts(std::string_view path) const { return isSettings(path); }

void AIUsageDroidCounter::reset() {
  totals_.clear();
  minutes_.clear();
  hasCounted_ = false;
}

AIUsageTokenUse AIUsageDroidCounter::count(const ChangedPaths& changed, TimePoint now) {
  const double start = AIUsageTokenUse::countingStart(now);
  if (!changed || !hasCounted_) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator entries(root_, error);
    if (!error) {
      for (auto entry = entries; entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (error) break;
        if (entry->path().filename().string().starts_with('.')) {
          if (entry->is_directory(error)) entry.disable_recursion_pending();
          continue;
        }
        if (isSettings(entry->path().string())) read(entry->path().string(), start);
      }
    }
  } else {
    for (const auto& path : *changed)
      if (isSettings(path)) read(path, start);
  }
  hasCounted_ = true;
  return finishCount(minutes_, now);
}

void AIUsageDroidCounter::read(const std::string& path, double since) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return;
  const auto bytes = readWholeFile(path, kLargestDroidSettings, LinkPolicy::follow);
  if (!bytes) return;
  const auto total = readDroidTokenTotal({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
  if (!total) return;
  std::int64_t& known = totals_[path];
  const std::int64_t growth = *total >= known ? *total - known : 0;
  known = *total;
  const double modified = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
  if (growth > 0 && modified >= since) {
    auto& minute = minutes_[static_cast<std::int64_t>(std::trunc(modified / 60))];
    minute = addTokens(minute, growth);
  }
}

}  // namespace quorvale
