#pragma once
// Counts OpenCode's and Copilot's tokens from their SQLite databases, opened read-only for each count.

#include <map>
#include <optional>

#include "QuorvaleKit/aiusage/AIUsageJSONLine.h"
#include "QuorvaleKit/aiusage/AIUsageTokenCounter.h"

namespace quorvale {

// Base of the two: the database file, its folder watched, the file and its write-ahead log accepted.
class AIUsageDatabaseCounter : public AIUsageTokenCounter {
 public:
  AIUsageDatabaseCounter(AIUsageTool tool, std::filesystem::path database);
  AIUsageTool tool() const override { return tool_; }
  std::vector<std::string> watchedFolders() const override { return {database_.parent_path().string()}; }
  double latency() const override { return 4.0; }
  bool accepts(std::string_view path) const override;

 protected:
  AIUsageTool tool_;
  std::filesystem::path database_;
};

class AIUsageOpenCodeCounter final : public AIUsageDatabaseCounter {
 public:
  explicit AIUsageOpenCodeCounter(std::filesystem::path database)
      : AIUsageDatabaseCounter(AIUsageTool::opencode, std::move(database)) {}
  AIUsageTokenUse count(const ChangedPaths& changed, TimePoint now) override;
  Worker& queue() override { return queue_; }
  void reset() override;

 private:
  AIUsageReplies replies_;
  std::optional<std::int64_t> lastAsked_;  // milliseconds since 1970
  // Last: joined before anything a count uses goes.
  Worker queue_{aiUsageQueueLabel(AIUsageTool::opencode)};
};

class AIUsageCopilotCounter final : public AIUsageDatabaseCounter {
 public:
  explicit AIUsageCopilotCounter(std::filesystem::path database)
      : AIUsageDatabaseCounter(AIUsageTool::copilot, std::move(database)) {}
  AIUsageTokenUse count(const ChangedPaths& changed, TimePoint now) override;
  Worker& queue() override { return queue_; }
  void reset() override;

 private:
  std::map<std::int64_t, std::int64_t> minutes_;
  std::int64_t lastRow_ = 0;
  // Last: joined before anything a count uses goes.
  Worker queue_{aiUsageQueueLabel(AIUsageTool::copilot)};
};

}  // namespace quorvale
