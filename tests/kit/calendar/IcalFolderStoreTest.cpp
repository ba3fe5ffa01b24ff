#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "QuorvaleKit/calendar/CalendarReader.h"
#include "QuorvaleKit/calendar/IcalFolderStore.h"
#include "tests/kit/calendar/CalendarTestSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using test::at;

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A zone of the file's own, named so that only its VTIMEZONE can explain it: Central European rules.
const char* kZone =
    "BEGIN:VTIMEZONE\r\nTZID:Office Time\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

std::string workCalendar() {
  return std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n") + kZone +
         // Weekly on Mondays at 09:00 office time from 16 March, across the spring change; 30 March
         // is excluded and 6 April is moved to 14:00 with a new title.
         "BEGIN:VEVENT\r\nUID:weekly@test\r\nDTSTAMP:20260101T000000Z\r\n"
         "DTSTART;TZID=Office Time:20260316T090000\r\nDTEND;TZID=Office Time:20260316T093000\r\n"
         "RRULE:FREQ=WEEKLY;COUNT=6\r\nEXDATE;TZID=Office Time:20260330T090000\r\n"
         "SUMMARY:Weekly sync\r\nLOCATION:Room 1\\nBuilding A\r\nDESCRIPTION:Join https://zoom.us/j/777\r\n"
         "END:VEVENT\r\n"
         "BEGIN:VEVENT\r\nUID:weekly@test\r\nDTSTAMP:20260101T000000Z\r\n"
         "RECURRENCE-ID;TZID=Office Time:20260406T090000\r\n"
         "DTSTART;TZID=Office Time:20260406T140000\r\nDTEND;TZID=Office Time:20260406T143000\r\n"
         "SUMMARY:Weekly sync (moved)\r\nEND:VEVENT\r\n"
         // All day on 10 and 11 March: the end date is exclusive.
         "BEGIN:VEVENT\r\nUID:offsite@test\r\nDTSTAMP:20260101T000000Z\r\n"
         "DTSTART;VALUE=DATE:20260310\r\nDTEND;VALUE=DATE:20260312\r\nSUMMARY:Offsite\r\nEND:VEVENT\r\n"
         // An invitation the owner turned down, and one they have not answered.
         "BEGIN:VEVENT\r\nUID:declined@test\r\nDTSTAMP:20260101T000000Z\r\n"
         "DTSTART:20260311T120000Z\r\nDTEND:20260311T130000Z\r\nSUMMARY:Declined lunch\r\n"
         "ORGANIZER:mailto:boss@example.org\r\n"
         "ATTENDEE;PARTSTAT=DECLINED:mailto:Me@Example.org\r\n"
         "ATTENDEE;PARTSTAT=ACCEPTED:mailto:boss@example.org\r\nEND:VEVENT\r\n"
         "BEGIN:VEVENT\r\nUID:pending@test\r\nDTSTAMP:20260101T000000Z\r\n"
         "DTSTART:20260311T150000Z\r\nDTEND:20260311T160000Z\r\nSUMMARY:Pending review\r\n"
         "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:me@example.org\r\n"
         "ATTENDEE;PARTSTAT=DECLINED:mailto:someone@example.org\r\nEND:VEVENT\r\n"
         "BEGIN:VEVENT\r\nUID:cancelled@test\r\nDTSTAMP:20260101T000000Z\r\nSTATUS:CANCELLED\r\n"
         "DTSTART:20260312T100000Z\r\nDTEND:20260312T110000Z\r\nSUMMARY:Cancelled talk\r\nEND:VEVENT\r\n"
         "END:VCALENDAR\r\n";
}

class IcalFolderStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write(dir / "work" / "events.ics", workCalendar());
    write(dir / "work" / "displayname", "Work\n");
    write(dir / "work" / "color", "#3465A4\n");
    write(dir / "home.ics",
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Family\r\n"
          "BEGIN:VEVENT\r\nUID:dinner@test\r\nDTSTAMP:20260101T000000Z\r\n"
          "DTSTART:20260310T190000\r\nDURATION:PT2H\r\nSUMMARY:Dinner\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    write(dir / "notes.txt", "not a calendar");
  }

  IcalFolderStore store() { return IcalFolderStore({dir.path(), "Europe/Berlin", {"me@example.org"}}); }

  const AgendaStoreEvent* find(const std::vector<AgendaStoreEvent>& events, const std::string& title,
                               std::optional<TimePoint> start = std::nullopt) {
    for (const auto& e : events)
      if (e.title == title && (!start || e.start == start)) return &e;
    return nullptr;
  }

  test::TempDir dir;
  CivilCalendar berlin = test::calendarIn("Europe/Berlin");
};

TEST_F(IcalFolderStoreTest, ExpandsRecurrencesWithExclusionsAndMovedOccurrences) {
  // The user's zone is far from the file's: only the file's VTIMEZONE can place these times.
  IcalFolderStore s({dir.path(), "Asia/Tokyo", {"me@example.org"}});
  const auto events = s.events(at(berlin, 2026, 3, 1), at(berlin, 2026, 5, 1));
  std::vector<TimePoint> weekly;
  for (const auto& e : events)
    if (e.title == "Weekly sync") weekly.push_back(*e.start);
  std::ranges::sort(weekly);
  // 16, 23 March and 13, 20 April at 09:00 wall clock on both sides of the clock change.
  EXPECT_EQ(weekly, (std::vector<TimePoint>{at(berlin, 2026, 3, 16, 9), at(berlin, 2026, 3, 23, 9),
                                            at(berlin, 2026, 4, 13, 9), at(berlin, 2026, 4, 20, 9)}));
  const auto* moved = find(events, "Weekly sync (moved)");
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved->start, at(berlin, 2026, 4, 6, 14));
  EXPECT_EQ(*moved->end, at(berlin, 2026, 4, 6, 14, 30));
  EXPECT_EQ(moved->calendarItemIdentifier, "work/weekly@test");
  const auto* first = find(events, "Weekly sync", at(berlin, 2026, 3, 16, 9));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first->end - *first->start, 1800);
  EXPECT_EQ(first->location, "Room 1\nBuilding A");
  ASSERT_TRUE(first->calendar);
  EXPECT_EQ(first->calendar->title, "Work");
  EXPECT_EQ(first->calendar->color, AgendaColor::fromHex("#3465a4"));
}

TEST_F(IcalFolderStoreTest, AllDayEventsEndOnTheExclusiveDateAtLocalMidnight) {
  auto s = store();
  const auto events = s.events(at(berlin, 2026, 3, 1), at(berlin, 2026, 4, 1));
  const auto* offsite = find(events, "Offsite");
  ASSERT_TRUE(offsite);
  EXPECT_TRUE(offsite->isAllDay);
  EXPECT_EQ(*offsite->start, at(berlin, 2026, 3, 10));
  EXPECT_EQ(*offsite->end, at(berlin, 2026, 3, 12));
  // Floating times are the user's wall clock; a file's own calendar name names it.
  const auto* dinner = find(events, "Dinner");
  ASSERT_TRUE(dinner);
  EXPECT_EQ(*dinner->start, at(berlin, 2026, 3, 10, 19));
  EXPECT_EQ(*dinner->end, at(berlin, 2026, 3, 10, 21));
  EXPECT_EQ(dinner->calendar->title, "Family");
  EXPECT_FALSE(dinner->calendar->color);
}

TEST_F(IcalFolderStoreTest, MarksDeclinedAndCancelledEventsAndReadersLeaveThemOut) {
  auto s = store();
  const auto events = s.events(at(berlin, 2026, 3, 1), at(berlin, 2026, 4, 1));
  EXPECT_TRUE(find(events, "Declined lunch")->declinedByUser);
  EXPECT_FALSE(find(events, "Pending review")->declinedByUser);
  EXPECT_TRUE(find(events, "Cancelled talk")->cancelled);

  auto defaults = std::make_shared<InMemoryDefaultsStore>();
  auto auth = std::make_shared<DefaultsAgendaAuthorization>(defaults);
  CalendarReader reader(std::make_shared<IcalFolderStore>(
                            IcalFolderStore::Options{dir.path(), "Europe/Berlin", {"mailto:me@example.org"}}),
                        auth);
  const auto window = std::pair{at(berlin, 2026, 3, 10), at(berlin, 2026, 3, 13)};
  EXPECT_EQ(reader.readEvents(window), (CalendarReader::Result{AgendaAccess::notAsked, {}}));
  auth->set(false);
  EXPECT_EQ(reader.readEvents(window).first, AgendaAccess::denied);
  auth->set(true);
  const auto [access, read] = reader.readEvents(window);
  EXPECT_EQ(access, AgendaAccess::granted);
  std::vector<std::string> titles;
  for (const auto& e : read) titles.push_back(e.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Offsite", "Dinner", "Pending review"}));
}

TEST_F(IcalFolderStoreTest, WindowsKeepOnlyOverlappingOccurrences) {
  auto s = store();
  // From the end of the first weekly occurrence to the start of the second: nothing of the series.
  const auto events = s.events(at(berlin, 2026, 3, 16, 9, 30), at(berlin, 2026, 3, 23, 9));
  EXPECT_FALSE(find(events, "Weekly sync"));
  const auto touching = s.events(at(berlin, 2026, 3, 16, 9, 29), at(berlin, 2026, 3, 16, 9, 31));
  EXPECT_TRUE(find(touching, "Weekly sync"));
}

TEST_F(IcalFolderStoreTest, OneInvitationInTwoCalendarsKeepsTwoIdentities) {
  const std::string invitation =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:shared@test\r\nDTSTART:20260320T100000Z\r\n"
      "DTEND:20260320T110000Z\r\nSUMMARY:Planning\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  write(dir / "work" / "planning.ics", invitation);
  write(dir / "team" / "planning.ics", invitation);
  write(dir / "shared.ics", invitation);
  auto s = store();
  std::set<std::string> ids, eventIds, agendaIds;
  for (const auto& e : s.events(at(berlin, 2026, 3, 20), at(berlin, 2026, 3, 21))) {
    if (e.title != "Planning") continue;
    ids.insert(e.calendarItemIdentifier);
    eventIds.insert(e.eventIdentifier.value_or(""));
    agendaIds.insert(AgendaEvent::make(e)->id);
  }
  EXPECT_EQ(ids, (std::set<std::string>{"shared.ics/shared@test", "team/shared@test", "work/shared@test"}));
  EXPECT_EQ(eventIds, ids);
  EXPECT_EQ(agendaIds.size(), 3u);
}

TEST_F(IcalFolderStoreTest, LongRunningSeriesReachWindowsYearsAfterTheirStart) {
  // The window is the small hours of Tuesday 10 March 2026 in Berlin.
  const TimePoint from = at(berlin, 2026, 3, 10), to = at(berlin, 2026, 3, 10, 6);
  struct Case {
    const char* name;
    std::string vevent;
    std::vector<TimePoint> starts;
  };
  const std::vector<Case> cases = {
      {"hourly since 2020",
       "DTSTART:20200101T000000Z\r\nDURATION:PT30M\r\nRRULE:FREQ=HOURLY\r\n",
       {at(berlin, 2026, 3, 10), at(berlin, 2026, 3, 10, 1), at(berlin, 2026, 3, 10, 2), at(berlin, 2026, 3, 10, 3),
        at(berlin, 2026, 3, 10, 4), at(berlin, 2026, 3, 10, 5)}},
      {"every three hours since 2020",
       "DTSTART:20200101T000000Z\r\nDURATION:PT30M\r\nRRULE:FREQ=HOURLY;INTERVAL=3\r\n",
       {at(berlin, 2026, 3, 10, 1), at(berlin, 2026, 3, 10, 4)}},
      {"hourly in the file's zone, on Tuesdays only",
       "DTSTART;TZID=Office Time:20200107T000000\r\nDURATION:PT15M\r\nRRULE:FREQ=HOURLY;BYDAY=TU;BYHOUR=2,4\r\n",
       {at(berlin, 2026, 3, 10, 2), at(berlin, 2026, 3, 10, 4)}},
      {"daily all day since 1960", "DTSTART;VALUE=DATE:19600101\r\nRRULE:FREQ=DAILY\r\n", {at(berlin, 2026, 3, 10)}},
      {"an occurrence still running at the window's start",
       "DTSTART:20200101T210000\r\nDURATION:PT5H\r\nRRULE:FREQ=HOURLY;INTERVAL=24\r\n",
       {at(berlin, 2026, 3, 9, 21)}},
      {"ended before the window",
       "DTSTART:20200101T000000Z\r\nDURATION:PT30M\r\nRRULE:FREQ=HOURLY;UNTIL=20250101T000000Z\r\n",
       {}},
      {"counted, reaching the window",
       "DTSTART:20260309T000000Z\r\nDURATION:PT30M\r\nRRULE:FREQ=HOURLY;COUNT=26\r\n",
       {at(berlin, 2026, 3, 10), at(berlin, 2026, 3, 10, 1), at(berlin, 2026, 3, 10, 2)}},
      {"counted, ended before the window",
       "DTSTART:20260301T000000Z\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY;COUNT=3\r\n",
       {}},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n") + kZone +
                             "BEGIN:VEVENT\r\nUID:long@test\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Series\r\n" +
                             c.vevent + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    std::vector<TimePoint> starts;
    for (const auto& e : IcalFolderStore::parse(text, {}, from, to, "Europe/Berlin", {})) starts.push_back(*e.start);
    std::ranges::sort(starts);
    EXPECT_EQ(starts, c.starts) << c.name;
  }
}

TEST_F(IcalFolderStoreTest, BrokenFilesAndMissingFoldersReadAsNothing) {
  write(dir / "work" / "broken.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:half");
  auto s = store();
  EXPECT_FALSE(s.events(at(berlin, 2026, 3, 1), at(berlin, 2026, 4, 1)).empty());
  IcalFolderStore missing({dir / "nowhere", "Europe/Berlin", {}});
  EXPECT_TRUE(missing.events(at(berlin, 2026, 3, 1), at(berlin, 2026, 4, 1)).empty());
}

TEST_F(IcalFolderStoreTest, FifosNamedLikeCalendarsAreNotRead) {
  const auto fifo = dir / "a-pipe.ics";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, dir / "work" / "linked-pipe.ics");
  // A calendar kept elsewhere and linked in is read.
  write(dir / "elsewhere" / "linked.ics",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:linked@test\r\nDTSTAMP:20260101T000000Z\r\n"
        "DTSTART:20260311T090000Z\r\nDURATION:PT1H\r\nSUMMARY:Linked\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  std::filesystem::create_symlink(dir / "elsewhere" / "linked.ics", dir / "linked.ics");
  auto s = store();
  std::vector<AgendaStoreEvent> events;
  EXPECT_TRUE(
      test::returnsDespiteFifo(fifo, [&] { events = s.events(at(berlin, 2026, 3, 1), at(berlin, 2026, 4, 1)); }));
  EXPECT_TRUE(find(events, "Dinner"));
  EXPECT_TRUE(find(events, "Linked"));
  EXPECT_FALSE(events.empty());
}

TEST_F(IcalFolderStoreTest, WatchReportsNewFiles) {
  test::qtApplication();
  auto s = store();
  std::atomic<int> changes = 0;
  auto subscription = s.watch([&] { ++changes; });
  write(dir / "work" / "new.ics",
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:n@test\r\nDTSTART:20260320T100000Z\r\n"
        "DTEND:20260320T110000Z\r\nSUMMARY:New\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  test::spinUntil([&] { return changes > 0; }, 30);
  EXPECT_GT(changes.load(), 0);
  EXPECT_TRUE(find(s.events(at(berlin, 2026, 3, 20), at(berlin, 2026, 3, 21)), "New"));
  subscription.cancel();
  const int before = changes;
  write(dir / "work" / "later.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  test::spinFor(0.1);
  EXPECT_EQ(changes.load(), before);
}

TEST_F(IcalFolderStoreTest, WatchWaitsForARootMadeLater) {
  // Nothing synced yet: neither the root nor its parent exist when the watch starts.
  test::qtApplication();
  const auto root = dir / "later" / "calendars";
  IcalFolderStore s({root, "Europe/Berlin", {}});
  std::atomic<int> changes = 0;
  auto subscription = s.watch([&] { ++changes; });
  // Unrelated entries beside the awaited folder are not changes of the calendars.
  write(dir / "elsewhere.txt", "x");
  std::filesystem::create_directories(dir / "other");
  test::spinFor(0.1);
  EXPECT_EQ(changes.load(), 0);

  std::filesystem::create_directories(root / "work");
  test::spinUntil([&] { return changes > 0; }, 30);
  ASSERT_GT(changes.load(), 0);
  // The report came after the root and its folders were watched: a new calendar file is heard.
  const int before = changes;
  write(root / "work" / "new.ics",
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:n@test\r\nDTSTART:20260320T100000Z\r\n"
        "DTEND:20260320T110000Z\r\nSUMMARY:New\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  test::spinUntil([&] { return changes > before; }, 30);
  EXPECT_GT(changes.load(), before);
  EXPECT_TRUE(find(s.events(at(berlin, 2026, 3, 20), at(berlin, 2026, 3, 21)), "New"));

  // The root removed and made again is waited for the same way.
  std::filesystem::remove_all(root);
  test::spinFor(0.1);
  std::filesystem::create_directories(root);
  const int again = changes;
  write(root / "home.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  test::spinUntil([&] { return changes > again; }, 30);
  EXPECT_GT(changes.load(), again);
}

}  // namespace
}  // namespace quorvale
