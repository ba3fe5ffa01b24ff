#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cstdlib>

#include "QuorvaleKit/calendar/AgendaText.h"
#include "tests/kit/calendar/CalendarTestSupport.h"

namespace quorvale {
namespace {

using test::at;
using test::event;

class AgendaTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
  }
  CivilCalendar cal = test::calendarIn("America/New_York");
  std::string loc = "en_US";
  TimePoint now = at(cal, 2026, 6, 10, 9);  // a Wednesday
};

// ICU may put a narrow no-break space before AM and PM; compare with plain spaces.
std::string plain(std::string s) {
  for (const std::string nb : {"\u202F", "\u00A0", "\u2009"}) {
    for (auto pos = s.find(nb); pos != std::string::npos; pos = s.find(nb)) s.replace(pos, nb.size(), " ");
  }
  return s;
}

TEST_F(AgendaTextTest, TimesAndRanges) {
  const auto e = event("e", at(cal, 2026, 6, 10, 14, 5), at(cal, 2026, 6, 10, 15, 30));
  EXPECT_EQ(plain(AgendaText::time(e, loc, cal)), "2:05 PM");
  const std::string range = plain(AgendaText::timeRange(e, loc, cal));
  EXPECT_NE(range.find("2:05"), std::string::npos) << range;
  EXPECT_NE(range.find("3:30 PM"), std::string::npos) << range;
  EXPECT_EQ(plain(AgendaText::timeRange(event("z", e.start, e.start), loc, cal)), "2:05 PM");
  EXPECT_EQ(plain(AgendaText::timeRange(event("neg", e.start, e.start - 60), loc, cal)), "2:05 PM");
  const auto allDay = event("d", at(cal, 2026, 6, 10), at(cal, 2026, 6, 11), true);
  EXPECT_EQ(AgendaText::time(allDay, loc, cal), "All day");
  EXPECT_EQ(AgendaText::timeRange(allDay, loc, cal), "All day");
  // The same instant in another zone shows that zone's wall clock; a 24-hour locale shows 24-hour time.
  const auto berlin = test::calendarIn("Europe/Berlin", "de_DE");
  EXPECT_EQ(AgendaText::time(e, "de_DE", berlin), "20:05");
}

TEST_F(AgendaTextTest, DayNames) {
  EXPECT_EQ(AgendaText::dayName(at(cal, 2026, 6, 10, 23), now, loc, cal), "Today");
  EXPECT_EQ(AgendaText::dayName(at(cal, 2026, 6, 11, 0), now, loc, cal), "Tomorrow");
  EXPECT_EQ(AgendaText::dayName(at(cal, 2026, 6, 13, 12), now, loc, cal), "Saturday");
  EXPECT_EQ(AgendaText::dayName(at(cal, 2026, 6, 13, 12), now, "de_DE", cal), "Samstag");
}

TEST_F(AgendaTextTest, CountdownPhrasesAndDurations) {
  using C = AgendaCountdown;
  EXPECT_EQ(AgendaText::countdown(C{C::Happening{now}}, loc), "Now");
  EXPECT_EQ(AgendaText::countdown(C{C::StartsIn{45}}, loc), "In 45 min");
  EXPECT_EQ(AgendaText::countdown(C{C::Tomorrow{now}}, loc), "Tomorrow");
  EXPECT_EQ(AgendaText::countdown(C{C::AllDay{}}, loc), "All day");
  EXPECT_EQ(AgendaText::countdown(C{C::Over{}}, loc), "Ended");
  EXPECT_FALSE(AgendaText::countdown(C{C::Later{now + 3 * 86400}}, loc).empty());

  EXPECT_EQ(AgendaText::duration(45, loc), "45 min");
  EXPECT_EQ(AgendaText::duration(60, loc), "1 hr");
  EXPECT_EQ(AgendaText::duration(125, loc), "2 hr, 5 min");
  EXPECT_EQ(AgendaText::duration(0, loc), "0 min");
  EXPECT_EQ(AgendaText::duration(-30, loc), "0 min");
}

TEST_F(AgendaTextTest, DetailLines) {
  auto soon = event("soon", now + 45 * 60, now + 90 * 60);
  EXPECT_EQ(AgendaText::detail(soon, now, false, loc, cal), "In 45 min");
  auto hour = event("hour", now + 60 * 60, now + 90 * 60);
  EXPECT_EQ(AgendaText::detail(hour, now, false, loc, cal), "In 1 hr");
  auto later = event("later", now + 61 * 60, now + 90 * 60);
  EXPECT_EQ(AgendaText::detail(later, now, false, loc, cal), AgendaText::timeRange(later, loc, cal));

  auto running = event("run", now - 600, at(cal, 2026, 6, 10, 10, 30));
  running.location = "Room 4";
  EXPECT_EQ(plain(AgendaText::detail(running, now, false, loc, cal)), "Now \u00B7 until 10:30 AM");
  EXPECT_EQ(plain(AgendaText::detail(running, now, true, loc, cal)), "Now \u00B7 until 10:30 AM \u00B7 Room 4");
  running.location = "";
  EXPECT_EQ(plain(AgendaText::detail(running, now, true, loc, cal)), "Now \u00B7 until 10:30 AM \u00B7 ");

  auto ended = event("ended", now - 7200, now - 3600);
  EXPECT_EQ(AgendaText::detail(ended, now, false, loc, cal), AgendaText::timeRange(ended, loc, cal));

  auto allDay = event("d", at(cal, 2026, 6, 11), at(cal, 2026, 6, 12), true);
  EXPECT_EQ(AgendaText::detail(allDay, now, false, loc, cal), "Tomorrow \u00B7 All day");
  EXPECT_EQ(AgendaText::detail(allDay, at(cal, 2026, 6, 11, 8), false, loc, cal), "All day");

  auto saturday = event("sat", at(cal, 2026, 6, 13, 14), at(cal, 2026, 6, 13, 15));
  EXPECT_EQ(AgendaText::detail(saturday, now, false, loc, cal),
            "Saturday \u00B7 " + AgendaText::timeRange(saturday, loc, cal));
}

TEST_F(AgendaTextTest, EventCounts) {
  EXPECT_EQ(AgendaText::eventCount(0), "No events");
  EXPECT_EQ(AgendaText::eventCount(1), "1 event");
  EXPECT_EQ(AgendaText::eventCount(2), "2 events");
  EXPECT_EQ(AgendaText::eventCount(1234), "1,234 events");
  EXPECT_EQ(AgendaText::eventCount(-1), "-1 events");
}

}  // namespace
}  // namespace quorvale
