#include "QuorvaleKit/time/Pomodoro.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "QuorvaleKit/time/TimeJson.h"

namespace quorvale {

std::string_view rawValue(PomodoroPhase phase) {
  switch (phase) {
    case PomodoroPhase::focus:
      return "focus";
    case PomodoroPhase::shortBreak:
      return "shortBreak";
    case PomodoroPhase::longBreak:
      return "longBreak";
  }
  return "focus";
}

std::string_view title(PomodoroPhase phase) {
  switch (phase) {
    case PomodoroPhase::focus:
      return "Focus";
    case PomodoroPhase::shortBreak:
      return "Short break";
    case PomodoroPhase::longBreak:
      return "Long break";
  }
  return "Focus";
}

std::optional<PomodoroPhase> pomodoroPhase(std::string_view stored) {
  for (auto p : allPomodoroPhases) {
    if (rawValue(p) == stored) return p;
  }
  return std::nullopt;
}

std::int64_t PomodoroLengths::clamp(std::int64_t minutes) { return std::clamp(minutes, minMinutes, maxMinutes); }

std::int64_t PomodoroLengths::stored(PomodoroPhase phase) const {
  switch (phase) {
    case PomodoroPhase::focus:
      return focus;
    case PomodoroPhase::shortBreak:
      return shortBreak;
    case PomodoroPhase::longBreak:
      return longBreak;
  }
  return focus;
}

void PomodoroLengths::setMinutes(std::int64_t minutes, PomodoroPhase phase) {
  const auto m = clamp(minutes);
  switch (phase) {
    case PomodoroPhase::focus:
      focus = m;
      break;
    case PomodoroPhase::shortBreak:
      shortBreak = m;
      break;
    case PomodoroPhase::longBreak:
      longBreak = m;
      break;
  }
}

namespace {

// Whole seconds of a span that may be huge or not a number.
std::int64_t ceilSeconds(double v) {
  const double c = std::ceil(v);
  if (std::isnan(c)) return 0;
  if (c >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (c <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(c);
}

}  // namespace

PomodoroRun PomodoroRun::withLengths(PomodoroLengths l) {
  PomodoroRun run;
  run.lengths = l;
  run.duration = l.seconds(PomodoroPhase::focus);
  return run;
}

std::int64_t PomodoroRun::remaining(TimePoint now) const {
  if (endsAt) return std::max<std::int64_t>(0, ceilSeconds(*endsAt - now));
  return pausedLeft.value_or(duration);
}

double PomodoroRun::remainingInterval(TimePoint now) const {
  if (endsAt) return std::max(0.0, *endsAt - now);
  return static_cast<double>(pausedLeft.value_or(duration));
}

double PomodoroRun::remainingFraction(TimePoint now) const {
  if (duration <= 0) return 0;
  const double f = remainingInterval(now) / static_cast<double>(duration);
  if (std::isnan(f)) return 0;
  return std::clamp(f, 0.0, 1.0);
}

std::int64_t PomodoroRun::roundNumber() const {
  const std::int64_t base = phase == PomodoroPhase::focus ? finished + 1 : finished;
  return std::min<std::int64_t>(std::max<std::int64_t>(base, 1), roundsPerLongBreak);
}

std::int64_t PomodoroRun::countOn(TimePoint date, const DayCalendar& zone) const {
  return day && *day == dayKey(date, zone) ? count : 0;
}

std::vector<PomodoroSession> PomodoroRun::sessionsOn(TimePoint date, const DayCalendar& zone) const {
  return day && *day == dayKey(date, zone) ? sessions : std::vector<PomodoroSession>{};
}

void PomodoroRun::toggle(TimePoint now) {
  if (endsAt) {
    pausedLeft = std::max<std::int64_t>(0, ceilSeconds(*endsAt - now));
    endsAt.reset();
    return;
  }
  endsAt = now + static_cast<double>(pausedLeft.value_or(duration));
  pausedLeft.reset();
}

void PomodoroRun::skip(TimePoint now) {
  const bool wasRunning = isRunning();
  switch (phase) {
    case PomodoroPhase::longBreak:
      finished = 0;
      phase = PomodoroPhase::focus;
      break;
    case PomodoroPhase::shortBreak:
      phase = PomodoroPhase::focus;
      break;
    case PomodoroPhase::focus:
      phase = nextAfterFocus();
      break;
  }
  duration = lengths.seconds(phase);
  pausedLeft.reset();
  if (wasRunning) {
    endsAt = now + static_cast<double>(duration);
  } else {
    endsAt.reset();
  }
}

void PomodoroRun::reset() {
  phase = PomodoroPhase::focus;
  duration = lengths.seconds(PomodoroPhase::focus);
  endsAt.reset();
  pausedLeft.reset();
  finished = 0;
}

void PomodoroRun::setMinutes(std::int64_t minutes, PomodoroPhase which) {
  lengths.setMinutes(minutes, which);
  if (which == phase && !isActive()) duration = lengths.seconds(which);
}

PomodoroRun::Ending PomodoroRun::endIfDue(TimePoint now, const DayCalendar& zone) {
  if (!endsAt || now < *endsAt) return Ending::none();
  const TimePoint scheduled = *endsAt;
  const bool late = now - scheduled > lateAfter;
  const PomodoroPhase ended = phase;
  if (ended == PomodoroPhase::focus) {
    finished += 1;
    recordSession(PomodoroSession{late ? scheduled : now, duration / 60}, now, zone);
    phase = nextAfterFocus();
  } else {
    if (ended == PomodoroPhase::longBreak) finished = 0;
    phase = PomodoroPhase::focus;
  }
  duration = lengths.seconds(phase);
  pausedLeft.reset();
  if (ended == PomodoroPhase::focus && !late) {
    endsAt = now + static_cast<double>(duration);
  } else {
    endsAt.reset();
  }
  return late ? Ending::endedLate(ended) : Ending::ended(ended);
}

void PomodoroRun::recordSession(const PomodoroSession& session, TimePoint now, const DayCalendar& zone) {
  const std::string key = dayKey(now, zone);
  if (!day || *day != key) {
    day = key;
    count = 0;
    sessions.clear();
  }
  if (count < std::numeric_limits<std::int64_t>::max()) count += 1;
  sessions.push_back(session);
  if (sessions.size() > keptSessions) sessions.erase(sessions.begin(), sessions.end() - keptSessions);
}

std::vector<std::pair<TimePoint, PomodoroRun>> PomodoroRun::timeline(TimePoint from, std::int64_t limit,
                                                                     const DayCalendar& zone) const {
  PomodoroRun run = *this;
  run.endIfDue(from, zone);
  const auto most = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
  std::vector<std::pair<TimePoint, PomodoroRun>> list{{from, run}};
  while (list.size() < most && run.endsAt && *run.endsAt > list.back().first) {
    const TimePoint t = *run.endsAt;
    run.endIfDue(t, zone);
    list.emplace_back(t, run);
  }
  return list;
}

void to_json(nlohmann::json& j, const PomodoroSession& s) { j = {{"end", s.end}, {"minutes", s.minutes}}; }

void from_json(const nlohmann::json& j, PomodoroSession& s) {
  const auto end = time_json::date(j, "end");
  const auto minutes = time_json::integer(j, "minutes");
  if (!end || !minutes) throw std::invalid_argument("a session needs its end and minutes");
  s = {*end, *minutes};
}

void to_json(nlohmann::json& j, const PomodoroLengths& l) {
  j = {{"focus", l.focus}, {"shortBreak", l.shortBreak}, {"longBreak", l.longBreak}};
}

void from_json(const nlohmann::json& j, PomodoroLengths& l) {
  PomodoroLengths d;
  l.focus = time_json::integer(j, "focus").value_or(d.focus);
  l.shortBreak = time_json::integer(j, "shortBreak").value_or(d.shortBreak);
  l.longBreak = time_json::integer(j, "longBreak").value_or(d.longBreak);
}

void to_json(nlohmann::json& j, const PomodoroRun& run) {
  j = nlohmann::json::object();
  j["phase"] = std::string(rawValue(run.phase));
  j["duration"] = run.duration;
  if (run.endsAt) j["endsAt"] = *run.endsAt;
  if (run.pausedLeft) j["pausedLeft"] = *run.pausedLeft;
  j["finished"] = run.finished;
  j["lengths"] = run.lengths;
  if (run.day) j["day"] = *run.day;
  j["count"] = run.count;
  j["sessions"] = run.sessions;
}

void from_json(const nlohmann::json& j, PomodoroRun& out) {
  using namespace time_json;
  if (!j.is_object()) throw std::invalid_argument("a run is an object");
  PomodoroRun run;
  const auto* lengths = field(j, "lengths");
  run.lengths = lengths && lengths->is_object() ? lengths->get<PomodoroLengths>() : PomodoroLengths{};
  run.phase = pomodoroPhase(text(j, "phase").value_or("")).value_or(PomodoroPhase::focus);
  const auto stored = integer(j, "duration");
  run.duration = stored ? std::max<std::int64_t>(*stored, 1) : run.lengths.seconds(run.phase);
  run.endsAt = date(j, "endsAt");
  if (!run.endsAt) {
    if (const auto left = integer(j, "pausedLeft")) run.pausedLeft = std::max<std::int64_t>(*left, 0);
  }
  run.finished = std::clamp<std::int64_t>(integer(j, "finished").value_or(0), 0, PomodoroRun::roundsPerLongBreak);
  run.day = text(j, "day");
  run.count = std::max<std::int64_t>(integer(j, "count").value_or(0), 0);
  if (const auto* sessions = field(j, "sessions"); sessions && sessions->is_array()) {
    try {
      run.sessions = sessions->get<std::vector<PomodoroSession>>();
    } catch (const std::exception&) {
      run.sessions.clear();
    }
  }
  out = std::move(run);
}

}  // namespace quorvale
