#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaleKit/shared/DayStamp.h"

namespace quorvale {
namespace {

DayCalendar zone(const char* id) {
  auto cal = DayCalendar::gregorian(id);
  EXPECT_TRUE(cal) << id;
  return cal.value_or(*DayCalendar::gregorian("UTC"));
}

// Seconds since 2001 of some UTC instants.
constexpr TimePoint k20250307Midnight = 762998400;  // 2025-03-07 00:00 UTC
constexpr TimePoint k20250307Late = 763083000;      // 2025-03-07 23:30 UTC
constexpr TimePoint k20250308Early = 763092000;     // 2025-03-08 02:00 UTC

TEST(DayStamp, KeysFollowTheCalendarsTimeZone) {
  const struct {
    TimePoint at;
    const char* zone;
    const char* key;
  } cases[] = {
      {k20250307Midnight + 12 * 3600, "UTC", "2025-03-07"},
      {k20250307Late, "UTC", "2025-03-07"},
      {k20250307Late, "Pacific/Auckland", "2025-03-08"},  // UTC+13
      {k20250307Late, "America/Los_Angeles", "2025-03-07"},
      {k20250308Early, "America/Los_Angeles", "2025-03-07"},  // UTC-8
      {k20250308Early, "Asia/Kolkata", "2025-03-08"},
      {k20250308Early, "America/St_Johns", "2025-03-07"},  // UTC-3:30: 22:30 the day before
      {k20250307Midnight - 1, "UTC", "2025-03-06"},
      {-31622400, "UTC", "2000-01-01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DayStamp::string(c.at, zone(c.zone)), c.key) << c.zone << " " << c.at;
  }
}

TEST(DayStamp, ParsesKeysLenientlyToTheStartOfTheDay) {
  const DayCalendar utc = zone("UTC");
  for (const char* key :
       {"2025-03-07", "2025-3-7", "-2025--03-07-", "2025-03-07-x", "+2025-+03-07", "2025-003-07", "2025-03-+-7"}) {
    EXPECT_EQ(DayStamp::date(key, utc), k20250307Midnight) << key;
  }
  for (const char* key : {"2025-03-07-01", "2025-03", "2025-13-01", "2025-00-10", "2025-02-32", "", "---", "2025-03-x7",
                          "2025-03-99999999999999999999", "99999999999-01-01", "2025 -03-07"}) {
    EXPECT_FALSE(DayStamp::date(key, utc)) << key;
  }
  // The start of the day is the calendar's own midnight.
  EXPECT_EQ(DayStamp::date("2025-03-07", zone("Pacific/Auckland")), k20250307Midnight - 13 * 3600);
  EXPECT_EQ(DayStamp::date("2024-03-10", zone("America/Los_Angeles")), 731750400);  // the day DST starts
  // The 31st of February passes the key check; the calendar rolls it into March.
  const auto rolled = DayStamp::date("2025-02-31", utc);
  ASSERT_TRUE(rolled);
  EXPECT_EQ(DayStamp::string(*rolled, utc), "2025-03-03");
}

TEST(DayStamp, EarlyYearsArePaddedToFourDigitsAndRoundTrip) {
  for (const char* zoneId : {"UTC", "Asia/Tokyo", "America/New_York"}) {
    const DayCalendar cal = zone(zoneId);
    for (const char* key : {"0005-01-01", "0999-12-31", "2024-02-29", "9999-12-31"}) {
      const auto start = DayStamp::date(key, cal);
      ASSERT_TRUE(start) << key;
      EXPECT_EQ(DayStamp::string(*start, cal), key) << zoneId;
      EXPECT_EQ(DayStamp::string(*start + 86399, cal), key) << zoneId;
    }
  }
}

TEST(DayStamp, CurrentCalendarFollowsTheSystemZoneAtEachUse) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  ::setenv("TZ", "Asia/Tokyo", 1);
  EXPECT_EQ(DayStamp::calendar().timeZoneId(), "Asia/Tokyo");
  EXPECT_EQ(DayStamp::string(k20250307Late, DayStamp::calendar()), "2025-03-08");
  ::setenv("TZ", "America/Denver", 1);
  EXPECT_EQ(DayStamp::calendar().timeZoneId(), "America/Denver");
  EXPECT_EQ(DayStamp::string(k20250307Late, DayStamp::calendar()), "2025-03-07");
  if (saved) {
    ::setenv("TZ", previous.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  EXPECT_FALSE(DayCalendar::gregorian("Nowhere/Atlantis"));
}

// The calendar readers ask for the current calendar on their own threads while the main thread asks too;
// the zone lookup fills static buffers, which the thread sanitizer sees raced over without a lock.
TEST(DayStamp, CurrentCalendarCanBeAskedFromSeveralThreadsAtOnce) {
  const std::string expected = DayStamp::calendar().timeZoneId();
  constexpr int kThreads = 4;
  std::vector<std::string> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&seen, i] {
      for (int round = 0; round < 50; ++round) seen[i] = DayStamp::calendar().timeZoneId();
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& id : seen) EXPECT_EQ(id, expected);
}

struct Pair {
  int a = 0;
  friend bool operator==(const Pair&, const Pair&) = default;
};
void from_json(const nlohmann::json& j, Pair& p) { p.a = j.at("a").get<int>(); }

TEST(DayLenient, AnElementThatDoesNotDecodeBecomesAnEmptySlot) {
  const auto list =
      nlohmann::json::parse(R"([{"a":1},{"b":2},"x",{"a":"3"},{"a":4}])").get<std::vector<DayLenient<Pair>>>();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].value, Pair{1});
  EXPECT_FALSE(list[1].value);
  EXPECT_FALSE(list[2].value);
  EXPECT_FALSE(list[3].value);
  EXPECT_EQ(list[4].value, Pair{4});
}

}  // namespace
}  // namespace quorvale
