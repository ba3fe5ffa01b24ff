#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "QuorvaleKit/aiusage/AIUsageClaudeConfig.h"
#include "QuorvaleKit/aiusage/AIUsageReader.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using namespace AIUsageClaudeConfig;
using namespace AIUsageStatusLine;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::trunc | std::ios::binary) << text;
}

TEST(AIUsageClaudeConfigTest, PlanNames) {
  const struct {
    std::optional<std::string> type, tier, plan;
  } cases[] = {
      {"Claude_Team", "default_claude_max_20x", "Team"},
      {"claude_enterprise", std::nullopt, "Enterprise"},
      {"personal", "default_claude_max_20x", "Max 20\u00d7"},
      {std::nullopt, "default_claude_max_5x", "Max 5\u00d7"},
      {std::nullopt, "claude_max", "Max"},
      {std::nullopt, "default_claude_pro", "Pro"},
      {std::nullopt, "TEAM_tier", "Team"},
      {std::nullopt, "enterprise_x", "Enterprise"},
      {"personal", std::nullopt, std::nullopt},
      {std::nullopt, "free", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(claudePlanName(c.type, c.tier), c.plan) << c.tier.value_or("-");
}

TEST(AIUsageClaudeConfigTest, TheConfigurationGivesThePlanAndTheCachedUsage) {
  const std::string config = R"({"numStartups":3,"projects":{"/a":{"x":"}"}},
    "oauthAccount":{"accountUuid":"u","organizationType":"claude_te\u0061m","userRateLimitTier":"default_claude_max_5x"},
    "cachedUsageUtilization":{"fetchedAtMs":1700000000000,"utilization":{"limits":[
      {"group":"session","percent":42.5,"resets_at":"2023-11-14T23:00:00Z"},
      {"group":"weekly","percent":"12","resets_at":1700600000,"scope":{"model":{"display_name":"Opus"}}},
      {"group":"monthly","percent":5,"scope":{"model":{"display_name":"Sonnet"}}},
      {"group":"session","percent":99,"is_active":false},
      {"group":"session","percent":"lots"}]}}})";
  const auto result = parseClaudeConfig(config);
  // The escaped organization type is compared with its backslash, so the tier decides.
  EXPECT_EQ(result.plan, "Max 5\u00d7");
  ASSERT_TRUE(result.cache);
  EXPECT_EQ(result.cache->source, AIUsageReport::Source::cache);
  EXPECT_EQ(result.cache->asOf, fromUnixSeconds(1'700'000'000));
  ASSERT_EQ(result.cache->limits.size(), 3u);
  EXPECT_EQ(result.cache->limits[0], (AIUsageLimit{42.5, 300, fromUnixSeconds(1'700'002'800), std::nullopt, false}));
  EXPECT_EQ(result.cache->limits[1],
            (AIUsageLimit{12, 10080, fromUnixSeconds(1'700'600'000), "Opus this week", false}));
  EXPECT_EQ(result.cache->limits[2], (AIUsageLimit{5, std::nullopt, std::nullopt, "Sonnet", false}));

  const auto fallback = parseClaudeConfig(
      R"({"cachedUsageUtilization":{"utilization":{"limits":[{"group":"session","percent":1,"is_active":false}],
      "five_hour":{"utilization":30,"resets_at":"2023-11-14T23:00:00Z"},"seven_day":{"utilization":"7"}}}})");
  ASSERT_TRUE(fallback.cache);
  EXPECT_EQ(fallback.cache->asOf, std::nullopt);
  EXPECT_EQ(fallback.cache->limits,
            (std::vector<AIUsageLimit>{{30, 300, fromUnixSeconds(1'700'002'800), std::nullopt, false},
                                       {7, 10080, std::nullopt, std::nullopt, false}}));

  EXPECT_EQ(parseClaudeConfig("[1,2]"), Result{});
  EXPECT_EQ(parseClaudeConfig("{}"), Result{});
  EXPECT_EQ(parseClaudeConfig(R"({"cachedUsageUtilization":"nope","oauthAccount":{"userRateLimitTier":"pro"}})").plan,
            "Pro");
  // Malformed after the account: what was found before stays.
  EXPECT_EQ(parseClaudeConfig(R"({"oauthAccount":{"userRateLimitTier":"max"}, broken)").plan, "Max");
}

TEST(AIUsageClaudeConfigTest, StatusLineCommandAndLimitsFile) {
  EXPECT_EQ(statusLineCommand(R"({"statusLine":{"type":"command","command":"\/home\/me\/x.sh --a \"b\""}})"),
            "/home/me/x.sh --a \"b\"");
  EXPECT_EQ(statusLineCommand(R"({"statusLine":{"command":"a\/b\q"}})"), "a/b\\q");  // not JSON: slashes only
  EXPECT_EQ(statusLineCommand(R"({"statusLine":{"command":7}})"), std::nullopt);
  EXPECT_EQ(statusLineCommand(R"({"statusLine":"x"})"), std::nullopt);
  EXPECT_EQ(statusLineCommand(""), std::nullopt);
  EXPECT_FALSE(commandRunsStatusLineScript(std::nullopt, "/d/s.sh"));
  EXPECT_TRUE(commandRunsStatusLineScript("bash '/d/s.sh'", "/d/s.sh"));
  EXPECT_FALSE(commandRunsStatusLineScript("bash /d/s\\ x.sh", "/d/s x.sh"));

  const auto json = nlohmann::json::parse(R"({"five_hour":{"used_percentage":"55.5","resets_at":1700000000},
    "seven_day":{"resets_at":1},"spend_limit":{"used_percentage":3}})");
  const auto report = parseLimitsReport(json, 123);
  EXPECT_EQ(report.source, AIUsageReport::Source::statusLine);
  EXPECT_EQ(report.asOf, 123);
  EXPECT_EQ(report.limits, (std::vector<AIUsageLimit>{{55.5, 300, fromUnixSeconds(1'700'000'000), std::nullopt, false},
                                                      {3, std::nullopt, std::nullopt, "Spend limit", false}}));
}

TEST(AIUsageClaudeConfigTest, TheBridgeStateFollowsTheSettingsAndTheScript) {
  test::TempDir home;
  const auto where = locations(home.path(), home / "data");
  EXPECT_EQ(where.script, home / "data" / "Quorvale Dock" / "claude-statusline.sh");
  EXPECT_EQ(readStatusLineState(where), AIUsageStatusLineState{});
  write(where.claudeSettings, R"({"statusLine":{"command":"sh \"/other/script.sh\""}})");
  EXPECT_EQ(readStatusLineState(where), AIUsageStatusLineState{});
  nlohmann::json settings = {{"statusLine", {{"type", "command"}, {"command", "'" + where.script.string() + "'"}}}};
  write(where.claudeSettings, settings.dump());
  auto state = readStatusLineState(where);
  EXPECT_TRUE(state.connected);
  EXPECT_TRUE(state.scriptMissing);
  EXPECT_EQ(state.seen, std::nullopt);
  write(where.script, "#!/bin/sh\n");
  ::chmod(where.script.c_str(), 0755);
  write(where.seenFile, "");
  state = readStatusLineState(where);
  EXPECT_FALSE(state.scriptMissing);
  EXPECT_TRUE(state.isWorking());
  EXPECT_EQ(state.seen, readFileStamp(where.seenFile));
  ASSERT_TRUE(state.seen);
}

TEST(AIUsageClaudeConfigTest, DotfilesKeptAsLinksAreReadButOurOwnLinkedFilesAreNot) {
  // A dotfile manager keeps the real files elsewhere and links them into the home folder.
  test::TempDir home;
  const auto where = locations(home.path(), home / "data");
  write(home / "dotfiles" / "claude.json", R"({"oauthAccount":{"userRateLimitTier":"default_claude_max_20x"}})");
  nlohmann::json settings = {{"statusLine", {{"command", where.script.string()}}}};
  write(home / "dotfiles" / "settings.json", settings.dump());
  fs::create_symlink(home / "dotfiles" / "claude.json", home / ".claude.json");
  fs::create_directories(home / ".claude");
  fs::create_symlink("../dotfiles/settings.json", where.claudeSettings);
  write(home / "elsewhere" / "script.sh", "#!/bin/sh\n");
  ::chmod((home / "elsewhere" / "script.sh").c_str(), 0755);
  fs::create_directories(where.dockFolder);
  fs::create_symlink(home / "elsewhere" / "script.sh", where.script);

  const auto config = readClaudeConfig(home.path());
  ASSERT_TRUE(config);
  EXPECT_EQ(config->plan, "Max 20\u00d7");
  EXPECT_TRUE(readStatusLineState(where).connected);

  // Our own limits file stays refused as a link.
  write(home / "elsewhere" / "limits.json", R"({"five_hour":{"used_percentage":5}})");
  fs::create_symlink(home / "elsewhere" / "limits.json", where.limitsFile);
  AIUsageReader reader(home.path(), home / "data");
  const auto limits = reader.readLimits({AIUsageTool::claude}, std::nullopt);
  ASSERT_TRUE(limits.claude);
  EXPECT_EQ(limits.claude->plan, "Max 20\u00d7");
  EXPECT_TRUE(limits.statusLine.connected);
  EXPECT_EQ(limits.claude->source, AIUsageReport::Source::none);
  EXPECT_TRUE(limits.claude->limits.empty());
}

TEST(AIUsageClaudeConfigTest, TheReaderPrefersTheNewerReportAndKeepsTheLastGoodConfiguration) {
  test::TempDir home;
  const auto where = locations(home.path(), home / "data");
  AIUsageReader reader(home.path(), home / "data");
  write(home / ".claude.json",
        R"({"oauthAccount":{"userRateLimitTier":"pro"},"cachedUsageUtilization":{"fetchedAtMs":1000000,
        "utilization":{"five_hour":{"utilization":10}}}})");
  auto limits = reader.readLimits({AIUsageTool::claude}, std::nullopt);
  ASSERT_TRUE(limits.claude);
  EXPECT_EQ(limits.claude->plan, "Pro");
  EXPECT_EQ(limits.claude->source, AIUsageReport::Source::cache);
  EXPECT_EQ(limits.claude->limits.at(0).used, 10);

  // The bridge connected, its limits file written now: newer than the cache, so it wins, with the plan.
  write(where.script, "#!/bin/sh\n");
  ::chmod(where.script.c_str(), 0755);
  write(where.claudeSettings, nlohmann::json{{"statusLine", {{"command", where.script.string()}}}}.dump());
  write(where.limitsFile, R"({"five_hour":{"used_percentage":64}})");
  limits = reader.readLimits({AIUsageTool::claude}, std::nullopt);
  EXPECT_TRUE(limits.statusLine.connected);
  EXPECT_EQ(limits.claude->source, AIUsageReport::Source::statusLine);
  EXPECT_EQ(limits.claude->plan, "Pro");
  EXPECT_EQ(limits.claude->limits.at(0).used, 64);

  // An unreadable moment of the configuration (emptied while being rewritten) keeps the last good plan.
  write(home / ".claude.json", "");
  EXPECT_EQ(reader.readLimits({AIUsageTool::claude}, std::nullopt).claude->plan, "Pro");
  // Deleted: the plan goes; a disconnected bridge drops its report at once.
  fs::remove(home / ".claude.json");
  write(where.claudeSettings, "{}");
  limits = reader.readLimits({AIUsageTool::claude}, std::nullopt);
  EXPECT_EQ(limits.claude->plan, std::nullopt);
  EXPECT_EQ(limits.claude->source, AIUsageReport::Source::none);
  EXPECT_TRUE(limits.claude->limits.empty());
}

}  // namespace
}  // namespace quorvale
