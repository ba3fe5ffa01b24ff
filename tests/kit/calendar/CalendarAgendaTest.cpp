#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "QuorvaleKit/calendar/CalendarAgenda.h"
#include "QuorvaleKit/calendar/CalendarMonthEvents.h"
#include "QuorvaleKit/calendar/CalendarMonthGrid.h"
#include "QuorvaleKit/system/Activity.h"
#include "tests/kit/calendar/CalendarTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using test::at;

// Holds reads on the monitor's worker until released.
class Gate {
 public:
  void close() {
    std::lock_guard lock(m_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void pass() {
    std::unique_lock lock(m_);
    waiting_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    waiting_ = false;
  }
  void awaitWaiter() {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return waiting_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = true;
  bool waiting_ = false;
};

AgendaStoreEvent stored(std::string id, TimePoint start, TimePoint end, std::string title = "Meeting") {
  AgendaStoreEvent e;
  e.calendarItemIdentifier = std::move(id);
  e.start = start;
  e.end = end;
  e.title = std::move(title);
  return e;
}

class CalendarMonitorTest : public ::testing::Test {
 protected:
  CalendarMonitorTest() : loop(at(cal, 2026, 6, 10, 9)) {
    store->setEvents({stored("b", loop.now() + 3600, loop.now() + 7200, "Later"),
                      stored("a", loop.now() + 600, loop.now() + 1200, "Sooner"),
                      stored("gone", loop.now() - 86400 * 3, loop.now() - 86400 * 2)});
    auth->set(true);
  }

  CalendarServices services() {
    CalendarServices s;
    s.store = store;
    s.authorization = auth;
    s.calendar = [c = cal] { return c; };
    s.openURL = [this](const std::string& url) { opened.push_back("url:" + url); };
    s.openEvent = [this](const AgendaEvent& e) {
      opened.push_back("event:" + e.eventIdentifier.value_or(""));
      return true;
    };
    s.openCalendarApp = [this] { opened.push_back("app"); };
    s.openPrivacySettings = [this] { opened.push_back("privacy"); };
    return s;
  }

  // Runs the loop until the condition holds, letting the reader's thread work in between.
  template <class F>
  bool pump(F condition) {
    for (int i = 0; i < 2000; ++i) {
      loop.runPending();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Runs the loop a little while for work that should not happen.
  void settle() {
    for (int i = 0; i < 30; ++i) {
      loop.runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  CivilCalendar cal = test::calendarIn("Europe/Berlin", "en_GB");
  test::ManualMainLoop loop;
  std::shared_ptr<ReportedActivitySource> source = std::make_shared<ReportedActivitySource>();
  QuorvaleActivity activity{source, loop};
  std::shared_ptr<InMemoryAgendaStore> store = std::make_shared<InMemoryAgendaStore>();
  std::shared_ptr<DefaultsAgendaAuthorization> auth =
      std::make_shared<DefaultsAgendaAuthorization>(std::make_shared<InMemoryDefaultsStore>());
  std::vector<std::string> opened;
};

std::vector<std::string> titles(const std::vector<AgendaEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.title);
  return out;
}

TEST_F(CalendarMonitorTest, FirstDemandStartsAndReadsTheNextEightDaysInOrder) {
  CalendarAgenda agenda(loop, activity, services());
  EXPECT_EQ(agenda.access(), AgendaAccess::granted);
  EXPECT_FALSE(agenda.isRunning());
  settle();
  EXPECT_EQ(store->readCount(), 0);
  DemandToken view1 = agenda.demand();
  EXPECT_TRUE(agenda.isRunning());
  ASSERT_TRUE(pump([&] { return agenda.hasRead(); }));
  EXPECT_EQ(titles(agenda.events()), (std::vector<std::string>{"Sooner", "Later"}));
  EXPECT_EQ(agenda.midnightFireTime(), at(cal, 2026, 6, 11) + 1.0);

  // An empty calendar still counts as read.
  store->setEvents({});
  ASSERT_TRUE(pump([&] { return agenda.events().empty(); }));
  EXPECT_TRUE(agenda.hasRead());
}

TEST_F(CalendarMonitorTest, ReadWindowRunsFromTodaysMidnightForEightCalendarDays) {
  // 23:30 on the Saturday before the autumn clock change: the eighth day ends at local midnight.
  test::ManualMainLoop late(at(cal, 2026, 10, 24, 23, 30));
  store->setEvents({stored("yesterday", at(cal, 2026, 10, 23, 22), at(cal, 2026, 10, 24, 1), "Overnight"),
                    stored("last", at(cal, 2026, 10, 31, 23, 30), at(cal, 2026, 11, 1, 0, 30), "Last"),
                    stored("beyond", at(cal, 2026, 11, 1, 1), at(cal, 2026, 11, 1, 2), "Beyond")});
  CalendarAgenda agenda(late, activity, services());
  DemandToken view1 = agenda.demand();
  for (int i = 0; i < 2000 && !agenda.hasRead(); ++i) {
    late.runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(titles(agenda.events()), (std::vector<std::string>{"Overnight", "Last"}));
}

TEST_F(CalendarMonitorTest, StopWaitsForTheLastDemandAndTheDelay) {
  CalendarAgenda agenda(loop, activity, services());
  int starts = 0, stops = 0;
  bool running = agenda.isRunning();
  auto sub = agenda.observe([&] {
    if (agenda.isRunning() != std::exchange(running, agenda.isRunning())) (running ? starts : stops)++;
  });
  DemandToken view1 = agenda.demand();
  DemandToken view2 = agenda.demand();
  ASSERT_TRUE(pump([&] { return agenda.hasRead(); }));
  view1.reset();
  loop.runPending();
  EXPECT_FALSE(agenda.hasPendingStop());
  view2.reset();
  loop.runPending();
  EXPECT_TRUE(agenda.hasPendingStop());
  loop.advance(1.9);
  view2 = agenda.demand();
  EXPECT_FALSE(agenda.hasPendingStop());
  loop.advance(5);
  EXPECT_TRUE(agenda.isRunning());
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(stops, 0);

  view2.reset();
  loop.runPending();
  loop.advance(2.0);
  EXPECT_FALSE(agenda.isRunning());
  EXPECT_EQ(stops, 1);
  // The last values stay.
  EXPECT_TRUE(agenda.hasRead());
  EXPECT_EQ(agenda.events().size(), 2u);
  EXPECT_EQ(agenda.access(), AgendaAccess::granted);
  EXPECT_FALSE(agenda.midnightFireTime());
  EXPECT_TRUE(pump([&] { return store->releaseCount() >= 1; }));

  // A token given a new demand withdraws its old one; an empty token withdraws nothing.
  DemandToken view3 = agenda.demand();
  view3 = agenda.demand();
  view3.reset();
  loop.runPending();
  EXPECT_TRUE(agenda.hasPendingStop());
  loop.advance(2.0);
  EXPECT_FALSE(agenda.isRunning());
  DemandToken never;
  never.reset();
  loop.runPending();
  EXPECT_FALSE(agenda.hasPendingStop());
}

TEST_F(CalendarMonitorTest, ADemandReturningDuringTheDelayRereadsOnlyWithoutAccess) {
  CalendarAgenda agenda(loop, activity, services());
  DemandToken view1 = agenda.demand();
  ASSERT_TRUE(pump([&] { return agenda.hasRead(); }));
  const int reads = store->readCount();
  view1.reset();
  loop.runPending();
  view1 = agenda.demand();
  settle();
  EXPECT_EQ(store->readCount(), reads);

  auth->set(false);
  store->setEvents({});
  ASSERT_TRUE(pump([&] { return agenda.access() == AgendaAccess::denied; }));
  EXPECT_TRUE(agenda.events().empty());
  // Access granted in the settings meanwhile shows up when a view comes back.
  store->setEvents({stored("x", loop.now() + 60, loop.now() + 120, "Back")});
  settle();
  auth->set(true);
  view1.reset();
  loop.runPending();
  view1 = agenda.demand();
  ASSERT_TRUE(pump([&] { return agenda.access() == AgendaAccess::granted; }));
  ASSERT_TRUE(pump([&] { return titles(agenda.events()) == std::vector<std::string>{"Back"}; }));
}

TEST_F(CalendarMonitorTest, ChangesDuringAReadCauseExactlyOneMoreRead) {
  CalendarAgenda agenda(loop, activity, services());
  Gate gate;
  gate.close();
  store->setReadHook([&] { gate.pass(); });
  DemandToken view1 = agenda.demand();
  gate.awaitWaiter();
  for (int i = 0; i < 3; ++i) store->setEvents({stored("n", loop.now() + 60, loop.now() + 120, "New")});
  agenda.refresh();
  settle();
  store->setReadHook({});
  gate.open();
  ASSERT_TRUE(pump([&] { return store->readCount() == 2 && agenda.events().size() == 1; }));
  settle();
  EXPECT_EQ(store->readCount(), 2);
}

TEST_F(CalendarMonitorTest, AResultFromBeforeAStopIsDropped) {
  CalendarAgenda agenda(loop, activity, services());
  std::vector<std::vector<std::string>> published;
  auto sub = agenda.observe([&](const CalendarEvents& state) { published.push_back(titles(state.events)); });
  Gate gate;
  gate.close();
  int call = 0;
  // The loop's clock belongs to the main thread; the hook runs on the reader's.
  const TimePoint t0 = loop.now();
  store->setReadHook([&] {
    if (++call == 1) {
      gate.pass();
      store->setEvents({stored("old", t0 + 60, t0 + 120, "Old")});
    } else {
      store->setEvents({stored("new", t0 + 60, t0 + 120, "New")});
    }
  });
  DemandToken view1 = agenda.demand();
  gate.awaitWaiter();
  view1.reset();
  loop.runPending();
  loop.advance(2.0);
  EXPECT_FALSE(agenda.isRunning());
  view1 = agenda.demand();
  gate.open();
  ASSERT_TRUE(pump([&] { return titles(agenda.events()) == std::vector<std::string>{"New"}; }));
  settle();
  for (const auto& list : published) EXPECT_NE(list, std::vector<std::string>{"Old"});
}

TEST_F(CalendarMonitorTest, UnchangedReadsPublishNothing) {
  CalendarAgenda agenda(loop, activity, services());
  DemandToken view1 = agenda.demand();
  ASSERT_TRUE(pump([&] { return agenda.hasRead(); }));
  int notices = 0;
  auto sub = agenda.observe([&] { ++notices; });
  const int reads = store->readCount();
  agenda.refresh();
  ASSERT_TRUE(pump([&] { return store->readCount() > reads; }));
  settle();
  EXPECT_EQ(notices, 0);
}

TEST_F(CalendarMonitorTest, MidnightTimerReadsTheNewDay) {
  CalendarAgenda agenda(loop, activity, services());
  DemandToken view1 = agenda.demand();
  ASSERT_TRUE(pump([&] { return agenda.hasRead(); }));
  const int reads = store->readCount();
  const TimePoint fire = *agenda.midnightFireTime();
  loop.advance(fire - loop.now() - 0.5);
  settle();
  EXPECT_EQ(store->readCount(), reads);
  loop.advance(1.0);
  ASSERT_TRUE(pump([&] { return store->readCount() == reads + 1; }));
  ASSERT_TRUE(pump([&] { return agenda.midnightFireTime() == at(cal, 2026, 6, 12) + 1.0; }));
}

TEST_F(CalendarMonitorTest, PausesHoldReadsUntilWake) {
  CalendarAgenda agenda(loop, activity, services());
  DemandToken view1 = agenda.demand();
  ASSERT_TRUE(pump([&] { return agenda.hasRead(); }));
  const int reads = store->readCount();
  activity.pause(ActivityPause::asleep);
  store->setEvents({});
  settle();
  EXPECT_EQ(store->readCount(), reads);
  activity.resume(ActivityPause::asleep);
  ASSERT_TRUE(pump([&] { return agenda.events().empty(); }));
}

TEST_F(CalendarMonitorTest, DemoModeShowsTheCallersEventsSorted) {
  CalendarAgenda agenda(loop, activity, services());
  Gate gate;
  gate.close();
  store->setReadHook([&] { gate.pass(); });
  DemandToken view1 = agenda.demand();
  gate.awaitWaiter();
  auto late = test::event("late", loop.now() + 7200, loop.now() + 9000, false, "Late");
  auto allDay = test::event("day", at(cal, 2026, 6, 11), at(cal, 2026, 6, 12), true, "Day");
  auth->set(false);
  agenda.setDemo(CalendarAgenda::demoState({late, allDay}));
  EXPECT_TRUE(agenda.isDemo());
  EXPECT_EQ(titles(agenda.events()), (std::vector<std::string>{"Day", "Late"}));
  EXPECT_EQ(agenda.access(), AgendaAccess::granted);
  EXPECT_TRUE(agenda.hasRead());
  store->setReadHook({});
  gate.open();
  settle();
  // The read under way is dropped, and changes read nothing in demo mode.
  EXPECT_EQ(titles(agenda.events()), (std::vector<std::string>{"Day", "Late"}));
  const int reads = store->readCount();
  store->setEvents({});
  settle();
  EXPECT_EQ(store->readCount(), reads);

  agenda.setDemoClockOffset(3600);
  EXPECT_EQ(agenda.clock(100), 3700);
  agenda.openEvent(late);
  agenda.joinCall(late);
  agenda.requestAccess();
  agenda.openCalendarApp();
  agenda.openPrivacySettings();
  EXPECT_EQ(opened, (std::vector<std::string>{"app", "privacy"}));

  agenda.setDemo(std::nullopt);
  EXPECT_EQ(agenda.demoClockOffset(), 0);
  EXPECT_EQ(agenda.clock(100), 100);
  EXPECT_TRUE(agenda.events().empty());
  EXPECT_FALSE(agenda.hasRead());
  EXPECT_EQ(agenda.access(), AgendaAccess::denied);
  // Leaving demo mode reads again, here without access.
  ASSERT_TRUE(pump([&] { return agenda.hasRead(); }));
  EXPECT_EQ(agenda.access(), AgendaAccess::denied);
  EXPECT_TRUE(agenda.events().empty());
}

TEST_F(CalendarMonitorTest, OpeningEventsAndCalls) {
  CalendarAgenda agenda(loop, activity, services());
  auto e = test::event("e", loop.now(), loop.now() + 60);
  agenda.openEvent(e);
  e.eventIdentifier = "abc";
  agenda.openEvent(e);
  agenda.joinCall(e);
  e.call = AgendaCall{AgendaCall::Service::zoom, "https://zoom.us/j/1"};
  agenda.joinCall(e);
  EXPECT_EQ(opened, (std::vector<std::string>{"app", "event:abc", "url:https://zoom.us/j/1"}));
}

TEST_F(CalendarMonitorTest, AccessRequestGrantsWhenNeverAskedAndRereads) {
  auto fresh = std::make_shared<DefaultsAgendaAuthorization>(std::make_shared<InMemoryDefaultsStore>());
  auth = fresh;
  CalendarAgenda agenda(loop, activity, services());
  EXPECT_EQ(agenda.access(), AgendaAccess::notAsked);
  DemandToken view1 = agenda.demand();
  ASSERT_TRUE(pump([&] { return agenda.hasRead(); }));
  EXPECT_TRUE(agenda.events().empty());
  EXPECT_EQ(store->readCount(), 0);
  agenda.requestAccess();
  ASSERT_TRUE(pump([&] { return agenda.events().size() == 2; }));
  EXPECT_EQ(agenda.access(), AgendaAccess::granted);
  // An answer already given stands.
  fresh->set(false);
  agenda.requestAccess();
  ASSERT_TRUE(pump([&] { return agenda.access() == AgendaAccess::denied; }));
}

TEST_F(CalendarMonitorTest, ViewDemandsFollowScreenAndActivity) {
  CalendarAgenda agenda(loop, activity, services());
  {
    CalendarAgendaDemand view(agenda, true);
    view.setActive(false);
    view.setActive(true);
    EXPECT_FALSE(view.holds());
    EXPECT_FALSE(agenda.isRunning());
    view.appear();
    EXPECT_TRUE(view.holds());
    EXPECT_TRUE(agenda.isRunning());
    view.setActive(false);
    loop.runPending();
    EXPECT_TRUE(agenda.hasPendingStop());
    view.setActive(true);
    EXPECT_FALSE(agenda.hasPendingStop());
    view.disappear();
    loop.runPending();
    EXPECT_TRUE(agenda.hasPendingStop());
    view.setActive(false);
    view.setActive(true);
    loop.runPending();
    EXPECT_TRUE(agenda.hasPendingStop());
    view.appear();
    EXPECT_FALSE(agenda.hasPendingStop());
    // Another view's demand is its own: this one going leaves it.
    CalendarAgendaDemand other(agenda, true);
    other.appear();
    other.disappear();
    loop.runPending();
    EXPECT_FALSE(agenda.hasPendingStop());
  }
  // The view went away while on screen.
  loop.runPending();
  EXPECT_TRUE(agenda.hasPendingStop());
  loop.advance(2.0);
  EXPECT_FALSE(agenda.isRunning());
}

TEST_F(CalendarMonitorTest, ClockChangesRereadWhileRunning) {
  std::function<void()> clockSet;
  int watches = 0;
  auto s = services();
  s.watchClock = [&](std::function<void()> changed) {
    ++watches;
    clockSet = std::move(changed);
    return Subscription([&] { clockSet = nullptr; });
  };
  CalendarAgenda agenda(loop, activity, s);
  DemandToken view1 = agenda.demand();
  ASSERT_TRUE(pump([&] { return agenda.hasRead(); }));
  ASSERT_TRUE(clockSet);
  const int reads = store->readCount();
  clockSet();
  ASSERT_TRUE(pump([&] { return store->readCount() == reads + 1; }));
  view1.reset();
  loop.runPending();
  loop.advance(2.0);
  EXPECT_FALSE(clockSet);
  EXPECT_EQ(watches, 1);
}

TEST_F(CalendarMonitorTest, MonthEventsReadFromTheFirstRowForThreeMonths) {
  store->setEvents({stored("before", at(cal, 2026, 5, 31, 10), at(cal, 2026, 5, 31, 11), "Sunday before"),
                    stored("first", at(cal, 2026, 6, 1, 10), at(cal, 2026, 6, 1, 11), "First"),
                    stored("aug", at(cal, 2026, 8, 31, 10), at(cal, 2026, 8, 31, 11), "August"),
                    stored("sep", at(cal, 2026, 9, 1, 0), at(cal, 2026, 9, 1, 1), "September")});
  auto cancelled = stored("x", at(cal, 2026, 6, 2, 10), at(cal, 2026, 6, 2, 11), "Cancelled");
  cancelled.cancelled = true;
  auto events = store->events(-1e12, 1e12);
  events.push_back(cancelled);
  store->setEvents(events);
  CalendarMonthEvents month(loop, activity, services());
  DemandToken viewM = month.demand();
  ASSERT_TRUE(pump([&] { return month.hasRead(); }));
  // June 2026 begins on a Monday, the calendar's first weekday.
  EXPECT_EQ(month.lastWindow(), (std::pair{at(cal, 2026, 6, 1), at(cal, 2026, 9, 1)}));
  EXPECT_EQ(titles(month.events()), (std::vector<std::string>{"First", "August"}));
  viewM.reset();
  loop.runPending();
  loop.advance(2.0);
  EXPECT_FALSE(month.isRunning());
  EXPECT_TRUE(month.hasRead());
  auth->set(false);
  viewM = month.demand();
  ASSERT_TRUE(pump([&] { return month.access() == AgendaAccess::denied; }));
  EXPECT_TRUE(month.events().empty());
}

}  // namespace
}  // namespace quorvale
