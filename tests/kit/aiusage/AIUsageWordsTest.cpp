#include <gtest/gtest.h>

#include "QuorvaleKit/aiusage/AIUsageToolSummary.h"
#include "QuorvaleKit/aiusage/AIUsageWords.h"
#include "QuorvaleKit/foundation/PlatformWords.h"

namespace quorvale {
namespace {

using namespace AIUsageWords;
using Window = AIUsageToolSummary::Row::Window;

const CivilCalendar& us() {
  static const CivilCalendar calendar = *CivilCalendar::gregorian("UTC", "en_US");
  return calendar;
}

// Tuesday 2024-12-10 12:00 UTC.
const TimePoint kNow = *us().date(2024, 12, 10) + 12 * 3600;

TEST(AIUsageWordsTest, NumbersAndDurations) {
  EXPECT_EQ(tokens(0, us()), "0");
  EXPECT_EQ(tokens(999, us()), "999");
  EXPECT_EQ(tokens(1234, us()), "1.23K");
  EXPECT_EQ(tokens(1'500'000, us()), "1.5M");
  const struct {
    double value;
    const char* text;
  } percents[] = {{0, "0%"}, {99.5, "100%"}, {150, "150%"}, {69.5, "70%"}, {-0.5, "-1%"}, {-0.4, "0%"}};
  for (const auto& p : percents) EXPECT_EQ(percent(p.value), p.text) << p.value;
  const struct {
    double seconds;
    const char* text;
  } durations[] = {{-5, "0 min"},         {59, "0 min"},  {90, "1 min"},        {3600, "1 hr"},
                   {5400, "1 hr 30 min"}, {7200, "2 hr"}, {7260, "2 hr 1 min"}, {27 * 3600 + 46 * 60, "27 hr 46 min"}};
  for (const auto& d : durations) EXPECT_EQ(duration(d.seconds), d.text) << d.seconds;
}

TEST(AIUsageWordsTest, ResetsAndFreshness) {
  const std::string time = shortTime(kNow + 3600, us());
  EXPECT_TRUE(time.starts_with("1:00")) << time;
  EXPECT_TRUE(time.ends_with("PM")) << time;
  EXPECT_EQ(shortWeekday(kNow, us()), "Tue");
  EXPECT_EQ(fullWeekday(kNow, us()), "Tuesday");
  EXPECT_EQ(dayAndMonth(kNow, us()), "Dec 10");

  EXPECT_EQ(resets(std::nullopt, kNow, false, us()), "No reset time given");
  EXPECT_EQ(resets(kNow + 59, kNow, false, us()), "Starts over now");
  EXPECT_EQ(resets(kNow - 3600, kNow, true, us()), "Starts over now");
  EXPECT_EQ(resets(kNow + 60, kNow, false, us()), "Resets " + shortTime(kNow + 60, us()) + " \u00b7 in 1 min");
  EXPECT_EQ(resets(kNow + 8100, kNow, true, us()),
            "Resets about " + shortTime(kNow + 8100, us()) + " \u00b7 in 2 hr 15 min");
  EXPECT_EQ(resets(kNow + 72000, kNow, false, us()), "Resets Wed " + shortTime(kNow + 72000, us()));
  EXPECT_EQ(resets(kNow + 518400, kNow, false, us()), "Resets Dec 16");
  EXPECT_EQ(resetMoment(std::nullopt, kNow, us()), "\u2013");
  EXPECT_EQ(resetMoment(kNow + 10, kNow, us()), "Now");
  EXPECT_EQ(resetMoment(kNow + 72000, kNow, us()), "Wed");
  EXPECT_EQ(resetMoment(kNow + 518400, kNow, us()), "Dec 16");

  EXPECT_EQ(freshness(kNow + 30, kNow, us()), "Now");
  EXPECT_EQ(freshness(kNow - 89, kNow, us()), "Now");
  EXPECT_EQ(freshness(kNow - 90, kNow, us()), "1 min ago");
  EXPECT_EQ(freshness(kNow - 3599, kNow, us()), "59 min ago");
  EXPECT_EQ(freshness(kNow - 3600, kNow, us()), "1 hr ago");
  EXPECT_EQ(freshness(kNow - 86399, kNow, us()), "23 hr ago");
  EXPECT_EQ(freshness(kNow - 86400, kNow, us()), "As of Dec 9");
}

AIUsageReport report(AIUsageTool tool, std::vector<AIUsageLimit> limits, std::optional<AIUsageTokenUse> tokens = {}) {
  AIUsageReport value;
  value.tool = tool;
  value.limits = std::move(limits);
  value.tokens = tokens;
  return value;
}

TEST(AIUsageToolSummaryTest, PlaceholderRowsWhenNothingIsKnown) {
  AIUsageSnapshot snapshot;
  auto gemini = AIUsageToolSummary::make(AIUsageTool::gemini, snapshot, kNow, us());
  ASSERT_EQ(gemini.rows.size(), 1u);
  EXPECT_EQ(gemini.rows[0], (AIUsageToolSummary::Row{Window::other, "Limits", "\u2013", {}, {}, {}, "No figures yet"}));
  EXPECT_EQ(gemini.plan, std::nullopt);
  EXPECT_EQ(gemini.freshness, std::nullopt);
  EXPECT_EQ(AIUsageToolSummary::make(AIUsageTool::codex, snapshot, kNow, us()).rows[0].caption, "Asking Codex\u2026");
  snapshot.codexChecked = true;
  EXPECT_EQ(AIUsageToolSummary::make(AIUsageTool::codex, snapshot, kNow, us()).rows[0].caption,
            "Its limits come with its next turn");
  snapshot.counting = {AIUsageTool::claude};
  const auto claude = AIUsageToolSummary::make(AIUsageTool::claude, snapshot, kNow, us());
  ASSERT_EQ(claude.rows.size(), 2u);
  EXPECT_EQ(claude.rows[0].title, "5 hours");
  EXPECT_EQ(claude.rows[1].title, "This week");
  EXPECT_EQ(claude.rows[1].caption, "Counting its sessions\u2026");
  // Gemini's tokens are not shown here.
  AIUsageTokenUse use;
  use.week = 500;
  snapshot.reports[AIUsageTool::gemini] = report(AIUsageTool::gemini, {}, use);
  EXPECT_EQ(AIUsageToolSummary::make(AIUsageTool::gemini, snapshot, kNow, us()).rows[0].caption, "No figures yet");
}

// Every row of every tool, in each state a snapshot can take, speaks of this computer and never names a
// Mac facility.
TEST(AIUsageToolSummaryTest, NoRowNamesAMacFacility) {
  const TimePoint weekStart = AIUsageTokenUse::weekStartFor(kNow, us());
  const AIUsageTokenUse use(kNow - 3600, 1234, weekStart, 1'500'000, std::vector<std::int64_t>{}, kNow - 60);
  std::vector<AIUsageSnapshot> snapshots(4);
  snapshots[1].counting = {AIUsageTool::claude};
  snapshots[1].codexChecked = true;
  snapshots[2].reports[AIUsageTool::claude] = report(AIUsageTool::claude, {}, use);
  snapshots[3].reports[AIUsageTool::claude] = report(AIUsageTool::claude, {{42, 10080, kNow + 8100, {}, false}}, use);
  snapshots[3].reports[AIUsageTool::codex] = report(AIUsageTool::codex, {{50, 300, kNow - 1, {}, false}});
  bool tokenRows = false;
  for (const auto& snapshot : snapshots)
    for (const AIUsageTool tool : AIUsageTools::allCases)
      for (const TimePoint now : {kNow, kNow + 5 * 3600}) {
        const auto summary = AIUsageToolSummary::make(tool, snapshot, now, us());
        if (summary.freshness) {
          EXPECT_FALSE(macWordIn(*summary.freshness)) << *summary.freshness;
        }
        for (const auto& row : summary.rows) {
          tokenRows = tokenRows || row.caption.ends_with(" \u00b7 on this computer");
          for (const std::string& text : {row.title, row.value, row.caption}) EXPECT_FALSE(macWordIn(text)) << text;
        }
      }
  EXPECT_TRUE(tokenRows) << "the rows of counted tokens were among them";
}

TEST(AIUsageToolSummaryTest, LimitRowsTokenRowsAndFreshness) {
  const TimePoint weekStart = AIUsageTokenUse::weekStartFor(kNow, us());
  AIUsageTokenUse use(kNow - 3600, 1234, weekStart, 1'500'000, std::vector<std::int64_t>{}, kNow - 60);
  AIUsageSnapshot snapshot;
  auto claude = report(AIUsageTool::claude, {{42, 300, kNow + 8100, {}, false}}, use);
  claude.plan = "Max";
  claude.asOf = kNow - 600;
  claude.source = AIUsageReport::Source::cache;
  snapshot.reports[AIUsageTool::claude] = claude;
  auto summary = AIUsageToolSummary::make(AIUsageTool::claude, snapshot, kNow, us());
  EXPECT_EQ(summary.plan, "Max");
  ASSERT_EQ(summary.rows.size(), 2u);
  EXPECT_EQ(summary.rows[0], (AIUsageToolSummary::Row{Window::shortWindow, "5 hours", "42%", 0.42, AIUsageLevel::plenty,
                                                      kNow + 8100, resets(kNow + 8100, kNow, false, us())}));
  EXPECT_EQ(summary.rows[1].title, "This week");
  EXPECT_EQ(summary.rows[1].value, "1.5M tokens");
  EXPECT_EQ(summary.rows[1].caption, "Since Sunday \u00b7 on this computer");
  EXPECT_EQ(summary.freshness, "10 min ago");
  EXPECT_EQ(summary.rows[1].valueParts(), (std::pair<std::string, std::string>{"1.5M", " tokens"}));
  EXPECT_EQ(summary.rows[0].valueParts(), (std::pair<std::string, std::string>{"42", "%"}));

  // No limits: the session row from the tokens, and no freshness.
  snapshot.reports[AIUsageTool::claude] = report(AIUsageTool::claude, {}, use);
  summary = AIUsageToolSummary::make(AIUsageTool::claude, snapshot, kNow, us());
  EXPECT_EQ(summary.rows[0].title, "This session");
  EXPECT_EQ(summary.rows[0].value, "1.23K tokens");
  EXPECT_EQ(summary.rows[0].caption, "Since " + shortTime(kNow - 3600, us()) + " \u00b7 on this computer");
  EXPECT_EQ(summary.freshness, std::nullopt);
  // Its five-hour window ran out.
  summary = AIUsageToolSummary::make(AIUsageTool::claude, snapshot, kNow + 5 * 3600, us());
  EXPECT_EQ(summary.rows[0].value, "Not started");

  // A passed short limit and nothing else; a live report dated long ago; a limit that has not started.
  snapshot.reports[AIUsageTool::codex] = report(AIUsageTool::codex, {{50, 300, kNow - 1, {}, false}});
  summary = AIUsageToolSummary::make(AIUsageTool::codex, snapshot, kNow, us());
  ASSERT_EQ(summary.rows.size(), 1u);
  EXPECT_EQ(summary.rows[0],
            (AIUsageToolSummary::Row{
                Window::shortWindow, "5 hours", "\u2013", {}, {}, {}, "Started over since it last said"}));
  auto live = report(AIUsageTool::codex, {{0, 10080, kNow + 9e5, {}, true}, {120, 60, {}, "Burst", false}});
  live.source = AIUsageReport::Source::live;
  live.asOf = kNow - 9e6;
  snapshot.reports[AIUsageTool::codex] = live;
  summary = AIUsageToolSummary::make(AIUsageTool::codex, snapshot, kNow, us());
  EXPECT_EQ(summary.freshness, "Now");
  ASSERT_EQ(summary.rows.size(), 1u);  // the named hour is neither short nor long
  EXPECT_EQ(summary.rows[0].caption, "Nothing used yet");
  EXPECT_EQ(summary.rows[0].resetsAt, std::nullopt);
  snapshot.reports[AIUsageTool::codex] =
      report(AIUsageTool::codex, {{120, 60, {}, "Burst", false}, {-3, 30, {}, "B", false}});
  summary = AIUsageToolSummary::make(AIUsageTool::codex, snapshot, kNow, us());
  EXPECT_EQ(summary.rows[0].window, Window::other);
  EXPECT_EQ(summary.rows[0].fraction, 1.0);
  EXPECT_EQ(summary.rows[0].level, AIUsageLevel::nearlyGone);
}

TEST(AIUsageToolSummaryTest, FeaturedFullestAndInstalled) {
  using Row = AIUsageToolSummary::Row;
  const auto summary = [](AIUsageTool tool, std::vector<Row> rows) {
    AIUsageToolSummary s;
    s.tool = tool;
    s.rows = std::move(rows);
    return s;
  };
  const Row limits{Window::other, "Limits", "\u2013", {}, {}, {}, "No figures yet"};
  const Row tokens{Window::longWindow, "This week", "5 tokens", {}, {}, {}, ""};
  const Row calm{Window::shortWindow, "5 hours", "30%", 0.3, AIUsageLevel::plenty, {}, ""};
  const Row busy{Window::shortWindow, "5 hours", "75%", 0.75, AIUsageLevel::low, {}, ""};
  const Row busier{Window::longWindow, "This week", "95%", 0.95, AIUsageLevel::nearlyGone, {}, ""};
  const Row alsoBusy{Window::longWindow, "This week", "75%", 0.75, AIUsageLevel::low, {}, ""};
  EXPECT_EQ(AIUsageToolSummary::featured({}), std::nullopt);
  const auto a = summary(AIUsageTool::gemini, {limits}), b = summary(AIUsageTool::droid, {limits});
  EXPECT_EQ(AIUsageToolSummary::featured({a, b})->tool, AIUsageTool::gemini);
  const auto c = summary(AIUsageTool::opencode, {tokens}), d = summary(AIUsageTool::claude, {calm});
  EXPECT_EQ(AIUsageToolSummary::featured({a, c, d})->tool, AIUsageTool::opencode);
  const auto e = summary(AIUsageTool::codex, {busy, alsoBusy}), f = summary(AIUsageTool::claude, {calm, busier});
  EXPECT_EQ(AIUsageToolSummary::featured({a, d, e, f})->tool, AIUsageTool::claude);
  EXPECT_EQ(e.fullestRow(), busy);  // the first of equals
  EXPECT_EQ(a.fullestRow(), std::nullopt);
  EXPECT_FALSE(a.hasFigures());
  EXPECT_TRUE(c.hasFigures());

  AIUsageSnapshot snapshot;
  snapshot.installed = {AIUsageTool::droid, AIUsageTool::claude};
  EXPECT_EQ(AIUsageToolSummary::installedTools(
                {AIUsageTool::claude, AIUsageTool::codex, AIUsageTool::droid, AIUsageTool::claude}, snapshot),
            (std::vector{AIUsageTool::claude, AIUsageTool::droid, AIUsageTool::claude}));
  const Row odd{Window::other, "", "%", {}, {}, {}, ""};
  EXPECT_EQ(odd.valueParts(), (std::pair<std::string, std::string>{"%", ""}));
}

}  // namespace
}  // namespace quorvale
