#pragma once
// Counts Claude Code's tokens from its JSON Lines session logs: each log read on from where the last count
// stopped, each assistant message counted once at its highest total, in the minute of its first line.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaleKit/aiusage/AIUsageJSONLine.h"
#include "QuorvaleKit/aiusage/AIUsageLineLog.h"
#include "QuorvaleKit/aiusage/AIUsageTokenCounter.h"

namespace quorvale {

class AIUsageClaudeCounter final : public AIUsageTokenCounter {
 public:
  static constexpr std::int64_t kChunk = AIUsageLineLog::kChunk;
  static constexpr std::int64_t kLongestLine = AIUsageLineLog::kLongestLine;
  static constexpr std::int64_t kPatternWindow = 4096;
  static constexpr std::int64_t kSeekFromSize = 8 << 20;
  static constexpr std::int64_t kSeekSpan = 2 << 20;
  static constexpr double kCreationGrace = 3;
  static constexpr double kShare = 0.15;

  explicit AIUsageClaudeCounter(const std::filesystem::path& folder);

  AIUsageTool tool() const override { return AIUsageTool::claude; }
  Worker& queue() override { return queue_; }
  std::vector<std::string> watchedFolders() const override { return {folder_.string()}; }
  double latency() const override { return 4.0; }
  bool accepts(std::string_view path) const override;
  AIUsageTokenUse count(const ChangedPaths& changed, TimePoint now) override;
  void reset() override;

  // A recognised assistant line: (key, seconds since 1970, tokens).
  struct AssistantLine {
    std::uint64_t key = 0;
    double time = 0;
    std::int64_t tokens = 0;
    bool operator==(const AssistantLine&) const = default;
  };
  static std::optional<AssistantLine> readAssistantLine(std::string_view line);
  // Where a first read of a large log begins: the start of a line near `before` (seconds since 1970), or 0.
  std::uint64_t seekStart(const std::string& path, std::uint64_t size, double before);

 private:
  // Who the file is: a replaced log is a new file even at the same path. Birth time where the file system
  // keeps it; the inode otherwise.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<double> born;  // seconds since 1970
    bool operator==(const Identity&) const = default;
  };
  struct Mark {
    std::uint64_t offset = 0;
    bool skipping = false;  // the offset lies inside a line too long to read
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;  // nanoseconds since 1970
    Identity created;
    std::optional<std::uint64_t> lastKey;
    std::int64_t lastTokens = 0;
    std::int64_t lastMinute = 0;
    bool lastCounted = false;
  };

  void scanAll(double cutoff);
  void scanFile(const std::string& path, double cutoff);
  void apply(Mark& mark, const AssistantLine& line, double floor, double cutoff);
  char* buffer();
  void throttle() const;

  std::filesystem::path folder_;
  std::map<std::string, Mark> marks_;
  std::map<std::int64_t, std::int64_t> minutes_;
  std::unique_ptr<char[]> buffer_;
  bool hasCounted_ = false;
  std::optional<AIUsagePace> pace_;
  // Last: joined before anything a count uses goes.
  Worker queue_{aiUsageQueueLabel(AIUsageTool::claude)};
};

}  // namespace quorvale
