#include "QuorvaleKit/aiusage/AIUsageReader.h"

#include <system_error>

#include "QuorvaleKit/devtools/DevTool.h"

namespace quorvale {

namespace {

bool present(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

bool isAIToolInstalled(AIUsageTool tool, const std::filesystem::path& home,
                       const std::optional<std::string>& codexExecutable) {
  switch (tool) {
    case AIUsageTool::claude:
      return present(home / ".claude") || present(home / ".claude.json");
    case AIUsageTool::codex:
      return codexExecutable.has_value() || present(home / ".codex" / "sessions");
    case AIUsageTool::gemini:
      return present(home / ".gemini" / "tmp");
    case AIUsageTool::opencode:
      return present(home / ".local" / "share" / "opencode" / "opencode.db");
    case AIUsageTool::copilot:
      return present(home / ".copilot" / "session-store.db");
    case AIUsageTool::droid:
      return present(home / ".factory" / "sessions");
  }
  return false;
}

AIUsageReader::AIUsageReader(std::filesystem::path home)
    : home_(std::move(home)), queue_("app.kelpmarrows.ai-usage.limits") {}

std::optional<std::string> AIUsageReader::codexExecutable() { return DevTool::find("codex", DevTool::searchPath()); }

AIUsageLimitsReader::Limits AIUsageReader::readLimits(const std::vector<AIUsageTool>& tools,
                                                      const std::optional<std::string>&) {
  Limits limits;
  std::optional<std::optional<std::string>> codex;
  for (const auto tool : tools) {
    if (tool == AIUsageTool::codex && !codex) codex = codexExecutable();
    if (isAIToolInstalled(tool, home_, codex.value_or(std::nullopt))) limits.installed.insert(tool);
  }
  if (limits.installed.contains(AIUsageTool::claude)) {
    AIUsageReport claude;
    claude.tool = AIUsageTool::claude;
    limits.claude = claude;
  }
  return limits;
}

}  // namespace quorvale
