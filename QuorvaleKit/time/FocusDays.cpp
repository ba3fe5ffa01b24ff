#include "QuorvaleKit/time/FocusDays.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/time/PomodoroEngine.h"
#include "QuorvaleKit/time/TimeJson.h"

namespace quorvale {

namespace {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

std::int64_t saturatingMul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::numeric_limits<std::int64_t>::max();
  return out;
}

}  // namespace

void SharedFocusDays::merge(const std::string& day, const std::string& app, std::int64_t minutes, std::int64_t rounds,
                            const std::string& today, const DayCalendar& calendar) {
  const std::int64_t m = minutes >= 1 ? minutes : 0;
  const std::int64_t r = rounds >= 0 ? rounds : 0;
  auto it = std::find_if(tallies.begin(), tallies.end(), [&](const Tally& t) { return t.day == day && t.app == app; });
  if (it != tallies.end()) {
    it->minutes = std::max(m, it->minutes);
    it->rounds = std::max(r, it->rounds);
  } else if (minutes >= 1 || rounds >= 1) {
    tallies.push_back({day, app, m, r});
  }
  trim(today, calendar);
}

void SharedFocusDays::merge(const std::map<std::string, Total>& totals, const std::string& app,
                            const std::string& today, const DayCalendar& calendar) {
  for (const auto& [day, total] : totals) merge(day, app, total.minutes, total.rounds, today, calendar);
}

void SharedFocusDays::trim(const std::string& today, const DayCalendar& calendar) {
  const auto start = DayStamp::date(today, calendar);
  const auto days = CivilCalendar::gregorian(calendar.timeZoneId());
  if (!start || !days) return;
  const auto cutoff = days->addingDays(-(keptDays - 1), *start);
  if (!cutoff) return;
  const std::string cutoffKey = DayStamp::string(*cutoff, calendar);
  std::erase_if(tallies, [&](const Tally& t) { return t.day < cutoffKey; });
  std::stable_sort(tallies.begin(), tallies.end(), [](const Tally& a, const Tally& b) {
    if (a.day != b.day) return a.day < b.day;
    return a.app < b.app;
  });
}

SharedFocusDays::Total SharedFocusDays::total(const std::string& day) const {
  Total sum;
  for (const auto& t : tallies) {
    if (t.day != day) continue;
    sum.minutes = saturatingAdd(sum.minutes, t.minutes);
    sum.rounds = saturatingAdd(sum.rounds, t.rounds);
  }
  return sum;
}

std::vector<FocusWeekDay> SharedFocusDays::week(TimePoint containing, const WeekCalendar& calendar) const {
  std::vector<FocusWeekDay> days;
  const auto civil = CivilCalendar::gregorian(calendar.days.timeZoneId(), calendar.locale);
  if (!civil || !std::isfinite(containing)) return days;
  const TimePoint midnight = civil->startOfDay(containing);
  const int back = static_cast<int>((civil->fields(containing).weekday - civil->firstWeekday() + 7) % 7);
  const TimePoint start = civil->addingDays(-back, midnight).value_or(midnight);
  const std::string today = DayStamp::string(containing, calendar.days);
  for (int offset = 0; offset < 7; ++offset) {
    const auto day = civil->addingDays(offset, start);
    if (!day) continue;
    const std::string key = DayStamp::string(*day, calendar.days);
    days.push_back({*day, key, total(key), key == today, key > today});
  }
  return days;
}

std::map<std::string, SharedFocusDays::Total> SharedFocusDays::totals(const std::vector<PomodoroRun>& runs) {
  std::map<std::string, Total> out;
  for (const auto& run : runs) {
    if (!run.day || run.count < 1) continue;
    std::int64_t minutes = 0;
    for (const auto& s : run.sessions) minutes = saturatingAdd(minutes, std::max<std::int64_t>(s.minutes, 0));
    const auto kept = static_cast<std::int64_t>(run.sessions.size());
    const std::int64_t extra =
        run.count > kept ? saturatingMul(run.count - kept, PomodoroLengths::clamp(run.lengths.focus)) : 0;
    auto& total = out[*run.day];
    total.minutes = saturatingAdd(total.minutes, saturatingAdd(minutes, extra));
    total.rounds = saturatingAdd(total.rounds, run.count);
  }
  return out;
}

void to_json(nlohmann::json& j, const SharedFocusDays::Tally& t) {
  j = {{"day", t.day}, {"app", t.app}, {"minutes", t.minutes}, {"rounds", t.rounds}};
}

void from_json(const nlohmann::json& j, SharedFocusDays::Tally& t) {
  using namespace time_json;
  auto day = text(j, "day");
  auto app = text(j, "app");
  const auto minutes = integer(j, "minutes");
  const auto rounds = integer(j, "rounds");
  if (!day || !app || !minutes || !rounds) throw std::invalid_argument("a tally needs all four keys");
  t = {std::move(*day), std::move(*app), *minutes, *rounds};
}

void to_json(nlohmann::json& j, const SharedFocusDays& v) { j = {{"version", v.version}, {"tallies", v.tallies}}; }

void from_json(const nlohmann::json& j, SharedFocusDays& v) {
  if (!j.is_object()) throw std::invalid_argument("the focus days are an object");
  SharedFocusDays r;
  r.version = time_json::integer(j, "version").value_or(1);
  if (const auto* tallies = time_json::field(j, "tallies"); tallies && tallies->is_array()) {
    for (const auto& e : *tallies) {
      try {
        r.tallies.push_back(e.get<SharedFocusDays::Tally>());
      } catch (const std::exception&) {
      }
    }
  }
  v = std::move(r);
}

FocusDaysRecorder::FocusDaysRecorder(Document& document, std::string app, Clock clock, Zone zone)
    : document_(document), app_(std::move(app)), clock_(std::move(clock)), zone_(std::move(zone)) {}

FocusDaysRecorder::FocusDaysRecorder(PomodoroEngine& engine, Document& document, std::string app, Clock clock,
                                     Zone zone)
    : FocusDaysRecorder(document, std::move(app), std::move(clock), std::move(zone)) {
  // The subscription ends with the recorder, so the engine never calls into a recorder that is gone.
  watch_ = engine.observeRuns([this](const PomodoroEngine::Runs& runs) {
    std::vector<PomodoroRun> values;
    values.reserve(runs.size());
    for (const auto& [id, run] : runs) values.push_back(run);
    record(values);
  });
}

void FocusDaysRecorder::record(const std::vector<PomodoroRun>& runs) {
  std::map<std::string, SharedFocusDays::Total> changed;
  for (const auto& [day, total] : SharedFocusDays::totals(runs)) {
    const auto it = recorded_.find(day);
    const auto before = it == recorded_.end() ? SharedFocusDays::Total::zero() : it->second;
    if (total.minutes > before.minutes || total.rounds > before.rounds) changed[day] = total;
  }
  if (changed.empty()) return;
  const DayCalendar zone = zone_();
  const std::string today = DayStamp::string(clock_(), zone);
  document_.update([&](SharedFocusDays& value) { value.merge(changed, app_, today, zone); });
  for (const auto& [day, total] : changed) recorded_[day] = total;
}

}  // namespace quorvale
