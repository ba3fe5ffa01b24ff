#pragma once
// What the engine asks of every tool's token counter: where to watch, which changed paths matter, and, on
// the counter's own worker, a complete count of the tool's token use. A count never fails.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/aiusage/AIUsageModel.h"
#include "QuorvaleKit/foundation/Worker.h"

namespace quorvale {

class AIUsageTokenCounter {
 public:
  using ChangedPaths = std::optional<std::set<std::string>>;  // none: count everything again

  virtual ~AIUsageTokenCounter() = default;
  virtual AIUsageTool tool() const = 0;
  virtual Worker& queue() = 0;
  // Read on the main thread.
  virtual std::vector<std::string> watchedFolders() const = 0;
  virtual double latency() const = 0;
  // A pure test of the path; main thread.
  virtual bool accepts(std::string_view path) const = 0;
  // On `queue` only.
  virtual AIUsageTokenUse count(const ChangedPaths& changed, TimePoint now) = 0;
  virtual void reset() = 0;
};

// "app.kelpmarrows.ai-usage." and the tool's raw value.
std::string aiUsageQueueLabel(AIUsageTool tool);

// Drops the minutes before the counting start of `now` and builds the use, as every count ends.
AIUsageTokenUse finishCount(std::map<std::int64_t, std::int64_t>& minutes, TimePoint now);

// A new counter for the tool's data under `home`; none for codex. Nothing needs to exist yet.
std::shared_ptr<AIUsageTokenCounter> makeTokenCounter(AIUsageTool tool, const std::filesystem::path& home);

}  // namespace quorvale
