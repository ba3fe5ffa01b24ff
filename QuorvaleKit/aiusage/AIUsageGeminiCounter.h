#pragma once
// Counts the Gemini command-line tool's tokens from its chat logs (JSON Lines and whole JSON files under
// "chats" folders): each log read on from where it stopped, each reply kept once in the reply ledger.

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaleKit/aiusage/AIUsageJSONLine.h"
#include "QuorvaleKit/aiusage/AIUsageTokenCounter.h"

namespace quorvale {

class AIUsageGeminiCounter final : public AIUsageTokenCounter {
 public:
  static constexpr double kShare = 0.15;
  // A whole-file chat log larger than this is not read into memory.
  static constexpr std::size_t kLargestWholeLog = 256u << 20;

  explicit AIUsageGeminiCounter(const std::filesystem::path& root);

  AIUsageTool tool() const override { return AIUsageTool::gemini; }
  Worker& queue() override { return queue_; }
  std::vector<std::string> watchedFolders() const override { return {root_.string()}; }
  double latency() const override { return 4.0; }
  bool accepts(std::string_view path) const override;
  AIUsageTokenUse count(const ChangedPaths& changed, TimePoint now) override;
  void reset() override;

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<double> born;
    bool operator==(const Identity&) const = default;
  };
  struct Mark {
    std::uint64_t offset = 0;
    bool skipping = false;  // the offset lies inside a line too long to read
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;  // nanoseconds since 1970
    Identity created;
  };
  struct Message {
    bool isGemini = false;
    std::optional<AIUsageByteRange> id;
    std::optional<double> timestamp;
    std::optional<std::int64_t> tokens;
  };

  void readFile(const std::string& path, double since);
  void readLine(std::string_view line, double since);
  // False when a malformed member ended the array.
  bool readMessages(AIUsageJSONLine& cursor, double since);
  // False when the member could not be read.
  bool readMessageMember(AIUsageJSONLine& cursor, AIUsageByteRange key, Message& message);
  static std::optional<std::int64_t> readTokens(AIUsageJSONLine& cursor);
  void recordMessage(const AIUsageJSONLine& cursor, const Message& message, double since);

  std::filesystem::path root_;
  std::map<std::string, Mark> marks_;
  AIUsageReplies replies_;
  bool hasCounted_ = false;
  std::optional<AIUsagePace> pace_;
  // Last: joined before anything a count uses goes.
  Worker queue_{aiUsageQueueLabel(AIUsageTool::gemini)};
};

}  // namespace quorvale
