#include "QuorvaleKit/aiusage/AIUsageGeminiCounter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cmath>
#include <system_error>

#include "QuorvaleKit/aiusage/AIUsageLineLog.h"
#include "QuorvaleKit/foundation/FileIO.h"

namespace quorvale {

namespace {

bool isChatLog(std::string_view path) {
  return path.find("/chats/") != std::string_view::npos && (path.ends_with(".jsonl") || path.ends_with(".json"));
}

}  // namespace

AIUsageGeminiCounter::AIUsageGeminiCounter(const std::filesystem::path& root) : root_(root) {
  std::error_code error;
  const auto resolved = std::filesystem::canonical(root, error);
  if (!error) root_ = resolved;
}

bool AIUsageGeminiCounter::accepts(std::string_view path) const { return isChatLog(path); }

void AIUsageGeminiCounter::reset() {
  marks_.clear();
  replies_ = {};
  hasCounted_ = false;
}

AIUsageTokenUse AIUsageGeminiCounter::count(const ChangedPaths& changed, TimePoint now) {
  pace_ = AIUsagePace::start(kShare);
  const double cutoff = AIUsageTokenUse::countingStart(now);
  if (changed && hasCounted_) {
    for (const auto& path : *changed)
      if (isChatLog(path)) readFile(path, cutoff);
  } else {
    std::set<std::string> seen;
    std::error_code error;
    std::filesystem::recursive_directory_iterator entries(root_, error);
    if (!error) {
      for (auto entry = entries; entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (error) break;
        pace_->throttle();
        if (entry->path().filename().string().starts_with('.')) {
          if (entry->is_directory(error)) entry.disable_recursion_pending();
          continue;
        }
        const auto path = entry->path().string();
        if (isChatLog(path)) {
          seen.insert(path);
          readFile(path, cutoff);
        }
      }
    }
    std::erase_if(marks_, [&](const auto& mark) { return !seen.contains(mark.first); });
  }
  hasCounted_ = true;
  auto totals = replies_.minutes(static_cast<std::int64_t>(std::trunc(cutoff / 60)));
  pace_.reset();
  return finishCount(totals, now);
}

void AIUsageGeminiCounter::readFile(const std::string& path, double since) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
            STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_BTIME, &info) != 0)
    return;
  if (!(info.stx_mask & STATX_TYPE) || !S_ISREG(info.stx_mode) || !(info.stx_mask & STATX_MTIME)) return;
  const std::int64_t modified =
      static_cast<std::int64_t>(info.stx_mtime.tv_sec) * 1'000'000'000 + info.stx_mtime.tv_nsec;
  if (static_cast<double>(modified) / 1e9 < since) return;
  Identity created{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino, std::nullopt};
  if (info.stx_mask & STATX_BTIME)
    created.born = static_cast<double>(info.stx_btime.tv_sec) + info.stx_btime.tv_nsec / 1e9;
  Mark mark;
  mark.created = created;
  if (const auto known = marks_.find(path); known != marks_.end()) mark = known->second;
  if (mark.modified == modified && mark.size == info.stx_size) return;

  if (path.ends_with(".jsonl")) {
    std::uint64_t start = mark.offset;
    if (mark.created != created || info.stx_size < mark.offset) {
      start = 0;
      mark.created = created;
      mark.skipping = false;
    }
    mark.offset = start;
    if (const int fd = AIUsageLineLog::open(path); fd >= 0) {
      const auto buffer = std::make_unique<char[]>(AIUsageLineLog::kChunk);
      mark.offset = AIUsageLineLog::readLines(
          fd, start, buffer.get(), pace_ ? &*pace_ : nullptr,
          [&](std::string_view line, std::uint64_t) {
            if (line.find(R"("tokens")") != std::string_view::npos) readLine(line, since);
          },
          &mark.skipping);
      AIUsageLineLog::close(fd);
    }
  } else if (const auto bytes = readWholeFile(path, kLargestWholeLog, LinkPolicy::follow)) {
    AIUsageJSONLine cursor(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (cursor.beginObject()) {
      while (true) {
        const auto key = cursor.readKey();
        if (!key) break;
        if (cursor.equals(*key, "messages")) {
          if (!readMessages(cursor, since)) break;
        } else if (!cursor.skipValue()) {
          break;
        }
        if (!cursor.nextMember()) break;
      }
    }
  }
  mark.size = info.stx_size;
  mark.modified = modified;
  marks_[path] = mark;
}

void AIUsageGeminiCounter::readLine(std::string_view line, double since) {
  AIUsageJSONLine cursor(line);
  if (!cursor.beginObject()) return;
  Message own;
  while (true) {
    const auto key = cursor.readKey();
    if (!key) return;
    if (cursor.equals(*key, "$set")) {
      if (cursor.beginObject()) {
        while (true) {
          const auto inner = cursor.readKey();
          if (!inner) return;
          if (cursor.equals(*inner, "messages")) {
            readMessages(cursor, since);
          } else if (!cursor.skipValue()) {
            return;
          }
          if (!cursor.nextMember()) break;
        }
      }
    } else if (!readMessageMember(cursor, *key, own)) {
      return;
    }
    if (!cursor.nextMember()) break;
  }
  recordMessage(cursor, own, since);
}

bool AIUsageGeminiCounter::readMessages(AIUsageJSONLine& cursor, double since) {
  if (!cursor.beginArray()) return true;
  while (true) {
    cursor.skipWhitespace();
    if (!cursor.atEnd() && cursor.bytes[cursor.position] == '{') {
      if (cursor.beginObject()) {
        Message message;
        while (true) {
          const auto key = cursor.readKey();
          if (!key || !readMessageMember(cursor, *key, message)) return false;
          if (!cursor.nextMember()) break;
        }
        recordMessage(cursor, message, since);
      }
    } else if (!cursor.skipValue()) {
      return false;
    }
    if (!cursor.nextMember()) return true;
  }
}

bool AIUsageGeminiCounter::readMessageMember(AIUsageJSONLine& cursor, AIUsageByteRange key, Message& message) {
  if (cursor.equals(key, "id")) {
    message.id = cursor.readString();
  } else if (cursor.equals(key, "type")) {
    cursor.skipWhitespace();
    if (!cursor.atEnd() && cursor.bytes[cursor.position] == '"') {
      const auto value = cursor.scanString();
      if (value) message.isGemini = cursor.equals(*value, "gemini");
      return value.has_value();
    }
    return cursor.skipValue();
  } else if (cursor.equals(key, "tokens")) {
    message.tokens = readTokens(cursor);
  } else if (cursor.equals(key, "timestamp")) {
    cursor.skipWhitespace();
    if (!cursor.atEnd() && cursor.bytes[cursor.position] == '"') {
      const auto value = cursor.scanString();
      if (!value) return false;
      message.timestamp = AIUsageJSONLine::parseTimestamp(cursor.text(*value));
      return true;
    }
    return cursor.skipValue();
  } else {
    return cursor.skipValue();
  }
  return true;
}

std::optional<std::int64_t> AIUsageGeminiCounter::readTokens(AIUsageJSONLine& cursor) {
  if (!cursor.beginObject()) return std::nullopt;
  std::int64_t sum = 0, total = 0;
  while (true) {
    const auto key = cursor.readKey();
    if (!key) return std::nullopt;
    if (cursor.equals(*key, "input") || cursor.equals(*key, "output") || cursor.equals(*key, "thoughts") ||
        cursor.equals(*key, "tool")) {
      sum = addTokens(sum, cursor.readCount());
    } else if (cursor.equals(*key, "total")) {
      total = cursor.readCount();
    } else if (!cursor.skipValue()) {
      return std::nullopt;
    }
    if (!cursor.nextMember()) break;
  }
  return total > 0 ? total : sum;
}

void AIUsageGeminiCounter::recordMessage(const AIUsageJSONLine& cursor, const Message& message, double since) {
  if (!message.isGemini || !message.id || !message.timestamp || !message.tokens) return;
  if (*message.tokens <= 0 || *message.timestamp < since) return;
  replies_.record(cursor.text(*message.id), static_cast<std::int64_t>(std::trunc(*message.timestamp / 60)),
                  *message.tokens);
}

}  // namespace quorvale
