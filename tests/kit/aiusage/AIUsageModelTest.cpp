#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuorvaleKit/aiusage/AIUsageModel.h"

namespace quorvale {
namespace {

AIUsageLimit limit(double used, std::optional<std::int64_t> minutes, std::optional<TimePoint> resetsAt = {},
                   std::optional<std::string> name = {}, bool notStarted = false) {
  return {used, minutes, resetsAt, name, notStarted};
}

AIUsageReport makeReport(AIUsageTool tool, std::vector<AIUsageLimit> limits,
                         std::optional<AIUsageTokenUse> tokens = std::nullopt) {
  AIUsageReport report;
  report.tool = tool;
  report.limits = std::move(limits);
  report.tokens = tokens;
  return report;
}

TEST(AIUsageModelTest, ToolsReadOnlyTheirExactRawValues) {
  for (const auto tool : AIUsageTools::allCases)
    EXPECT_EQ(AIUsageTools::fromRawValue(AIUsageTools::rawValue(tool)), tool);
  for (const char* text : {"Claude", " claude", "", "claude ", "CODEX", "open code"})
    EXPECT_EQ(AIUsageTools::fromRawValue(text), std::nullopt) << text;
  EXPECT_EQ(AIUsageTools::countedOnly(),
            (std::vector{AIUsageTool::gemini, AIUsageTool::opencode, AIUsageTool::copilot, AIUsageTool::droid}));
  EXPECT_EQ(AIUsageTools::title(AIUsageTool::copilot), "Copilot CLI");
  EXPECT_EQ(AIUsageReport::sourceFromRaw("statusLine"), AIUsageReport::Source::statusLine);
  EXPECT_EQ(AIUsageReport::sourceFromRaw("StatusLine"), std::nullopt);
}

TEST(AIUsageModelTest, LevelsRoundHalvesAwayFromZero) {
  const struct {
    double used;
    AIUsageLevel level;
  } cases[] = {{69.49, AIUsageLevel::plenty},           {69.5, AIUsageLevel::low},  {89.49, AIUsageLevel::low},
               {89.5, AIUsageLevel::nearlyGone},        {-3, AIUsageLevel::plenty}, {150, AIUsageLevel::nearlyGone},
               {std::nan(""), AIUsageLevel::nearlyGone}};
  for (const auto& c : cases) EXPECT_EQ(usageLevel(c.used), c.level) << c.used;
  EXPECT_EQ(usageLevelFromRaw(2), AIUsageLevel::nearlyGone);
  EXPECT_EQ(usageLevelFromRaw(3), std::nullopt);
  EXPECT_EQ(usageLevelFromRaw(-1), std::nullopt);
}

TEST(AIUsageModelTest, TitlesNameTheWindowByItsLength) {
  const struct {
    AIUsageLimit limit;
    const char* title;
  } cases[] = {{limit(0, 300, {}, "Opus"), "Opus"}, {limit(0, 60), "1 hour"},       {limit(0, 300), "5 hours"},
               {limit(0, 1440), "24 hours"},        {limit(0, 10080), "This week"}, {limit(0, 90), "90 minutes"},
               {limit(0, 120), "2 hours"},          {limit(0, 2880), "2 days"},     {limit(0, 20160), "14 days"},
               {limit(0, std::nullopt), "Usage"},   {limit(0, 0), "0 days"},        {limit(0, -120), "-2 hours"}};
  for (const auto& c : cases) EXPECT_EQ(c.limit.title(), c.title);
}

TEST(AIUsageModelTest, ALimitWhoseResetHasComeNoLongerCounts) {
  const AIUsageLimit due = limit(10, 300, 1000.0);
  EXPECT_TRUE(due.hasReset(1000));
  EXPECT_FALSE(due.hasReset(999));
  EXPECT_FALSE(limit(10, 300).hasReset(1e12));
  AIUsageReport report = makeReport(AIUsageTool::claude, {due, limit(20, 10080)});
  EXPECT_EQ(report.currentLimits(1000), std::vector{limit(20, 10080)});
  EXPECT_EQ(report.currentLimits(999).size(), 2u);
}

TEST(AIUsageModelTest, ShortLongAndTightestLimitsPickAsTheRulesSay) {
  const auto named5h = limit(95, 300, {}, "Opus");
  EXPECT_FALSE(named5h.isShort());
  EXPECT_FALSE(named5h.isLong());
  AIUsageReport report = makeReport(AIUsageTool::claude, {named5h, limit(30, 300), limit(40, 10080), limit(60, 10080)});
  EXPECT_EQ(report.shortLimit(0), limit(30, 300));
  EXPECT_EQ(report.longLimit(0), limit(40, 10080));  // the first nameless long window

  report.limits = {limit(40, 10080, {}, "A"), limit(70, 10080, {}, "B"), limit(70, 10080, {}, "C")};
  EXPECT_EQ(report.longLimit(0)->name, "B");  // the largest, the first of equals
  EXPECT_EQ(report.shortLimit(0), std::nullopt);

  report.limits = {limit(50, 300), limit(99, 10080, {}, {}, true), limit(60, 10080)};
  EXPECT_EQ(report.tightestLimit(0), limit(60, 10080));
  report.limits = {};
  EXPECT_EQ(report.tightestLimit(0), std::nullopt);
  EXPECT_EQ(report.longLimit(0), std::nullopt);
}

TEST(AIUsageModelTest, NextResetSkipsPastResetsAndCountsTheTokenWindowEnd) {
  const TimePoint now = 100000;
  AIUsageReport report =
      makeReport(AIUsageTool::codex, {limit(10, 300, now), limit(10, 10080, now - 5), limit(10, 10080, now + 900)});
  EXPECT_EQ(report.nextReset(now), now + 900);
  AIUsageTokenUse tokens;
  tokens.windowStart = now - 4 * 3600;
  tokens.window = 10;
  report = makeReport(AIUsageTool::codex, {}, tokens);
  EXPECT_EQ(report.nextReset(now), now + 3600);
  report.limits = {limit(10, 300, now + 60)};
  EXPECT_EQ(report.nextReset(now), now + 60);
  EXPECT_EQ(AIUsageReport{}.nextReset(now), std::nullopt);
}

TEST(AIUsageModelTest, LimitsAreUpToDateWithinTwoMinutesOfTheLastUse) {
  AIUsageTokenUse tokens;
  tokens.lastUsed = 5000;
  AIUsageReport report = makeReport(AIUsageTool::claude, {}, tokens);
  report.asOf = 5000 - 120.0;
  EXPECT_TRUE(report.limitsUpToDate());
  report.asOf = 5000 - 121.0;
  EXPECT_FALSE(report.limitsUpToDate());
  report.tokens.reset();
  EXPECT_TRUE(report.limitsUpToDate());
  report.asOf.reset();
  EXPECT_FALSE(report.limitsUpToDate());
  report.lastActive = 7;
  EXPECT_EQ(report.lastSeen(), 7);
  report.tokens = tokens;
  EXPECT_EQ(report.lastSeen(), 5000);
}

TEST(AIUsageModelTest, SnapshotEqualityIgnoresSetOrderButNotInstalledOrder) {
  AIUsageSnapshot a, b;
  a.counting = {AIUsageTool::gemini, AIUsageTool::claude};
  b.counting = {AIUsageTool::claude, AIUsageTool::gemini};
  EXPECT_EQ(a, b);
  a.installed = {AIUsageTool::claude, AIUsageTool::codex};
  b.installed = {AIUsageTool::codex, AIUsageTool::claude};
  EXPECT_NE(a, b);
  EXPECT_EQ(AIUsageSnapshot{}, AIUsageSnapshot{});
  AIUsageSnapshot nan1, nan2;
  nan1.reports[AIUsageTool::claude] = makeReport(AIUsageTool::claude, {limit(std::nan(""), 300)});
  nan2 = nan1;
  EXPECT_NE(nan1, nan2);  // a used that is not a number equals nothing
}

TEST(AIUsageModelTest, SnapshotPicksTheTightestInstalledToolAndTheEarliestReset) {
  AIUsageSnapshot snapshot;
  snapshot.installed = {AIUsageTool::codex, AIUsageTool::claude};
  snapshot.reports[AIUsageTool::claude] = makeReport(AIUsageTool::claude, {limit(80, 300, 500.0)});
  snapshot.reports[AIUsageTool::codex] = makeReport(AIUsageTool::codex, {limit(80, 300, 400.0)});
  snapshot.reports[AIUsageTool::gemini] = makeReport(AIUsageTool::gemini, {limit(99, 300, 100.0)});
  const auto tightest = snapshot.tightest(0);
  ASSERT_TRUE(tightest);
  EXPECT_EQ(tightest->first, AIUsageTool::codex);  // a tie goes to the first installed
  EXPECT_EQ(snapshot.nextReset(0), 400);           // gemini is not installed
  EXPECT_EQ(snapshot.nextReset(450), 500);
  EXPECT_EQ(AIUsageSnapshot{}.tightest(0), std::nullopt);
}

TEST(AIUsageModelTest, ActiveCountedToolsLeaveOutPlanToolsAndExpiredUse) {
  const auto utc = *CivilCalendar::gregorian("UTC");
  const TimePoint now = fromUnixSeconds(1'733'000'000);  // a Saturday
  const TimePoint weekStart = AIUsageTokenUse::weekStartFor(now, utc);
  AIUsageTokenUse live;
  live.weekStart = weekStart;
  live.week = 5;
  AIUsageTokenUse stale;  // its window ran out and its week is long gone
  stale.weekStart = weekStart - 14 * 86400;
  stale.week = 9;
  stale.windowStart = now - 30 * 3600;
  stale.window = 9;
  AIUsageSnapshot snapshot;
  snapshot.installed = {AIUsageTool::claude, AIUsageTool::droid, AIUsageTool::gemini, AIUsageTool::copilot};
  snapshot.reports[AIUsageTool::claude] = makeReport(AIUsageTool::claude, {}, live);
  snapshot.reports[AIUsageTool::gemini] = makeReport(AIUsageTool::gemini, {}, live);
  snapshot.reports[AIUsageTool::droid] = makeReport(AIUsageTool::droid, {}, live);
  snapshot.reports[AIUsageTool::copilot] = makeReport(AIUsageTool::copilot, {}, stale);
  snapshot.reports[AIUsageTool::opencode] = makeReport(AIUsageTool::opencode, {}, live);  // not installed
  EXPECT_EQ(snapshot.activeCountedTools(now, utc), (std::vector{AIUsageTool::droid, AIUsageTool::gemini}));
}

}  // namespace
}  // namespace quorvale
