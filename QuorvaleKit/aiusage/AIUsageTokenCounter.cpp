#include "QuorvaleKit/aiusage/AIUsageTokenCounter.h"

#include <cmath>

#include "QuorvaleKit/aiusage/AIUsageClaudeCounter.h"
#include "QuorvaleKit/aiusage/AIUsageDatabaseCounters.h"
#include "QuorvaleKit/aiusage/AIUsageDroidCounter.h"
#include "QuorvaleKit/aiusage/AIUsageGeminiCounter.h"

namespace quorvale {

std::string aiUsageQueueLabel(AIUsageTool tool) { return "kit.ai." + std::string(AIUsageTools::rawValue(tool)); }

AIUsageTokenUse finishCount(std::map<std::int64_t, std::int64_t>& minutes, TimePoint now) {
  const CivilCalendar calendar = usageCalendar();
  const double start = AIUsageTokenUse::countingStart(now, calendar);
  const auto cutoffMinute = static_cast<std::int64_t>(std::trunc(start / 60));
  minutes.erase(minutes.begin(), minutes.lower_bound(cutoffMinute));
  return AIUsageTokenUse::fromMinutes(minutes, AIUsageTokenUse::weekStartFor(now, calendar), calendar);
}

std::shared_ptr<AIUsageTokenCounter> makeTokenCounter(AIUsageTool tool, const std::filesystem::path& home) {
  switch (tool) {
    case AIUsageTool::claude:
      return std::make_shared<AIUsageClaudeCounter>(home / ".claude" / "projects");
    case AIUsageTool::codex:
      return nullptr;
    case AIUsageTool::gemini:
      return std::make_shared<AIUsageGeminiCounter>(home / ".gemini" / "tmp");
    case AIUsageTool::opencode:
      return std::make_shared<AIUsageOpenCodeCounter>(home / ".local" / "share" / "opencode" / "opencode.db");
    case AIUsageTool::copilot:
      return std::make_shared<AIUsageCopilotCounter>(home / ".copilot" / "session-store.db");
    case AIUsageTool::droid:
      return std::make_shared<AIUsageDroidCounter>(home / ".factory" / "sessions");
  }
  return nullptr;
}

}  // namespace quorvale
