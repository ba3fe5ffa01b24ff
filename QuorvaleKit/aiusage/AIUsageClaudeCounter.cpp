#include "QuorvaleKit/aiusage/AIUsageClaudeCounter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>

#include "QuorvaleKit/aiusage/AIUsageLineLog.h"

namespace quorvale {

namespace {

constexpr std::string_view kAssistantPattern = R"("role":"assistant")";
constexpr std::string_view kTimestampPattern = R"("timestamp":")";

bool isClaudeLog(std::string_view path) {
  return path.ends_with(".jsonl") && path.find("/tool-results/") == std::string_view::npos;
}

struct FileFacts {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since 1970
  dev_t device = 0;
  ino_t inode = 0;
  std::optional<double> born;
};

std::optional<FileFacts> inspect(const std::string& path) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
            STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_BTIME, &info) != 0)
    return std::nullopt;
  if (!(info.stx_mask & STATX_TYPE) || !S_ISREG(info.stx_mode) || !(info.stx_mask & STATX_MTIME)) return std::nullopt;
  FileFacts facts;
  facts.size = info.stx_size;
  facts.modified = static_cast<std::int64_t>(info.stx_mtime.tv_sec) * 1'000'000'000 + info.stx_mtime.tv_nsec;
  facts.device = makedev(info.stx_dev_major, info.stx_dev_minor);
  facts.inode = info.stx_ino;
  if (info.stx_mask & STATX_BTIME)
    facts.born = static_cast<double>(info.stx_btime.tv_sec) + info.stx_btime.tv_nsec / 1e9;
  return facts;
}

// The sum of the four token counts of a usage object; none when it is not a non-empty object.
std::optional<std::int64_t> sumUsageTokens(AIUsageJSONLine& line) {
  if (!line.beginObject()) return std::nullopt;
  std::int64_t sum = 0;
  while (true) {
    const auto key = line.readKey();
    if (!key) return std::nullopt;
    if (line.equals(*key, "input_tokens") || line.equals(*key, "output_tokens") ||
        line.equals(*key, "cache_read_input_tokens") || line.equals(*key, "cache_creation_input_tokens")) {
      line.skipWhitespace();
      std::int64_t value = 0;
      while (!line.atEnd() && line.bytes[line.position] >= '0' && line.bytes[line.position] <= '9') {
        const int digit = line.bytes[line.position] - '0';
        value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
        ++line.position;
      }
      if (!line.skipValue()) return std::nullopt;
      sum = addTokens(sum, value);
    } else if (!line.skipValue()) {
      return std::nullopt;
    }
    if (!line.nextMember()) return sum;
  }
}

}  // namespace

AIUsageClaudeCounter::AIUsageClaudeCounter(const std::filesystem::path& folder) : folder_(folder) {
  std::error_code error;
  const auto resolved = std::filesystem::canonical(folder, error);
  if (!error) folder_ = resolved;
}

bool AIUsageClaudeCounter::accepts(std::string_view path) const { return isClaudeLog(path); }

void AIUsageClaudeCounter::reset() {
  marks_.clear();
  minutes_.clear();
  hasCounted_ = false;
  buffer_.reset();
}

char* AIUsageClaudeCounter::buffer() {
  if (!buffer_) buffer_ = std::make_unique<char[]>(kChunk);
  return buffer_.get();
}

void AIUsageClaudeCounter::throttle() const {
  if (pace_) pace_->throttle();
}

AIUsageTokenUse AIUsageClaudeCounter::count(const ChangedPaths& changed, TimePoint now) {
  pace_ = AIUsagePace::start(kShare);
  const double cutoff = AIUsageTokenUse::countingStart(now);
  if (!changed || !hasCounted_) {
    scanAll(cutoff);
  } else {
    for (const auto& path : *changed)
      if (isClaudeLog(path)) scanFile(path, cutoff);
  }
  hasCounted_ = true;
  auto use = finishCount(minutes_, now);
  pace_.reset();
  return use;
}

void AIUsageClaudeCounter::scanAll(double cutoff) {
  std::set<std::string> seen;
  std::error_code error;
  std::filesystem::recursive_directory_iterator entries(folder_, error);
  if (!error) {
    for (auto entry = entries; entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
      if (error) break;
      throttle();
      const auto name = entry->path().filename().string();
      if (name.starts_with('.')) {  // hidden files and folders are passed over
        if (entry->is_directory(error)) entry.disable_recursion_pending();
        continue;
      }
      if (entry->path().extension() == ".jsonl") {
        const auto path = entry->path().string();
        seen.insert(path);
        scanFile(path, cutoff);
      } else if (name == "tool-results") {
        entry.disable_recursion_pending();
      }
    }
  }
  std::erase_if(marks_, [&](const auto& mark) { return !seen.contains(mark.first); });
}

void AIUsageClaudeCounter::scanFile(const std::string& path, double cutoff) {
  const auto facts = inspect(path);
  if (!facts) return;
  if (static_cast<double>(facts->modified) / 1e9 < cutoff) return;
  Mark mark;
  const Identity identity{facts->device, facts->inode, facts->born};
  mark.created = identity;
  if (const auto known = marks_.find(path); known != marks_.end()) mark = known->second;
  if (mark.modified == facts->modified && mark.size == facts->size) return;
  if (mark.created != identity || facts->size < mark.offset) {
    mark = Mark{};
    mark.created = identity;
  }
  const double created = identity.born.value_or(-INFINITY);
  if (mark.offset == 0 && facts->size >= static_cast<std::uint64_t>(kSeekFromSize) && created < cutoff)
    mark.offset = seekStart(path, facts->size, cutoff - 3600);

  if (const int fd = AIUsageLineLog::open(path); fd >= 0) {
    const double floor = created - kCreationGrace;
    const AIUsagePace* pace = pace_ ? &*pace_ : nullptr;
    mark.offset = AIUsageLineLog::readLines(
        fd, mark.offset, buffer(), pace,
        [&](std::string_view text, std::uint64_t) {
          if (const auto line = readAssistantLine(text)) apply(mark, *line, floor, cutoff);
        },
        &mark.skipping);
    AIUsageLineLog::close(fd);
  }
  mark.size = facts->size;
  mark.modified = facts->modified;
  marks_[path] = mark;
}

void AIUsageClaudeCounter::apply(Mark& mark, const AssistantLine& line, double floor, double cutoff) {
  if (!mark.lastKey || *mark.lastKey != line.key) {
    mark.lastKey = line.key;
    mark.lastTokens = line.tokens;
    mark.lastMinute = static_cast<std::int64_t>(std::trunc(line.time / 60));
    mark.lastCounted = line.time >= floor && line.time >= cutoff;
    if (mark.lastCounted) minutes_[mark.lastMinute] = addTokens(minutes_[mark.lastMinute], line.tokens);
    return;
  }
  const std::int64_t delta = line.tokens - mark.lastTokens;
  if (delta <= 0) return;
  mark.lastTokens = line.tokens;
  if (mark.lastCounted) minutes_[mark.lastMinute] = addTokens(minutes_[mark.lastMinute], delta);
}

std::uint64_t AIUsageClaudeCounter::seekStart(const std::string& path, std::uint64_t size, double before) {
  const int fd = AIUsageLineLog::open(path);
  if (fd < 0) return 0;
  char* chunk = buffer();
  std::uint64_t lo = 0, hi = size;
  while (hi - lo > static_cast<std::uint64_t>(kSeekSpan)) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    const std::int64_t got = AIUsageLineLog::readAt(fd, chunk, kChunk, mid);
    const std::string_view text(chunk, static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    const auto first = text.find('\n');
    if (got <= 0 || first == std::string_view::npos) {
      hi = mid;
      continue;
    }
    bool decided = false;
    std::size_t lineStart = first + 1;
    while (!decided) {
      const auto lineEnd = text.find('\n', lineStart);
      if (lineEnd == std::string_view::npos) break;  // only complete lines decide
      const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
      if (const auto tag = line.find(kTimestampPattern); tag != std::string_view::npos) {
        const auto valueStart = tag + kTimestampPattern.size();
        const auto valueEnd = line.find('"', valueStart);
        if (valueEnd != std::string_view::npos) {
          if (const auto time = AIUsageJSONLine::parseTimestamp(line.substr(valueStart, valueEnd - valueStart))) {
            if (before > *time)
              lo = mid + lineStart;
            else
              hi = mid;
            decided = true;
          }
        }
      }
      lineStart = lineEnd + 1;
    }
    if (!decided) hi = mid;
  }
  AIUsageLineLog::close(fd);
  return lo;
}

std::optional<AIUsageClaudeCounter::AssistantLine> AIUsageClaudeCounter::readAssistantLine(std::string_view text) {
  if (text.substr(0, static_cast<std::size_t>(kPatternWindow)).find(kAssistantPattern) == std::string_view::npos)
    return std::nullopt;
  AIUsageJSONLine line(text);
  if (!line.beginObject()) return std::nullopt;
  bool typed = false;
  std::optional<double> time;
  std::optional<AIUsageByteRange> requestId, messageId;
  std::optional<std::int64_t> tokens;
  while (true) {
    const auto key = line.readKey();
    if (!key) return std::nullopt;
    if (line.equals(*key, "type")) {
      const auto value = line.readString();
      if (!value || !line.equals(*value, "assistant")) return std::nullopt;
      typed = true;
    } else if (line.equals(*key, "timestamp")) {
      if (const auto value = line.readString()) time = AIUsageJSONLine::parseTimestamp(line.text(*value));
    } else if (line.equals(*key, "requestId")) {
      if (const auto value = line.readString()) requestId = value;
    } else if (line.equals(*key, "message")) {
      if (line.beginObject()) {
        while (true) {
          const auto inner = line.readKey();
          if (!inner) return std::nullopt;
          if (line.equals(*inner, "id")) {
            if (const auto value = line.readString()) messageId = value;
          } else if (line.equals(*inner, "usage")) {
            tokens = sumUsageTokens(line);
            if (!tokens) return std::nullopt;
          } else if (!line.skipValue()) {
            return std::nullopt;
          }
          if (!line.nextMember()) break;
        }
      }
    } else if (!line.skipValue()) {
      return std::nullopt;
    }
    if (typed && time && requestId && messageId && tokens) break;
    if (!line.nextMember()) break;
  }
  if (!typed || !time || !messageId || !tokens) return std::nullopt;
  std::uint64_t key = aiUsageHash(line.text(*messageId));
  if (requestId) key = aiUsageHash(line.text(*requestId), key);
  return AssistantLine{key, *time, *tokens};
}

}  // namespace quorvale
