#include <gtest/gtest.h>

#include <algorithm>

#include "QuorvaleKit/calendar/AgendaEvent.h"
#include "tests/kit/calendar/CalendarTestSupport.h"

namespace quorvale {
namespace {

AgendaStoreEvent storeEvent() {
  AgendaStoreEvent e;
  e.calendarItemIdentifier = "ITEM";
  e.eventIdentifier = "EVT";
  e.start = 1000;
  e.end = 2000;
  e.title = "Standup";
  e.calendar = AgendaStoreEvent::Calendar{"Work", AgendaColor{0.1, 0.2, 0.3}};
  return e;
}

TEST(AgendaEventTest, MissingStartOrEndGivesNoEvent) {
  auto e = storeEvent();
  e.start.reset();
  EXPECT_FALSE(AgendaEvent::make(e));
  e = storeEvent();
  e.end.reset();
  EXPECT_FALSE(AgendaEvent::make(e));
  EXPECT_TRUE(AgendaEvent::make(storeEvent()));
}

TEST(AgendaEventTest, TitlesAreTrimmedAndBlankOnesNamedNewEvent) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "New Event"},  {"", "New Event"},
      {"  \n\t ", "New Event"},     {" Lunch\n", "Lunch"},
      {"\u2028Plan\u00A0", "Plan"}, {"Two  words", "Two  words"},
  };
  for (const auto& [title, expected] : cases) {
    auto e = storeEvent();
    e.title = title;
    EXPECT_EQ(AgendaEvent::make(e)->title, expected) << title.value_or("(none)");
  }
}

TEST(AgendaEventTest, LocationsAreCleanedAndBareLinksDropped) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {"  Room 4  \n\nBuilding B\t", "Room 4, Building B"},
      {"\r\n  \n ", std::nullopt},
      {std::nullopt, std::nullopt},
      {"https://example.org/room", std::nullopt},
      {"  https://zoom.us/j/123 \n", std::nullopt},
      {"Room 4 https://example.org/room", "Room 4 https://example.org/room"},
      {"Caf\u00E9\u2029Floor 2", "Caf\u00E9, Floor 2"},
  };
  for (const auto& [raw, expected] : cases) {
    auto e = storeEvent();
    e.location = raw;
    EXPECT_EQ(AgendaEvent::make(e)->location, expected) << raw.value_or("(none)");
  }
}

TEST(AgendaEventTest, ALinkOnlyLocationStillCarriesTheCall) {
  auto e = storeEvent();
  e.location = "https://zoom.us/j/123";
  const auto event = AgendaEvent::make(e);
  EXPECT_FALSE(event->location);
  ASSERT_TRUE(event->call);
  EXPECT_EQ(event->call->service, AgendaCall::Service::zoom);
  EXPECT_EQ(event->call->url, "https://zoom.us/j/123");
}

TEST(AgendaEventTest, CallIsSearchedInLinkThenLocationThenNotes) {
  auto e = storeEvent();
  e.notes = "Join https://zoom.us/j/999";
  e.location = "Room 1, https://teams.microsoft.com/l/meetup-join/abc";
  EXPECT_EQ(AgendaEvent::make(e)->call->service, AgendaCall::Service::teams);
  e.url = "https://meet.google.com/abc-defg-hij";
  EXPECT_EQ(AgendaEvent::make(e)->call->service, AgendaCall::Service::googleMeet);
  e.url.reset();
  e.location.reset();
  EXPECT_EQ(AgendaEvent::make(e)->call->service, AgendaCall::Service::zoom);
  e.notes = "No call here, see https://example.org";
  EXPECT_FALSE(AgendaEvent::make(e)->call);
}

TEST(AgendaEventTest, IdsJoinItemAndStartSecondsWithAFraction) {
  auto e = storeEvent();
  e.start = 100;
  EXPECT_EQ(AgendaEvent::make(e)->id, "ITEM@100.0");
  e.start = 100.25;
  EXPECT_EQ(AgendaEvent::make(e)->id, "ITEM@100.25");
  e.start = -3.5;
  EXPECT_EQ(AgendaEvent::make(e)->id, "ITEM@-3.5");
  e.start = 0.1;
  EXPECT_EQ(AgendaEvent::make(e)->id, "ITEM@0.1");
  auto other = storeEvent();
  other.start = 86500;
  EXPECT_NE(AgendaEvent::make(other)->id, AgendaEvent::make(storeEvent())->id);
}

TEST(AgendaEventTest, CalendarlessEventsHaveNoTitleNoColourAndTintRed) {
  auto e = storeEvent();
  e.calendar.reset();
  const auto event = AgendaEvent::make(e);
  EXPECT_EQ(event->calendarTitle, "");
  EXPECT_FALSE(event->calendarColor);
  EXPECT_EQ(event->tint(), AgendaColor::systemRed());
  const auto withColour = AgendaEvent::make(storeEvent());
  EXPECT_EQ(withColour->calendarTitle, "Work");
  EXPECT_EQ(withColour->tint(), (AgendaColor{0.1, 0.2, 0.3}));
  EXPECT_EQ(withColour->eventIdentifier, "EVT");
}

TEST(AgendaEventTest, ColoursParseFromHexOnly) {
  EXPECT_EQ(AgendaColor::fromHex("#ff0000"), (AgendaColor{1, 0, 0}));
  EXPECT_EQ(AgendaColor::fromHex("#0F0"), (AgendaColor{0, 1, 0}));
  EXPECT_EQ(AgendaColor::fromHex("#0000ffcc"), (AgendaColor{0, 0, 1}));
  for (const char* bad : {"", "ff0000", "#ff00", "#gg0000", "red"}) EXPECT_FALSE(AgendaColor::fromHex(bad)) << bad;
}

TEST(AgendaEventTest, TimeTestsAtTheirEdges) {
  auto e = test::event("a", 1000, 2000);
  e.call = AgendaCall{AgendaCall::Service::zoom, "https://zoom.us/j/1"};
  EXPECT_FALSE(e.canJoin(399.9));
  EXPECT_TRUE(e.canJoin(400));
  EXPECT_TRUE(e.canJoin(1999));
  EXPECT_FALSE(e.canJoin(2000));
  e.isAllDay = true;
  EXPECT_FALSE(e.canJoin(1500));
  e.isAllDay = false;
  e.call.reset();
  EXPECT_FALSE(e.canJoin(1500));

  EXPECT_TRUE(e.isHappening(1000));
  EXPECT_FALSE(e.isHappening(2000));
  EXPECT_FALSE(e.isHappening(999));
  EXPECT_TRUE(e.hasEnded(2000));
  EXPECT_FALSE(e.hasEnded(1999));
}

TEST(AgendaEventTest, OverlapsKeepsZeroLengthEventsThatStartInside) {
  const TimePoint a = 1000, b = 2000;
  EXPECT_TRUE(test::event("z", a, a).overlaps(a, b));
  EXPECT_FALSE(test::event("z", b, b).overlaps(a, b));
  EXPECT_FALSE(test::event("e", 500, a).overlaps(a, b));
  EXPECT_TRUE(test::event("n", a, 900).overlaps(a, b));
  EXPECT_TRUE(test::event("s", 500, 1001).overlaps(a, b));
  EXPECT_TRUE(test::event("w", 500, 3000).overlaps(a, b));
}

TEST(AgendaEventTest, AgendaOrderPutsAllDayFirstThenStartEndTitleId) {
  const auto allDayTomorrow = test::event("x", 90000, 180000, true);
  const auto timedNow = test::event("y", 10, 20);
  EXPECT_TRUE(AgendaEvent::agendaOrder(allDayTomorrow, timedNow));
  EXPECT_FALSE(AgendaEvent::agendaOrder(timedNow, allDayTomorrow));

  std::vector<AgendaEvent> events = {
      test::event("2", 10, 30, false, "b"), test::event("1", 10, 30, false, "b"),
      test::event("3", 10, 30, false, "a"), test::event("4", 10, 20, false, "z"),
      test::event("5", 5, 50, false, "z"),  test::event("6", 10, 30, false, "Zed"),
  };
  std::ranges::sort(events, AgendaEvent::agendaOrder);
  std::vector<std::string> ids;
  for (const auto& e : events) ids.push_back(e.id);
  // "Zed" before "a": upper case sorts first.
  EXPECT_EQ(ids, (std::vector<std::string>{"5", "4", "6", "3", "1", "2"}));
  EXPECT_FALSE(AgendaEvent::agendaOrder(events[0], events[0]));
}

TEST(AgendaEventTest, TextOrderTreatsCanonicalEquivalentsAsEqual) {
  // "é" precomposed and as "e" with a combining accent.
  EXPECT_EQ(agendaTextOrder("caf\u00E9", "cafe\u0301"), 0);
  EXPECT_LT(agendaTextOrder("Z", "a"), 0);
  EXPECT_GT(agendaTextOrder("b", "a"), 0);
}

}  // namespace
}  // namespace quorvale
