#include "QuorvaleKit/time/PomodoroEngine.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "QuorvaleKit/foundation/JsonInput.h"

namespace quorvale {

PomodoroEngine::PomodoroEngine(DefaultsStore& defaults, std::string key, Clock clock, MainLoop& loop,
                               std::shared_ptr<TimeChangeEvents> events, Zone zone)
    : defaults_(defaults),
      key_(std::move(key)),
      clock_(std::move(clock)),
      loop_(loop),
      zone_(std::move(zone)),
      events_(std::move(events)) {
  if (const auto data = defaults_.data(key_)) {
    const auto parsed = parseJson(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    Runs loaded;
    bool readable = parsed && parsed->is_object();
    if (readable) {
      try {
        for (const auto& [text, value] : parsed->items()) {
          auto run = value.get<PomodoroRun>();
          if (const auto id = Uuid::parse(text)) loaded[*id] = std::move(run);
        }
      } catch (const std::exception&) {
        readable = false;
      }
    }
    if (readable) runs_ = std::move(loaded);
  }
  advance(false);
  if (events_) {
    std::weak_ptr<bool> alive = alive_;
    auto onEvent = [this, alive] {
      if (alive.lock()) tick();
    };
    wake_ = events_->observeWake(onEvent);
    clockChange_ = events_->observeClockChange(onEvent);
  }
}

PomodoroEngine::~PomodoroEngine() {
  alive_.reset();
  if (alarm_) alarm_->cancel();
}

Subscription PomodoroEngine::observeRuns(std::function<void(const Runs&)> observer) {
  observer(runs_);
  return published_.add(std::move(observer));
}

void PomodoroEngine::publish(Runs next) {
  willChange_.notify();
  runs_ = std::move(next);
  const Runs snapshot = runs_;
  published_.notify(snapshot);
}

void PomodoroEngine::setRuns(Runs runs) { publish(std::move(runs)); }

void PomodoroEngine::store(const Uuid& widget, PomodoroRun run) {
  Runs next = runs_;
  next[widget] = std::move(run);
  publish(std::move(next));
}

PomodoroRun PomodoroEngine::run(const Uuid& widget) const {
  const auto it = runs_.find(widget);
  return it == runs_.end() ? PomodoroRun::fresh() : it->second;
}

void PomodoroEngine::command(const Uuid& widget, const std::function<void(PomodoroRun&)>& change) {
  PomodoroRun r = run(widget);
  change(r);
  store(widget, std::move(r));
  save();
  scheduleTick();
}

void PomodoroEngine::toggle(const Uuid& widget) {
  command(widget, [&](PomodoroRun& r) { r.toggle(clock_()); });
}

void PomodoroEngine::skip(const Uuid& widget) {
  command(widget, [&](PomodoroRun& r) { r.skip(clock_()); });
}

void PomodoroEngine::reset(const Uuid& widget) {
  command(widget, [](PomodoroRun& r) { r.reset(); });
}

void PomodoroEngine::setMinutes(std::int64_t minutes, PomodoroPhase phase, const Uuid& widget) {
  command(widget, [&](PomodoroRun& r) { r.setMinutes(minutes, phase); });
}

void PomodoroEngine::put(const PomodoroRun& r, const Uuid& widget) {
  command(widget, [&](PomodoroRun& target) { target = r; });
}

void PomodoroEngine::keepOnly(const std::set<Uuid>& widgets) {
  std::vector<Uuid> gone;
  for (const auto& [id, r] : runs_) {
    if (!widgets.contains(id)) gone.push_back(id);
  }
  if (gone.empty()) return;
  for (const auto& id : gone) {
    Runs next = runs_;
    next.erase(id);
    publish(std::move(next));
  }
  save();
  scheduleTick();
}

void PomodoroEngine::advance(bool notify) {
  const TimePoint now = clock_();
  const DayCalendar zone = zone_();
  std::vector<std::pair<Uuid, PomodoroPhase>> endedOnTime;
  const Runs snapshot = runs_;
  for (const auto& [id, before] : snapshot) {
    PomodoroRun r = before;
    const auto ending = r.endIfDue(now, zone);
    if (ending.kind == PomodoroRun::Ending::Kind::ended) endedOnTime.emplace_back(id, ending.phase);
    if (!(r == before)) store(id, std::move(r));
  }
  save();
  scheduleTick();
  if (!notify) return;
  for (const auto& [id, phase] : endedOnTime) {
    const auto it = runs_.find(id);
    // Read afresh each time: a callback may clear it, or change the runs.
    if (it != runs_.end() && onPhaseEnd_) {
      const PomodoroRun current = it->second;
      const auto callback = onPhaseEnd_;
      callback(id, phase, current);
    }
  }
}

void PomodoroEngine::save() {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [id, r] : runs_) {
    if (!(r == PomodoroRun::fresh())) object[id.string()] = r;
  }
  if (object.empty()) {
    (void)defaults_.remove(key_);
    return;
  }
  std::string bytes;
  try {
    bytes = object.dump();
  } catch (const std::exception&) {
    return;  // the old value stays
  }
  (void)defaults_.set(key_, DefaultsValue::data(DefaultsValue::Data(bytes.begin(), bytes.end())));
}

void PomodoroEngine::scheduleTick() {
  if (alarm_) alarm_->cancel();
  alarm_.reset();
  alarmAt_.reset();
  std::optional<TimePoint> earliest;
  for (const auto& [id, r] : runs_) {
    if (r.endsAt && (!earliest || *r.endsAt < *earliest)) earliest = r.endsAt;
  }
  if (!earliest) return;
  const TimePoint fire = std::max(clock_(), *earliest) + alarmDelay;
  // The loop counts in its own time; the engine's clock may be another.
  const TimePoint at = loop_.now() + (fire - clock_());
  std::weak_ptr<bool> alive = alive_;
  alarmAt_ = fire;
  alarm_ = loop_.schedule(at, alarmTolerance, [this, alive] {
    if (alive.lock()) tick();
  });
}

}  // namespace quorvale
