#include "QuorvaleKit/time/SharedTimers.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/time/TimeJson.h"

namespace quorvale {

namespace {

// Whole seconds clamped into a signed 64-bit count; not-a-number counts as 0.
std::int64_t clampedCount(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::string_view rawValue(SharedTimer::Phase phase) {
  switch (phase) {
    case SharedTimer::Phase::running:
      return "running";
    case SharedTimer::Phase::paused:
      return "paused";
    case SharedTimer::Phase::finished:
      return "finished";
  }
  return "running";
}

SharedTimer::SharedTimer(Uuid id_, std::optional<std::string> label_, Duration length, TimePoint now,
                         std::optional<Uuid> owner)
    : id(id_),
      label(std::move(label_)),
      initialDuration(length),
      duration(length),
      phase(Phase::running),
      endDate(now + length),
      createdAt(now),
      ownerWidget(owner) {}

bool SharedTimer::isValid() const {
  if (!std::isfinite(duration) || !std::isfinite(initialDuration) || duration <= 0 || initialDuration <= 0) {
    return false;
  }
  if (phase == Phase::paused) {
    return !endDate && pausedRemaining && std::isfinite(*pausedRemaining) && *pausedRemaining >= 0;
  }
  return endDate.has_value() && !pausedRemaining;
}

Duration SharedTimer::remaining(TimePoint now) const {
  double left = 0;
  switch (phase) {
    case Phase::running:
      left = std::max(0.0, endDate.value_or(now) - now);
      break;
    case Phase::paused:
      left = std::max(0.0, pausedRemaining.value_or(0));
      break;
    case Phase::finished:
      left = 0;
      break;
  }
  return std::isnan(left) ? 0.0 : left;
}

Duration SharedTimer::overtime(TimePoint now) const {
  if (phase != Phase::finished || !endDate) return 0;
  const double over = std::max(0.0, now - *endDate);
  return std::isnan(over) ? 0.0 : over;
}

double SharedTimer::progress(TimePoint now) const {
  if (!(duration > 0)) return 1;
  const double p = 1 - remaining(now) / duration;
  if (std::isnan(p)) return 1;
  return std::clamp(p, 0.0, 1.0);
}

std::int64_t SharedTimer::remainingSeconds(TimePoint now) const {
  return std::max<std::int64_t>(0, clampedCount(std::ceil(remaining(now) - 0.01)));
}

std::int64_t SharedTimer::overtimeSeconds(TimePoint now) const {
  if (phase != Phase::finished || !endDate) return 0;
  return std::max<std::int64_t>(0, clampedCount(std::floor(std::max(0.0, now - *endDate) + 0.01)));
}

std::string SharedTimer::text(TimePoint now) const {
  if (phase != Phase::finished) return remainingText(remainingSeconds(now));
  return "+" + remainingText(overtimeSeconds(now));
}

bool SharedTimer::isDue(TimePoint now) const {
  return phase == Phase::running && endDate && *endDate - now <= dueSlack;
}

bool SharedTimer::isStale(TimePoint now) const {
  return phase == Phase::finished && endDate && std::max(0.0, now - *endDate) > SharedTimers::staleAge;
}

bool SharedTimer::pause(TimePoint now) {
  if (phase != Phase::running) return false;
  pausedRemaining = remaining(now);
  endDate.reset();
  phase = Phase::paused;
  return true;
}

bool SharedTimer::resume(TimePoint now) {
  if (phase != Phase::paused) return false;
  endDate = now + pausedRemaining.value_or(0);
  pausedRemaining.reset();
  phase = Phase::running;
  return true;
}

bool SharedTimer::add(Duration amount, Duration limit, TimePoint now) {
  if (!std::isfinite(amount) || amount <= 0) return false;
  switch (phase) {
    case Phase::running: {
      const double left = std::max(0.0, endDate.value_or(now) - now);
      const double added = std::min(amount, limit - left);
      if (!(added > 0) || !endDate) return false;
      *endDate += added;
      duration += added;
      return true;
    }
    case Phase::paused: {
      const double left = pausedRemaining.value_or(0);
      const double added = std::min(amount, limit - left);
      if (!(added > 0)) return false;
      pausedRemaining = left + added;
      duration += added;
      return true;
    }
    case Phase::finished: {
      const double length = std::min(limit, amount);
      // A timer with no time to run would be finished again at once and invalid on the next read.
      if (!(length > 0)) return false;
      duration = length;
      endDate = now + length;
      phase = Phase::running;
      finishedAt.reset();
      ringer.reset();
      return true;
    }
  }
  return false;
}

bool SharedTimer::subtract(Duration amount, Duration floor, TimePoint now) {
  if (!std::isfinite(amount) || amount <= 0) return false;
  switch (phase) {
    case Phase::running: {
      if (!endDate) return false;
      const double after = std::max(0.0, *endDate - now) - amount;
      if (!(after >= floor) || !(duration - amount > 0)) return false;
      *endDate -= amount;
      duration -= amount;
      return true;
    }
    case Phase::paused: {
      const double after = pausedRemaining.value_or(0) - amount;
      if (!(after >= floor) || !(duration - amount > 0)) return false;
      pausedRemaining = pausedRemaining.value_or(0) - amount;
      duration -= amount;
      return true;
    }
    case Phase::finished:
      return false;
  }
  return false;
}

bool SharedTimer::restart(TimePoint now) {
  duration = initialDuration;
  endDate = now + initialDuration;
  pausedRemaining.reset();
  finishedAt.reset();
  ringer.reset();
  phase = Phase::running;
  return true;
}

bool SharedTimer::finishIfDue(TimePoint now, std::string ringerText) {
  if (!isDue(now)) return false;
  phase = Phase::finished;
  finishedAt = now;
  ringer = std::move(ringerText);
  return true;
}

std::string SharedTimer::remainingText(std::int64_t seconds) {
  const std::int64_t s = std::max<std::int64_t>(0, seconds);
  if (s < 3600) return fmt::format("{}:{:02d}", s / 60, s % 60);
  return fmt::format("{}:{:02d}:{:02d}", s / 3600, (s / 60) % 60, s % 60);
}

void to_json(nlohmann::json& j, const SharedTimer& t) {
  j = nlohmann::json::object();
  j["id"] = t.id.string();
  if (t.label) j["label"] = *t.label;
  j["initialDuration"] = t.initialDuration;
  j["duration"] = t.duration;
  j["phase"] = std::string(rawValue(t.phase));
  if (t.endDate) j["endDate"] = *t.endDate;
  if (t.pausedRemaining) j["pausedRemaining"] = *t.pausedRemaining;
  j["createdAt"] = t.createdAt;
  if (t.finishedAt) j["finishedAt"] = *t.finishedAt;
  if (t.ownerWidget) j["ownerWidget"] = t.ownerWidget->string();
  if (t.ringer) j["ringer"] = *t.ringer;
}

void from_json(const nlohmann::json& j, SharedTimer& t) {
  using namespace time_json;
  if (!j.is_object()) throw std::invalid_argument("a timer is an object");
  const auto id = uuid(j, "id");
  if (!id) throw std::invalid_argument("a timer needs an id");
  SharedTimer r;
  r.id = *id;
  r.label = text(j, "label");
  r.endDate = date(j, "endDate");
  r.pausedRemaining = number(j, "pausedRemaining");
  r.finishedAt = date(j, "finishedAt");
  r.ownerWidget = uuid(j, "ownerWidget");
  r.ringer = text(j, "ringer");
  const auto initial = number(j, "initialDuration");
  const auto length = number(j, "duration");
  r.initialDuration = initial ? *initial : length.value_or(0);
  r.duration = length ? *length : initial.value_or(0);
  const auto phase = text(j, "phase");
  if (phase == "running") {
    r.phase = SharedTimer::Phase::running;
  } else if (phase == "paused") {
    r.phase = SharedTimer::Phase::paused;
  } else if (phase == "finished") {
    r.phase = SharedTimer::Phase::finished;
  } else if (!r.endDate) {
    r.phase = SharedTimer::Phase::paused;
  } else {
    r.phase = r.finishedAt ? SharedTimer::Phase::finished : SharedTimer::Phase::running;
    r.pausedRemaining.reset();
  }
  if (const auto created = date(j, "createdAt")) {
    r.createdAt = *created;
  } else if (r.endDate) {
    r.createdAt = *r.endDate - r.duration;
  } else {
    r.createdAt = kDistantPast;
  }
  t = std::move(r);
}

void to_json(nlohmann::json& j, const SharedTimers& v) {
  j = nlohmann::json::object();
  j["version"] = v.version;
  j["timers"] = v.timers;
  j["imported"] = v.imported;
}

namespace {

// The elements that read as valid timers, in order.
std::vector<SharedTimer> readTimers(const nlohmann::json& array) {
  std::vector<SharedTimer> out;
  if (!array.is_array()) return out;
  for (const auto& element : array) {
    try {
      auto t = element.get<SharedTimer>();
      if (t.isValid()) out.push_back(std::move(t));
    } catch (const std::exception&) {
    }
  }
  return out;
}

std::vector<std::string> readStrings(const nlohmann::json& object, std::string_view key) {
  const auto* v = time_json::field(object, key);
  std::vector<std::string> out;
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v) {
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace

void from_json(const nlohmann::json& j, SharedTimers& v) {
  if (!j.is_object()) throw std::invalid_argument("the timers document is an object");
  SharedTimers r;
  r.version = time_json::integer(j, "version").value_or(1);
  if (const auto* timers = time_json::field(j, "timers")) r.timers = readTimers(*timers);
  r.imported = readStrings(j, "imported");
  v = std::move(r);
}

// The list.

namespace {

int phaseRank(SharedTimer::Phase p) {
  switch (p) {
    case SharedTimer::Phase::finished:
      return 0;
    case SharedTimer::Phase::running:
      return 1;
    case SharedTimer::Phase::paused:
      return 2;
  }
  return 2;
}

bool displayBefore(const SharedTimer& a, const SharedTimer& b) {
  const int ra = phaseRank(a.phase), rb = phaseRank(b.phase);
  if (ra != rb) return ra < rb;
  if (a.phase == SharedTimer::Phase::paused) {
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
  } else {
    const double ea = a.endDate.value_or(std::numeric_limits<double>::infinity());
    const double eb = b.endDate.value_or(std::numeric_limits<double>::infinity());
    if (ea != eb) return ea < eb;
  }
  return a.id.string() < b.id.string();
}

}  // namespace

std::string_view SharedTimers::identifier(App app) {
  return app == App::dock ? "app.kelpmarrows.dock" : "app.kelpmarrows.island";
}

std::optional<SharedTimers::App> SharedTimers::app(std::string_view identifier) {
  if (identifier == "app.kelpmarrows.dock") return App::dock;
  if (identifier == "app.kelpmarrows.island") return App::island;
  return std::nullopt;
}

std::string SharedTimers::currentIdentifier() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return exe.filename().string();
  return {};
}

std::vector<SharedTimer> SharedTimers::ordered() const {
  auto out = timers;
  std::stable_sort(out.begin(), out.end(), displayBefore);
  return out;
}

std::vector<SharedTimer> SharedTimers::live(TimePoint now) const {
  std::vector<SharedTimer> out;
  for (const auto& t : timers) {
    if (!t.isStale(now)) out.push_back(t);
  }
  return out;
}

std::vector<SharedTimer> SharedTimers::unowned() const {
  std::vector<SharedTimer> out;
  for (const auto& t : timers) {
    if (!t.ownerWidget) out.push_back(t);
  }
  return out;
}

bool SharedTimers::canStart() const { return unowned().size() < maxUnowned; }

std::optional<SharedTimer> SharedTimers::timer(const Uuid& id) const {
  for (const auto& t : timers) {
    if (t.id == id) return t;
  }
  return std::nullopt;
}

std::optional<SharedTimer> SharedTimers::timerOwnedBy(const Uuid& widget) const {
  for (auto it = timers.rbegin(); it != timers.rend(); ++it) {
    if (it->ownerWidget == widget) return *it;
  }
  return std::nullopt;
}

std::optional<SharedTimer> SharedTimers::shown(const std::optional<Uuid>& preferring, TimePoint now) const {
  auto alive = live(now);
  if (alive.empty()) return std::nullopt;
  if (preferring) {
    for (const auto& t : alive) {
      if (t.id == *preferring) return t;
    }
  }
  return *std::min_element(alive.begin(), alive.end(), displayBefore);
}

std::vector<SharedTimer> SharedTimers::visible(TimePoint now, std::int64_t limit) const {
  auto alive = live(now);
  std::stable_sort(alive.begin(), alive.end(), displayBefore);
  if (limit < 0) limit = 0;
  if (alive.size() > static_cast<std::size_t>(limit)) alive.resize(static_cast<std::size_t>(limit));
  return alive;
}

bool SharedTimers::modify(const Uuid& id, const std::function<bool(SharedTimer&)>& change) {
  for (auto& t : timers) {
    if (t.id == id) return change(t);
  }
  return false;
}

void SharedTimers::remove(const Uuid& id) {
  std::erase_if(timers, [&](const SharedTimer& t) { return t.id == id; });
}

std::optional<SharedTimer> SharedTimers::start(Duration length, Duration limit, std::optional<std::string> label,
                                               TimePoint now, const std::optional<Uuid>& replacing) {
  if (!std::isfinite(length) || length <= 0) return std::nullopt;
  std::optional<Uuid> replaced;
  if (replacing) {
    for (const auto& t : timers) {
      if (t.id == *replacing && !t.ownerWidget) replaced = t.id;
    }
  }
  if (unowned().size() >= maxUnowned && !replaced) return std::nullopt;
  if (replaced) remove(*replaced);
  const double whole = std::max(1.0, std::min(std::round(length), limit));
  SharedTimer t(Uuid::random(), std::move(label), whole, now);
  timers.push_back(t);
  return t;
}

std::vector<SharedTimer> SharedTimers::finishDue(TimePoint now, const std::string& ringer,
                                                 const std::optional<std::set<Uuid>>& only) {
  std::vector<SharedTimer> finished;
  for (auto& t : timers) {
    if (only && !only->contains(t.id)) continue;
    if (t.finishIfDue(now, ringer)) finished.push_back(t);
  }
  return finished;
}

std::vector<SharedTimer> SharedTimers::finishDue(SharedDocument<SharedTimers>& document, TimePoint now,
                                                 const std::string& ringer) {
  std::vector<SharedTimer> finished;
  document.update([&](SharedTimers& value) { finished = value.finishDue(now, ringer); });
  // Kept only when the document holds them as this call left them: a write that failed left memory as it was.
  std::erase_if(finished, [&](const SharedTimer& t) {
    const auto stored = document.value().timer(t.id);
    return !stored || !(*stored == t);
  });
  return finished;
}

bool SharedTimers::dropStale(TimePoint now) {
  const auto before = timers.size();
  std::erase_if(timers, [&](const SharedTimer& t) { return !t.ownerWidget && t.isStale(now); });
  return timers.size() != before;
}

std::optional<TimePoint> SharedTimers::nextChange(TimePoint now) const {
  std::optional<TimePoint> best;
  for (const auto& t : timers) {
    if (!t.endDate) continue;
    std::optional<TimePoint> date;
    if (t.phase == SharedTimer::Phase::running) {
      date = std::max(*t.endDate, now);
    } else if (t.phase == SharedTimer::Phase::finished && !t.ownerWidget) {
      date = std::max(*t.endDate + pruneLookAhead, now);
    }
    if (date && (!best || *date < *best)) best = date;
  }
  return best;
}

void SharedTimers::merge(const std::vector<SharedTimer>& incoming) {
  std::set<Uuid> ids;
  for (const auto& t : timers) ids.insert(t.id);
  for (const auto& t : incoming) {
    if (ids.insert(t.id).second) timers.push_back(t);
  }
  auto newestFirst = timers;
  std::stable_sort(newestFirst.begin(), newestFirst.end(), [](const SharedTimer& a, const SharedTimer& b) {
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    return a.id.string() > b.id.string();
  });
  std::set<Uuid> owners;
  std::vector<SharedTimer> kept;
  for (auto& t : newestFirst) {
    if (t.ownerWidget && !owners.insert(*t.ownerWidget).second) continue;
    kept.push_back(std::move(t));
  }
  std::reverse(kept.begin(), kept.end());
  timers = std::move(kept);
}

std::vector<std::pair<TimePoint, SharedTimers>> SharedTimers::timeline(TimePoint from, TimePoint until,
                                                                       std::int64_t limit) const {
  SharedTimers state = *this;
  state.finishDue(from, "");
  state.dropStale(from);
  std::vector<std::pair<TimePoint, SharedTimers>> entries{{from, state}};
  TimePoint cursor = from;
  while (true) {
    if (limit < 2 || entries.size() >= static_cast<std::size_t>(limit)) break;
    const auto next = state.nextChange(cursor);
    if (!next || *next > until) break;
    const auto before = state.timers;
    state.finishDue(*next, "");
    state.dropStale(*next);
    if (state.timers == before) break;
    entries.emplace_back(*next, state);
    cursor = *next;
  }
  return entries;
}

// The one-time import.

std::optional<SharedTimer> SharedTimer::fromDockRun(std::string_view runJson, const Uuid& widget, TimePoint now) {
  using namespace time_json;
  const auto run = parseJson(runJson);
  if (!run || !run->is_object()) return std::nullopt;
  const std::int64_t length = integer(*run, "duration").value_or(1500);
  const std::int64_t extra = integer(*run, "extra").value_or(0);
  const auto endsAt = date(*run, "endsAt");
  const auto pausedLeft = integer(*run, "pausedLeft");
  const bool finished = boolean(*run, "finished").value_or(false);
  if (length <= 0) return std::nullopt;
  // Summed as doubles: two stored integers near the 64-bit edge must not overflow.
  const double sum = static_cast<double>(length) + static_cast<double>(extra);
  const double full = sum > 0 ? sum : static_cast<double>(length);
  SharedTimer t;
  t.id = widget;
  t.ownerWidget = widget;
  t.initialDuration = static_cast<double>(length);
  if (endsAt) {
    t.duration = full;
    t.endDate = *endsAt;
    t.createdAt = *endsAt - full;
    if (*endsAt > now) {
      t.phase = Phase::running;
    } else {
      t.phase = Phase::finished;
      t.finishedAt = *endsAt;
    }
    return t;
  }
  if (pausedLeft && *pausedLeft > 0) {
    t.phase = Phase::paused;
    t.duration = std::max(full, static_cast<double>(*pausedLeft));
    t.pausedRemaining = static_cast<double>(*pausedLeft);
    t.createdAt = now;
    return t;
  }
  if (finished) {
    t.phase = Phase::finished;
    t.duration = full;
    t.endDate = kDistantPast;
    t.finishedAt = kDistantPast;
    t.createdAt = kDistantPast;
    return t;
  }
  return std::nullopt;
}

std::vector<SharedTimer> SharedTimers::legacyTimers(const std::optional<std::vector<std::uint8_t>>& dockWidgets,
                                                    const std::optional<std::vector<std::uint8_t>>& islandTimers,
                                                    TimePoint now) {
  auto parse = [](const std::vector<std::uint8_t>& bytes) {
    return parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  };
  std::vector<SharedTimer> result;
  if (dockWidgets) {
    const auto widgets = parse(*dockWidgets);
    if (widgets && widgets->is_array()) {
      for (const auto& w : *widgets) {
        const auto id = time_json::uuid(w, "id");
        if (!id) continue;
        if (time_json::text(w, "kind").value_or("") != "timer") continue;
        const auto* options = time_json::field(w, "options");
        if (!options || !options->is_object()) continue;
        // Options are a map of texts: one value of another kind makes the whole map unreadable.
        if (std::any_of(options->begin(), options->end(), [](const nlohmann::json& o) { return !o.is_string(); })) {
          continue;
        }
        const auto run = time_json::text(*options, "run");
        if (!run) continue;
        if (auto t = SharedTimer::fromDockRun(*run, *id, now)) result.push_back(std::move(*t));
      }
    }
  }
  if (islandTimers) {
    const auto island = parse(*islandTimers);
    if (island && island->is_array()) {
      for (const auto& element : *island) {
        try {
          auto t = element.get<SharedTimer>();
          if (!t.isValid()) continue;
          if (t.phase != SharedTimer::Phase::paused && t.endDate && *t.endDate < now - staleAge) continue;
          result.push_back(std::move(t));
        } catch (const std::exception&) {
        }
      }
    }
  }
  SharedTimers merged;
  merged.merge(result);
  return merged.timers;
}

std::vector<SharedTimer> SharedTimers::legacyData(App app, const DefaultsStore& defaults, TimePoint now) {
  if (app == App::island) return legacyTimers(std::nullopt, defaults.data("timer.timers"), now);
  return legacyTimers(defaults.data("widgets"), std::nullopt, now);
}

void SharedTimers::importLegacy(App app, const LegacySource& source, const DefaultsStore* defaults, TimePoint now) {
  const std::string key(identifier(app));
  if (std::find(imported.begin(), imported.end(), key) != imported.end()) return;
  std::vector<SharedTimer> found;
  if (source) {
    found = source();
  } else if (defaults) {
    found = legacyData(app, *defaults, now);
  }
  merge(found);
  imported.push_back(key);
}

std::unique_ptr<SharedDocument<SharedTimers>> SharedTimers::openDocument(App app, const LegacySource& legacyTimers,
                                                                         std::shared_ptr<SharedChangeNotifier> notifier,
                                                                         const DefaultsStore* defaults,
                                                                         std::function<TimePoint()> clock) {
  auto document = std::make_unique<SharedDocument<SharedTimers>>(name, SharedTimers{}, std::move(notifier));
  document->update([&](SharedTimers& value) { value.importLegacy(app, legacyTimers, defaults, clock()); });
  return document;
}

}  // namespace quorvale
