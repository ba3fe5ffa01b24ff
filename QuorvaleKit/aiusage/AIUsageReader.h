#pragma once
// The limits reader: which AI tools are installed, and what their own files say of plans and limits.
// The engine runs every read on its own worker, one at a time, and carries the result to the main thread.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaleKit/aiusage/AIUsageClaudeConfig.h"
#include "QuorvaleKit/aiusage/AIUsageCodex.h"
#include "QuorvaleKit/aiusage/AIUsageModel.h"

namespace quorvale {

class AIUsageLimitsReader {
 public:
  struct Limits {
    std::set<AIUsageTool> installed;
    std::optional<AIUsageReport> claude;
    AIUsageStatusLineState statusLine;
    std::optional<AIUsageReport> codex;
    std::optional<TimePoint> codexLastActive;
    bool operator==(const Limits&) const = default;
  };

  virtual ~AIUsageLimitsReader() = default;
  // On the engine's worker, one call at a time.
  virtual Limits readLimits(const std::vector<AIUsageTool>& tools, const std::optional<std::string>& codexHint) = 0;
  virtual void forgetStamps() = 0;
  virtual void reset() = 0;
  // Any thread.
  virtual std::optional<std::string> codexExecutable() = 0;
  // Blocks until the Codex app-server answered or gave up; none without limits.
  virtual std::optional<AIUsageReport> readCodexRateLimits(const std::string& executable, const std::string& clientName,
                                                           const std::string& clientTitle) = 0;
};

// The installed tests on the tools' markers in `home`.
bool isAIToolInstalled(AIUsageTool tool, const std::filesystem::path& home,
                       const std::optional<std::string>& codexExecutable);

// The reader over the user's home and data folders: the installed tools, and Claude's plan and limits
// from its configuration's cached usage and the status-line bridge's limits file, each parsed again only
// when its modification time moved; Codex's limits from its newest session log, followed incrementally.
class AIUsageReader final : public AIUsageLimitsReader {
 public:
  AIUsageReader(std::filesystem::path home, std::filesystem::path dataHome);
  Limits readLimits(const std::vector<AIUsageTool>& tools, const std::optional<std::string>& codexHint) override;
  void forgetStamps() override;
  void forgetClaude();
  void reset() override;
  std::optional<std::string> codexExecutable() override;
  std::optional<AIUsageReport> readCodexRateLimits(const std::string& executable, const std::string& clientName,
                                                   const std::string& clientTitle) override;

 private:
  std::filesystem::path home_;
  std::filesystem::path dataHome_;
  std::optional<TimePoint> configStamp_;
  std::optional<AIUsageClaudeConfig::Result> config_;
  std::optional<TimePoint> bridgeStamp_;
  std::optional<AIUsageReport> bridge_;
  AIUsageCodex::Log codexLog_;
};

}  // namespace quorvale
