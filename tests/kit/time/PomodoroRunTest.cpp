#include <gtest/gtest.h>

#include "QuorvaleKit/time/Pomodoro.h"

namespace quorvale {
namespace {

using nlohmann::json;
using enum PomodoroPhase;
using Ending = PomodoroRun::Ending;

DayCalendar zone(const char* id) { return *DayCalendar::gregorian(id); }

constexpr TimePoint kT = 763189200;  // 2025-03-09 00:00 in New York (05:00 UTC), the day clocks go forward

TEST(PomodoroRun, FreshRun) {
  const auto run = PomodoroRun::fresh();
  EXPECT_EQ(run.remaining(kT), 1500);
  EXPECT_EQ(run.remainingFraction(kT), 1);
  EXPECT_EQ(run.roundNumber(), 1);
  EXPECT_TRUE(run.isAtStart());
  EXPECT_FALSE(run.isActive());
  EXPECT_EQ(PomodoroRun::withLengths({0, 5, 500}).duration, 60);
  EXPECT_EQ(PomodoroRun::withLengths({0, 5, 500}).lengths.longBreak, 500);
}

TEST(PomodoroRun, ToggleStartsPausesAndResumes) {
  auto run = PomodoroRun::fresh();
  run.toggle(kT);
  EXPECT_EQ(run.endsAt, kT + 1500);
  run.toggle(kT + 100.2);
  EXPECT_EQ(run.pausedLeft, 1400);
  EXPECT_FALSE(run.endsAt);
  EXPECT_EQ(run.remaining(kT + 9999), 1400);
  run.toggle(kT + 500);
  EXPECT_EQ(run.endsAt, kT + 1900);
  EXPECT_FALSE(run.pausedLeft);
  // Paused after its end but before anyone ended it: 0 s left.
  run.toggle(kT + 5000);
  EXPECT_EQ(run.pausedLeft, 0);
}

// Steps of a run on a clock, as a table: each row acts and states what the run shows afterwards.
TEST(PomodoroRun, PhasesMoveByTheRules) {
  const auto ny = zone("America/New_York");
  enum class Act { toggle, skip, reset, end, setFocus, setLong };
  struct Step {
    const char* name;
    Act act;
    double at;  // seconds after kT
    Ending ending;
    PomodoroPhase phase;
    bool running, paused;
    std::int64_t finished, duration, count;
  };
  const Step steps[] = {
      {"start", Act::toggle, 0, Ending::none(), focus, true, false, 0, 1500, 0},
      {"a second early", Act::end, 1499, Ending::none(), focus, true, false, 0, 1500, 0},
      {"on time: break starts", Act::end, 1500, Ending::ended(focus), shortBreak, true, false, 1, 300, 1},
      {"break ends: focus waits", Act::end, 1800, Ending::ended(shortBreak), focus, false, false, 1, 1500, 1},
      {"start focus 2", Act::toggle, 1800, Ending::none(), focus, true, false, 1, 1500, 1},
      {"120 s late is on time", Act::end, 3420, Ending::ended(focus), shortBreak, true, false, 2, 300, 2},
      {"skip the break while running", Act::skip, 3500, Ending::none(), focus, true, false, 2, 1500, 2},
      {"121 s late: break waits", Act::end, 5121, Ending::endedLate(focus), shortBreak, false, false, 3, 300, 3},
      {"skip the stopped break", Act::skip, 5200, Ending::none(), focus, false, false, 3, 1500, 3},
      {"focus length to 0 while stopped", Act::setFocus, 5200, Ending::none(), focus, false, false, 3, 60, 3},
      {"start focus 4", Act::toggle, 5200, Ending::none(), focus, true, false, 3, 60, 3},
      {"long break after the fourth", Act::end, 5260, Ending::ended(focus), longBreak, true, false, 4, 900, 4},
      {"pause the long break", Act::toggle, 5300, Ending::none(), longBreak, false, true, 4, 900, 4},
      {"long length while paused keeps it", Act::setLong, 5300, Ending::none(), longBreak, false, true, 4, 900, 4},
      {"a paused run never ends", Act::end, 99999, Ending::none(), longBreak, false, true, 4, 900, 4},
      {"resume", Act::toggle, 6000, Ending::none(), longBreak, true, false, 4, 900, 4},
      {"long break ends: cycle over", Act::end, 6860, Ending::ended(longBreak), focus, false, false, 0, 60, 4},
      {"skip focus with none finished", Act::skip, 7000, Ending::none(), shortBreak, false, false, 0, 300, 4},
      {"reset", Act::reset, 7000, Ending::none(), focus, false, false, 0, 60, 4},
  };
  PomodoroRun run;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    Ending ending;
    switch (s.act) {
      case Act::toggle:
        run.toggle(kT + s.at);
        break;
      case Act::skip:
        run.skip(kT + s.at);
        break;
      case Act::reset:
        run.reset();
        break;
      case Act::end:
        ending = run.endIfDue(kT + s.at, ny);
        break;
      case Act::setFocus:
        run.setMinutes(0, focus);
        break;
      case Act::setLong:
        run.setMinutes(500, longBreak);
        break;
    }
    EXPECT_EQ(ending, s.ending);
    EXPECT_EQ(run.phase, s.phase);
    EXPECT_EQ(run.isRunning(), s.running);
    EXPECT_EQ(run.isPaused(), s.paused);
    EXPECT_EQ(run.finished, s.finished);
    EXPECT_EQ(run.duration, s.duration);
    EXPECT_EQ(run.count, s.count);
    EXPECT_FALSE(run.isRunning() && run.isPaused());
  }
  EXPECT_EQ(run.lengths.longBreak, 180);
  EXPECT_EQ(run.lengths.focus, 1);
  // On time the session ends at now; late, at the scheduled end.
  ASSERT_EQ(run.sessions.size(), 4u);
  EXPECT_EQ(run.sessions[0].end, kT + 1500);
  EXPECT_EQ(run.sessions[1].end, kT + 3420);
  EXPECT_EQ(run.sessions[2].end, kT + 5000);
  EXPECT_EQ(run.sessions[3].minutes, 1);
  EXPECT_EQ(run.sessions[1].start(), kT + 3420 - 1500);
}

TEST(PomodoroRun, RoundNumbers) {
  const struct {
    PomodoroPhase phase;
    std::int64_t finished, round;
  } cases[] = {{focus, 0, 1},      {focus, 3, 4},     {focus, 4, 4},    {shortBreak, 1, 1},
               {shortBreak, 3, 3}, {longBreak, 4, 4}, {longBreak, 0, 1}};
  for (const auto& c : cases) {
    PomodoroRun run;
    run.phase = c.phase;
    run.finished = c.finished;
    EXPECT_EQ(run.roundNumber(), c.round) << rawValue(c.phase) << " " << c.finished;
  }
}

// A focus phase that ends after local midnight counts on the new day; DST does not move the end, which is
// absolute, but the day keys follow the zone's calendar.
TEST(PomodoroRun, SessionsBelongToTheLocalDayOfTheirEnd) {
  const auto ny = zone("America/New_York");
  struct Case {
    const char* name;
    TimePoint start;
    const char* zoneId;
    const char* dayAfter;
  };
  const Case cases[] = {
      {"before midnight", kT - 3600, "America/New_York", "2025-03-08"},
      {"across midnight", kT - 600, "America/New_York", "2025-03-09"},
      // 01:50 EST + 25 min = 03:15 EDT: still 9 March though only 25 minutes passed.
      {"across the DST gap", kT + 6600, "America/New_York", "2025-03-09"},
      {"23:45 in Auckland", 763209900, "Pacific/Auckland", "2025-03-10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = PomodoroRun::fresh();
    run.toggle(c.start);
    EXPECT_EQ(run.endIfDue(c.start + 1500, zone(c.zoneId)), Ending::ended(focus));
    EXPECT_EQ(run.day, c.dayAfter);
    EXPECT_EQ(run.sessions.back().end - run.sessions.back().start(), 1500);
  }
  // Yesterday's tally does not count today, and a new day starts it over.
  PomodoroRun run;
  run.day = "2025-03-08";
  run.count = 7;
  run.sessions = {{kT - 100, 25}};
  EXPECT_EQ(run.countOn(kT - 1, ny), 7);
  EXPECT_EQ(run.countOn(kT, ny), 0);
  EXPECT_TRUE(run.sessionsOn(kT, ny).empty());
  run.recordSession({kT + 10, 25}, kT + 10, ny);
  EXPECT_EQ(run.day, "2025-03-09");
  EXPECT_EQ(run.count, 1);
  EXPECT_EQ(run.sessions.size(), 1u);
}

TEST(PomodoroRun, KeepsTheNewest24SessionsButCountsAll) {
  const auto utc = zone("UTC");
  PomodoroRun run;
  for (int i = 0; i < 25; ++i) run.recordSession({kT + i, i}, kT + 100, utc);
  EXPECT_EQ(run.count, 25);
  ASSERT_EQ(run.sessions.size(), 24u);
  EXPECT_EQ(run.sessions.front().minutes, 1);
  EXPECT_EQ(run.sessions.back().minutes, 24);
}

TEST(PomodoroRun, JsonRoundTripAndLenientReading) {
  PomodoroRun run;
  run.toggle(kT);
  run.day = "2025-03-09";
  run.count = 2;
  run.sessions = {{kT - 10.5, 25}};
  run.lengths = {50, 10, 500};
  const json j = run;
  EXPECT_EQ(j.get<PomodoroRun>(), run);
  EXPECT_FALSE(j.contains("pausedLeft"));
  EXPECT_EQ(j["lengths"]["longBreak"], 500);

  struct Case {
    const char* text;
    std::function<void(const PomodoroRun&)> check;
  };
  const Case cases[] = {
      {R"({"endsAt":5,"pausedLeft":7})",
       [](const PomodoroRun& r) {
         EXPECT_EQ(r.endsAt, 5);
         EXPECT_FALSE(r.pausedLeft);
       }},
      {R"({"finished":9,"duration":0,"count":-3})",
       [](const PomodoroRun& r) {
         EXPECT_EQ(r.finished, 4);
         EXPECT_EQ(r.duration, 1);
         EXPECT_EQ(r.count, 0);
       }},
      {R"({"phase":"nap","lengths":{"focus":500,"shortBreak":"x"}})",
       [](const PomodoroRun& r) {
         EXPECT_EQ(r.phase, focus);
         EXPECT_EQ(r.duration, 10800);
         EXPECT_EQ(r.lengths, (PomodoroLengths{500, 5, 15}));
       }},
      {R"({"phase":"longBreak","pausedLeft":-4,"day":3})",
       [](const PomodoroRun& r) {
         EXPECT_EQ(r.duration, 900);
         EXPECT_EQ(r.pausedLeft, 0);
         EXPECT_FALSE(r.day);
       }},
      {R"({"sessions":[{"end":1,"minutes":25},{"end":2}]})",
       [](const PomodoroRun& r) { EXPECT_TRUE(r.sessions.empty()); }},
      {R"({"sessions":[{"end":1,"minutes":25}],"count":1})",
       [](const PomodoroRun& r) { EXPECT_EQ(r.sessions.size(), 1u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    c.check(json::parse(c.text).get<PomodoroRun>());
  }
  EXPECT_THROW(json::parse("[1]").get<PomodoroRun>(), std::exception);
}

TEST(PomodoroRun, Timeline) {
  const auto utc = zone("UTC");
  EXPECT_EQ(PomodoroRun::fresh().timeline(kT, 10, utc).size(), 1u);
  PomodoroRun run;
  run.endsAt = kT + 300;
  const auto list = run.timeline(kT, 10, utc);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].first, kT);
  EXPECT_EQ(list[0].second, run);
  EXPECT_EQ(list[1].first, kT + 300);
  EXPECT_EQ(list[1].second.phase, shortBreak);
  EXPECT_EQ(list[1].second.endsAt, kT + 600);
  EXPECT_EQ(list[1].second.finished, 1);
  EXPECT_EQ(list[1].second.count, 1);
  EXPECT_EQ(list[2].first, kT + 600);
  EXPECT_EQ(list[2].second.phase, focus);
  EXPECT_EQ(list[2].second.duration, 1500);
  EXPECT_FALSE(list[2].second.endsAt);
  EXPECT_EQ(run.timeline(kT, 2, utc).size(), 2u);
  EXPECT_EQ(run.timeline(kT, 1, utc).size(), 1u);
  EXPECT_EQ(run.timeline(kT, 0, utc).size(), 1u);
  // Already 10 minutes over: ended late at the start, and nothing follows.
  const auto late = run.timeline(kT + 900, 10, utc);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].second.phase, shortBreak);
  EXPECT_FALSE(late[0].second.endsAt);
  EXPECT_EQ(late[0].second.sessions.back().end, kT + 300);
  // The fourth focus leads to a long break, whose end starts the cycle over.
  run.finished = 3;
  const auto cycle = run.timeline(kT, 10, utc);
  ASSERT_EQ(cycle.size(), 3u);
  EXPECT_EQ(cycle[1].second.phase, longBreak);
  EXPECT_EQ(cycle[2].second.finished, 0);
}

}  // namespace
}  // namespace quorvale
