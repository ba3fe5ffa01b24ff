#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "QuorvaleKit/aiusage/AIUsageReader.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

TEST(AIUsageReaderTest, InstalledToolsAreFoundByTheirMarkers) {
  test::TempDir home;
  const auto none = std::optional<std::string>{};
  for (const auto tool : AIUsageTools::allCases) EXPECT_FALSE(isAIToolInstalled(tool, home.path(), none));
  std::ofstream(home / ".claude.json") << "{}";
  EXPECT_TRUE(isAIToolInstalled(AIUsageTool::claude, home.path(), none));
  fs::create_directories(home / ".local" / "share" / "opencode");
  EXPECT_FALSE(isAIToolInstalled(AIUsageTool::opencode, home.path(), none));  // the folder alone is not enough
  std::ofstream(home / ".local" / "share" / "opencode" / "opencode.db") << "";
  EXPECT_TRUE(isAIToolInstalled(AIUsageTool::opencode, home.path(), none));
  EXPECT_TRUE(isAIToolInstalled(AIUsageTool::codex, home.path(), std::string("/usr/bin/codex")));
  fs::create_directories(home / ".codex" / "sessions");
  EXPECT_TRUE(isAIToolInstalled(AIUsageTool::codex, home.path(), none));
  fs::create_directories(home / ".gemini" / "tmp");
  fs::create_directories(home / ".factory" / "sessions");
  fs::create_directories(home / ".copilot");
  std::ofstream(home / ".copilot" / "session-store.db") << "";
  for (const auto tool : AIUsageTools::allCases) EXPECT_TRUE(isAIToolInstalled(tool, home.path(), none));
}

TEST(AIUsageReaderTest, AReadLooksOnlyAtTheToolsAskedFor) {
  test::TempDir home;
  fs::create_directories(home / ".claude");
  fs::create_directories(home / ".gemini" / "tmp");
  AIUsageReader reader(home.path(), home / "data");
  EXPECT_EQ(reader.readLimits({}, std::nullopt), AIUsageLimitsReader::Limits{});
  const auto limits = reader.readLimits({AIUsageTool::gemini, AIUsageTool::claude, AIUsageTool::droid}, std::nullopt);
  EXPECT_EQ(limits.installed, (std::set{AIUsageTool::claude, AIUsageTool::gemini}));
  ASSERT_TRUE(limits.claude);
  EXPECT_EQ(limits.claude->tool, AIUsageTool::claude);
  EXPECT_EQ(limits.claude->source, AIUsageReport::Source::none);
  EXPECT_TRUE(limits.claude->limits.empty());
  EXPECT_FALSE(reader.readLimits({AIUsageTool::gemini}, std::nullopt).claude);
}

}  // namespace
}  // namespace quorvale
