#pragma once
// One widget's pomodoro as a value: focus phases alternate with short breaks and, after every
// fourth focus, a long break; phases that end by time are counted into the day's sessions. Every
// rule takes the current time (and, where a day is named, the calendar's zone) as an argument.

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/shared/DayStamp.h"

namespace quorvale {

enum class PomodoroPhase { focus, shortBreak, longBreak };
inline constexpr std::array<PomodoroPhase, 3> allPomodoroPhases{PomodoroPhase::focus, PomodoroPhase::shortBreak,
                                                                PomodoroPhase::longBreak};
std::string_view rawValue(PomodoroPhase phase);
std::string_view title(PomodoroPhase phase);
std::optional<PomodoroPhase> pomodoroPhase(std::string_view stored);
inline bool isBreak(PomodoroPhase phase) { return phase != PomodoroPhase::focus; }

struct PomodoroLengths {
  static constexpr std::int64_t minMinutes = 1;
  static constexpr std::int64_t maxMinutes = 180;
  static constexpr std::array<std::int64_t, 5> focusChoices{15, 25, 30, 45, 50};
  static constexpr std::array<std::int64_t, 3> shortBreakChoices{3, 5, 10};
  static constexpr std::array<std::int64_t, 4> longBreakChoices{10, 15, 20, 30};

  std::int64_t focus = 25;
  std::int64_t shortBreak = 5;
  std::int64_t longBreak = 15;

  friend bool operator==(const PomodoroLengths&, const PomodoroLengths&) = default;

  static std::int64_t clamp(std::int64_t minutes);
  std::int64_t stored(PomodoroPhase phase) const;
  std::int64_t minutes(PomodoroPhase phase) const { return clamp(stored(phase)); }
  std::int64_t seconds(PomodoroPhase phase) const { return minutes(phase) * 60; }
  void setMinutes(std::int64_t minutes, PomodoroPhase phase);
};

struct PomodoroSession {
  TimePoint end = 0;
  std::int64_t minutes = 0;
  TimePoint start() const { return end - static_cast<double>(minutes) * 60.0; }
  friend bool operator==(const PomodoroSession&, const PomodoroSession&) = default;
};

struct PomodoroRun {
  static constexpr std::int64_t roundsPerLongBreak = 4;
  static constexpr Duration lateAfter = 120;
  static constexpr std::size_t keptSessions = 24;

  struct Ending {
    enum class Kind { none, ended, endedLate };
    Kind kind = Kind::none;
    PomodoroPhase phase = PomodoroPhase::focus;
    static Ending none() { return {}; }
    static Ending ended(PomodoroPhase p) { return {Kind::ended, p}; }
    static Ending endedLate(PomodoroPhase p) { return {Kind::endedLate, p}; }
    friend bool operator==(const Ending& a, const Ending& b) {
      return a.kind == b.kind && (a.kind == Kind::none || a.phase == b.phase);
    }
  };

  PomodoroPhase phase = PomodoroPhase::focus;
  std::int64_t duration = 1500;
  std::optional<TimePoint> endsAt;
  std::optional<std::int64_t> pausedLeft;
  std::int64_t finished = 0;
  PomodoroLengths lengths;
  std::optional<std::string> day;
  std::int64_t count = 0;
  std::vector<PomodoroSession> sessions;

  friend bool operator==(const PomodoroRun&, const PomodoroRun&) = default;

  static PomodoroRun fresh() { return {}; }
  static PomodoroRun withLengths(PomodoroLengths lengths);
  static std::string dayKey(TimePoint date, const DayCalendar& zone) { return DayStamp::string(date, zone); }

  bool isRunning() const { return endsAt.has_value(); }
  bool isPaused() const { return pausedLeft.has_value(); }
  bool isActive() const { return isRunning() || isPaused(); }
  bool isAtStart() const { return phase == PomodoroPhase::focus && !isActive() && finished == 0; }
  std::int64_t remaining(TimePoint now) const;
  double remainingInterval(TimePoint now) const;
  double remainingFraction(TimePoint now) const;
  std::int64_t roundNumber() const;
  std::int64_t countOn(TimePoint date, const DayCalendar& zone) const;
  std::vector<PomodoroSession> sessionsOn(TimePoint date, const DayCalendar& zone) const;

  void toggle(TimePoint now);
  void skip(TimePoint now);
  void reset();
  void setMinutes(std::int64_t minutes, PomodoroPhase phase);
  Ending endIfDue(TimePoint now, const DayCalendar& zone);
  void recordSession(const PomodoroSession& session, TimePoint now, const DayCalendar& zone);

  // The run now and right after each phase end that will come without the user, dated; strictly rising dates.
  std::vector<std::pair<TimePoint, PomodoroRun>> timeline(TimePoint from, std::int64_t limit,
                                                          const DayCalendar& zone) const;

 private:
  PomodoroPhase nextAfterFocus() const {
    return finished < roundsPerLongBreak ? PomodoroPhase::shortBreak : PomodoroPhase::longBreak;
  }
};

void to_json(nlohmann::json& j, const PomodoroSession& s);
// Both keys are required.
void from_json(const nlohmann::json& j, PomodoroSession& s);
void to_json(nlohmann::json& j, const PomodoroLengths& l);
void from_json(const nlohmann::json& j, PomodoroLengths& l);
void to_json(nlohmann::json& j, const PomodoroRun& run);
// Lenient field by field; throws only when the value is not an object.
void from_json(const nlohmann::json& j, PomodoroRun& run);

}  // namespace quorvale
