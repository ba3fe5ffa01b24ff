#include "QuorvaleKit/aiusage/AIUsageReader.h"

#include <cmath>
#include <cstdlib>
#include <system_error>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/system/DevTool.h"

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
      return AIUsageClaudeConfig::isClaudeInstalled(home);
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

AIUsageReader::AIUsageReader(std::filesystem::path home, std::filesystem::path dataHome)
    : home_(std::move(home)), dataHome_(std::move(dataHome)) {}

std::optional<std::string> AIUsageReader::codexExecutable() {
  return AIUsageCodex::codexExecutable(home_, std::getenv("PATH"));
}

std::optional<AIUsageReport> AIUsageReader::readCodexRateLimits(const std::string& executable,
                                                                const std::string& clientName,
                                                                const std::string& clientTitle) {
  return AIUsageCodex::readCodexRateLimits(executable, clientName, clientTitle, home_);
}

void AIUsageReader::reset() {
  forgetClaude();
  codexLog_ = {};
}

void AIUsageReader::forgetStamps() {
  configStamp_.reset();
  bridgeStamp_.reset();
}

void AIUsageReader::forgetClaude() {
  config_.reset();
  configStamp_.reset();
  bridge_.reset();
  bridgeStamp_.reset();
}

AIUsageLimitsReader::Limits AIUsageReader::readLimits(const std::vector<AIUsageTool>& tools,
                                                      const std::optional<std::string>& codexHint) {
  Limits limits;
  std::optional<std::optional<std::string>> codex;
  for (const auto tool : tools) {
    if (tool == AIUsageTool::codex && !codex) codex = codexExecutable();
    if (isAIToolInstalled(tool, home_, codex.value_or(std::nullopt))) limits.installed.insert(tool);
  }
  if (limits.installed.contains(AIUsageTool::codex)) {
    codexLog_.scan(home_ / ".codex" / "sessions", codexHint);
    limits.codex = codexLog_.report;
    if (codexLog_.path) limits.codexLastActive = AIUsageStatusLine::readFileStamp(*codexLog_.path);
  } else {
    codexLog_ = {};
  }
  if (!limits.installed.contains(AIUsageTool::claude)) {
    forgetClaude();
    return limits;
  }
  const auto stamp = AIUsageStatusLine::readFileStamp(home_ / ".claude.json");
  if (!(stamp == configStamp_ && config_)) {
    if (auto config = AIUsageClaudeConfig::readClaudeConfig(home_)) {
      config_ = std::move(config);
    } else if (!stamp) {
      config_.reset();  // gone; a file being rewritten keeps the last good reading
    }
    configStamp_ = stamp;
  }
  const auto where = AIUsageStatusLine::locations(home_, dataHome_);
  limits.statusLine = AIUsageStatusLine::readStatusLineState(where);
  if (limits.statusLine.connected) {
    const auto limitsStamp = AIUsageStatusLine::readFileStamp(where.limitsFile);
    if (limitsStamp != bridgeStamp_) {
      bridgeStamp_ = limitsStamp;
      bridge_.reset();
      if (limitsStamp)
        if (const auto bytes = readWholeFile(where.limitsFile, 16u << 20))
          if (const auto json = parseJson({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
              json && json->is_object())
            bridge_ = AIUsageStatusLine::parseLimitsReport(*json, *limitsStamp);
    }
  } else {
    bridge_.reset();
    bridgeStamp_.reset();
  }
  std::optional<AIUsageReport> chosen = bridge_;
  if (config_ && config_->cache &&
      (!chosen || config_->cache->asOf.value_or(-INFINITY) > chosen->asOf.value_or(-INFINITY)))
    chosen = config_->cache;
  AIUsageReport claude;
  if (chosen) {
    claude = *chosen;
  } else {
    claude.tool = AIUsageTool::claude;
  }
  claude.plan = config_ ? config_->plan : std::nullopt;
  limits.claude = claude;
  return limits;
}

}  // namespace quorvale
