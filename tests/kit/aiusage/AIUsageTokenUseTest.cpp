#include <gtest/gtest.h>

#include <cmath>

#include "QuorvaleKit/aiusage/AIUsageClaudeCounter.h"
#include "QuorvaleKit/aiusage/AIUsageDroidCounter.h"
#include "QuorvaleKit/aiusage/AIUsageJSONLine.h"
#include "QuorvaleKit/aiusage/AIUsageModel.h"

namespace quorvale {
namespace {

const CivilCalendar& utc() {
  static const CivilCalendar calendar = *CivilCalendar::gregorian("UTC", "en_US");
  return calendar;
}

std::int64_t minuteOf(TimePoint t) { return static_cast<std::int64_t>(std::floor(toUnixSeconds(t) / 60)); }
TimePoint atMinute(std::int64_t minute) { return fromUnixSeconds(static_cast<double>(minute) * 60); }

// Sunday 2024-11-24 00:00 UTC, the start of a week in en_US.
const TimePoint kWeekStart = *utc().date(2024, 11, 24);
const std::int64_t kWeekMinute = minuteOf(kWeekStart);

TEST(AIUsageTokenUseTest, AnEmptyOrNonPositiveTableGivesAnEmptyUse) {
  for (const auto& table : {std::map<std::int64_t, std::int64_t>{},
                            std::map<std::int64_t, std::int64_t>{{kWeekMinute + 5, 0}, {kWeekMinute + 9, -4}}}) {
    const auto use = AIUsageTokenUse::fromMinutes(table, kWeekStart, utc());
    EXPECT_EQ(use, AIUsageTokenUse(std::nullopt, 0, kWeekStart, 0, {}, std::nullopt));
    EXPECT_TRUE(use.isEmpty());
  }
}

TEST(AIUsageTokenUseTest, FiveHourBlocksOpenAtTheFirstMinuteAfterThePreviousBlock) {
  const std::int64_t n = kWeekMinute + 60;
  const struct {
    std::map<std::int64_t, std::int64_t> table;
    std::int64_t blockStart;
    std::int64_t window;
  } cases[] = {
      {{{n, 10}, {n + 299, 5}}, n, 15},
      {{{n, 10}, {n + 300, 5}}, n + 300, 5},
      {{{n, 10}, {n + 200, 7}, {n + 350, 3}}, n + 350, 3},
  };
  for (const auto& c : cases) {
    const auto use = AIUsageTokenUse::fromMinutes(c.table, kWeekStart, utc());
    EXPECT_EQ(use.windowStart, atMinute(c.blockStart));
    EXPECT_EQ(use.window, c.window);
    EXPECT_EQ(use.lastUsed, atMinute(c.table.rbegin()->first));
    EXPECT_EQ(*use.windowEnd(), atMinute(c.blockStart) + 18000);
  }
}

TEST(AIUsageTokenUseTest, WeekAndDaysCountOnlyFromTheWeekStartAndDaysOnlyWithinTheWeek) {
  const std::map<std::int64_t, std::int64_t> table{
      {kWeekMinute - 10, 100},           // before the week: window and last use only
      {kWeekMinute, 1},                  // day 0
      {kWeekMinute + 2 * 1440 + 5, 20},  // day 2
      {kWeekMinute + 6 * 1440 + 1439, 300},
      {kWeekMinute + 7 * 1440, 4000},  // next week: the week total, no day
  };
  const auto use = AIUsageTokenUse::fromMinutes(table, kWeekStart, utc());
  EXPECT_EQ(use.week, 4321);
  EXPECT_EQ(use.days, (std::array<std::int64_t, 7>{1, 0, 20, 0, 0, 0, 300}));
  EXPECT_EQ(use.lastUsed, atMinute(kWeekMinute + 7 * 1440));
  EXPECT_EQ(use.windowStart, atMinute(kWeekMinute + 6 * 1440 + 1439));  // the last two share a block
  EXPECT_EQ(use.window, 4300);
}

TEST(AIUsageTokenUseTest, DayBucketsFollowTheCalendarAcrossADaylightSavingChange) {
  // Berlin springs forward on Sunday 2024-03-31, a 23-hour day that begins this en_US week.
  const auto berlin = *CivilCalendar::gregorian("Europe/Berlin", "en_US");
  const TimePoint weekStart = *berlin.date(2024, 3, 31);
  ASSERT_EQ(AIUsageTokenUse::weekStartFor(weekStart + 5000, berlin), weekStart);
  const TimePoint halfPastMidnightMonday = *berlin.date(2024, 4, 1) + 1800;
  ASSERT_EQ(halfPastMidnightMonday - weekStart, 23 * 3600 + 1800);
  const auto use = AIUsageTokenUse::fromMinutes({{minuteOf(halfPastMidnightMonday), 8}}, weekStart, berlin);
  EXPECT_EQ(use.days, (std::array<std::int64_t, 7>{0, 8, 0, 0, 0, 0, 0}));
}

TEST(AIUsageTokenUseTest, CurrentClearsAnEndedWindowAndRestartsOnlyARealNewWeek) {
  AIUsageTokenUse use(kWeekStart + 3600, 50, kWeekStart, 70, std::vector<std::int64_t>{70}, kWeekStart + 3600);
  EXPECT_EQ(use.current(kWeekStart + 3600 + 17999, utc()).window, 50);
  const auto ended = use.current(kWeekStart + 3600 + 18000, utc());
  EXPECT_EQ(ended.windowStart, std::nullopt);
  EXPECT_EQ(ended.window, 0);
  EXPECT_EQ(ended.week, 70);
  EXPECT_EQ(ended.lastUsed, use.lastUsed);

  // The week start moving by exactly two days keeps the week; more restarts it.
  AIUsageTokenUse shifted = use;
  shifted.weekStart = kWeekStart - 172800;
  EXPECT_EQ(shifted.current(kWeekStart + 10, utc()).week, 70);
  shifted.weekStart = kWeekStart - 172801;
  const auto restarted = shifted.current(kWeekStart + 10, utc());
  EXPECT_EQ(restarted.week, 0);
  EXPECT_EQ(restarted.weekStart, kWeekStart);
  EXPECT_EQ(restarted.days, (std::array<std::int64_t, 7>{}));
}

TEST(AIUsageTokenUseTest, TheMemberwiseInitialiserKeepsSevenDays) {
  const std::vector<std::int64_t> five{1, 2, 3, 4, 5}, nine{1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(AIUsageTokenUse({}, 0, 0, 0, five, {}).days, (std::array<std::int64_t, 7>{1, 2, 3, 4, 5, 0, 0}));
  EXPECT_EQ(AIUsageTokenUse({}, 0, 0, 0, nine, {}).days, (std::array<std::int64_t, 7>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(AIUsageTokenUseTest, TokensOnADayAndTheCountingStart) {
  AIUsageTokenUse use({}, 0, kWeekStart, 28, std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7}, {});
  EXPECT_EQ(use.tokensOn(kWeekStart + 100, utc()), 1);
  EXPECT_EQ(use.tokensOn(kWeekStart + 6 * 86400 + 86399, utc()), 7);
  EXPECT_EQ(use.tokensOn(kWeekStart - 1, utc()), std::nullopt);
  EXPECT_EQ(use.tokensOn(kWeekStart + 7 * 86400, utc()), std::nullopt);

  const TimePoint early = kWeekStart + 3 * 3600;
  EXPECT_EQ(AIUsageTokenUse::countingStart(early, utc()), toUnixSeconds(early - 86400));
  const TimePoint later = kWeekStart + 2 * 86400;
  EXPECT_EQ(AIUsageTokenUse::countingStart(later, utc()), toUnixSeconds(kWeekStart));
  // A Monday-first locale starts the same week a day later.
  const auto german = *CivilCalendar::gregorian("UTC", "de_DE");
  EXPECT_EQ(AIUsageTokenUse::weekStartFor(later, german), kWeekStart + 86400);
  EXPECT_EQ(AIUsageTokenUse::weekStartFor(kWeekStart + 100, german), kWeekStart - 6 * 86400);
}

TEST(AIUsageTokenUseTest, HostileCountsSaturateInsteadOfOverflowing) {
  constexpr std::int64_t most = INT64_MAX;
  const std::string huge = "9223372036854775807";
  const std::string longer = "123456789012345678901234567890";

  // Each reader of other programs' logs, given counts no program writes.
  const std::string claude = R"({"type":"assistant","message":{"id":"m","role":"assistant","usage":{"input_tokens":)" +
                             huge + R"(,"output_tokens":)" + longer + R"(,"cache_read_input_tokens":)" + huge +
                             R"(}},"requestId":"r","timestamp":"2024-11-24T10:00:00.000Z"})";
  const auto line = AIUsageClaudeCounter::readAssistantLine(claude);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->tokens, most);

  EXPECT_EQ(readDroidTokenTotal(R"({"tokenUsage":{"inputTokens":)" + huge + R"(,"outputTokens":)" + longer + "}}"),
            most);
  AIUsageReplies ledger;
  ledger.record("a", 100, most);
  ledger.record("b", 100, most);
  EXPECT_EQ(ledger.minutes(0), (std::map<std::int64_t, std::int64_t>{{100, most}}));

  // The sums over minutes stop at the largest count too.
  const auto use = AIUsageTokenUse::fromMinutes(
      {{kWeekMinute + 1, most}, {kWeekMinute + 2, most}, {kWeekMinute + 3, 1}}, kWeekStart, utc());
  EXPECT_EQ(use.week, most);
  EXPECT_EQ(use.window, most);
  EXPECT_EQ(use.days[0], most);
  EXPECT_EQ(addTokens(most, most), most);
  EXPECT_EQ(addTokens(-most, -most), INT64_MIN);
  EXPECT_EQ(addTokens(40, 2), 42);
}

}  // namespace
}  // namespace quorvale
