#pragma once
// Counts Droid's tokens by difference: each session settings file holds a running total, and the growth
// since the last read goes to the minute the file was last modified.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaleKit/aiusage/AIUsageTokenCounter.h"

namespace quorvale {

// The sum of the four counts of the top-level "tokenUsage" object; 0 when it is not a non-empty object;
// none when the text is not an object holding "tokenUsage".
std::optional<std::int64_t> readDroidTokenTotal(std::string_view bytes);

class AIUsageDroidCounter final : public AIUsageTokenCounter {
 public:
  explicit AIUsageDroidCounter(const std::filesystem::path& root);

  AIUsageTool tool() const override { return AIUsageTool::droid; }
  Worker& queue() override { return queue_; }
  std::vector<std::string> watchedFolders() const override { return {root_.string()}; }
  double latency() const override { return 4.0; }
  bool accepts(std::string_view path) const override;
  AIUsageTokenUse count(const ChangedPaths& changed, TimePoint now) override;
  void reset() override;

 private:
  void read(const std::string& path, double since);

  std::filesystem::path root_;
  std::map<std::string, std::int64_t> totals_;
  std::map<std::int64_t, std::int64_t> minutes_;
  bool hasCounted_ = false;
  // Last: joined before anything a count uses goes.
  Worker queue_{aiUsageQueueLabel(AIUsageTool::droid)};
};

}  // namespace quorvale
