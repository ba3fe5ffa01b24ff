#include "QuorvaleKit/content/KeepAwake.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "QuorvaleKit/content/ContentText.h"
#include "QuorvaleKit/content/SharedCountdowns.h"
#include "QuorvaleKit/foundation/CanonicalJson.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/TimeChangeEvents.h"
#include "QuorvaleKit/system/linux/SysfsText.h"

namespace quorvale {

std::optional<SharedKeepAwake::Mode> SharedKeepAwake::mode(std::string_view raw) {
  if (raw == "display") return Mode::display;
  if (raw == "system") return Mode::system;
  return std::nullopt;
}

SharedKeepAwake::Session SharedKeepAwake::Session::make(Mode mode, std::optional<std::int64_t> minutes,
                                                        TimePoint startedAt, TimePoint bootTime) {
  Session s{mode, minutes, std::nullopt, startedAt, bootTime};
  if (minutes) s.until = startedAt + static_cast<double>(*minutes) * 60.0;
  return s;
}

bool SharedKeepAwake::Session::isLive(TimePoint now, std::optional<TimePoint> currentBootTime) const {
  if (until && *until <= now) return false;
  if (!currentBootTime) return true;
  return std::fabs(*currentBootTime - bootTime) <= 60.0;
}

std::optional<TimePoint> SharedKeepAwake::currentBootTime(const std::filesystem::path& procStat) {
  std::istringstream in(sysfs::readText(procStat).value_or(std::string()));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("btime ")) continue;
    try {
      const long long seconds = std::stoll(line.substr(6));
      if (seconds <= 0) return std::nullopt;
      return fromUnixSeconds(static_cast<double>(seconds));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void to_json(nlohmann::json& j, const SharedKeepAwake& value) {
  j = nlohmann::json{{"version", value.version}};
  if (const auto& s = value.session) {
    nlohmann::json session{{"mode", SharedKeepAwake::rawValue(s->mode)},
                           {"startedAt", CanonicalJson::date(s->startedAt)},
                           {"bootTime", CanonicalJson::date(s->bootTime)}};
    if (s->minutes) session["minutes"] = *s->minutes;
    if (s->until) session["until"] = CanonicalJson::date(*s->until);
    j["session"] = std::move(session);
  }
}

void from_json(const nlohmann::json& j, SharedKeepAwake& value) {
  if (!j.is_object()) throw std::invalid_argument("keep-awake: not an object");
  value = SharedKeepAwake{};
  if (const auto* v = content::member(j, "version"); v && v->is_number_integer())
    value.version = v->get<std::int64_t>();
  const auto* s = content::member(j, "session");
  if (!s || !s->is_object()) return;
  SharedKeepAwake::Session session;
  const auto* mode = content::member(*s, "mode");
  session.mode = mode && mode->is_string() && mode->get_ref<const std::string&>() == "system"
                     ? SharedKeepAwake::Mode::system
                     : SharedKeepAwake::Mode::display;
  if (const auto* m = content::member(*s, "minutes"); m && m->is_number_integer())
    session.minutes = m->get<std::int64_t>();
  if (const auto* u = content::member(*s, "until"); u && u->is_number()) session.until = u->get<double>();
  const auto* started = content::member(*s, "startedAt");
  session.startedAt = started && started->is_number() ? started->get<double>() : kDistantPast;
  const auto* boot = content::member(*s, "bootTime");
  session.bootTime = boot && boot->is_number() ? boot->get<double>() : kDistantPast;
  value.session = session;
}

KeepAwakeShare::KeepAwakeShare(MainLoop& loop, std::shared_ptr<SharedChangeNotifier> notifier,
                               std::shared_ptr<FamilyPresence> family, QuorvaleActivity* activity, Clocks clocks,
                               std::shared_ptr<TimeChangeEvents> timeChanges)
    : loop_(loop), family_(std::move(family)), clocks_(std::move(clocks)), timeChanges_(std::move(timeChanges)) {
  document_ = std::make_unique<SharedDocument<SharedKeepAwake>>(SharedKeepAwake::documentName, SharedKeepAwake{},
                                                                std::move(notifier));
  document_->setOnChange(guard_.guarded([this](const auto&, const auto&) { refresh(); }));
  refresh();
  if (timeChanges_) clockChange_ = timeChanges_->observeClockChange(guard_.guarded([this] { clockChanged(); }));
  if (activity) woken_ = activity->onWake(guard_.guarded([this] { refresh(); }));
}

KeepAwakeShare::~KeepAwakeShare() {
  if (endTimer_) endTimer_->cancel();
}

TimePoint KeepAwakeShare::now() const { return clocks_.now ? clocks_.now() : loop_.now(); }

std::optional<TimePoint> KeepAwakeShare::bootTime() const {
  return clocks_.bootTime ? clocks_.bootTime() : SharedKeepAwake::currentBootTime();
}

void KeepAwakeShare::refresh() {
  std::optional<Session> stored = document_->value().session;
  if (stored && !stored->isLive(now(), bootTime())) {
    const TimePoint startedAt = stored->startedAt;
    // Only the session judged here is cleared: one another process has just started stays.
    document_->update([&](SharedKeepAwake& v) {
      if (v.session && v.session->startedAt == startedAt) v.session.reset();
    });
    stored = document_->value().session;
    if (stored && !stored->isLive(now(), bootTime())) stored.reset();
  }
  scheduleEnd(stored ? stored->until : std::nullopt);
  if (session_ != stored) {
    session_ = stored;
    if (onChange_) onChange_(session_);
  }
}

void KeepAwakeShare::scheduleEnd(std::optional<TimePoint> end) {
  if (end == endsAt_ && (!end || endTimer_)) return;
  if (endTimer_) endTimer_->cancel();
  endTimer_.reset();
  endsAt_ = end;
  if (!end) return;
  const Duration delay = std::max(*end - now(), 0.0) + endDelay;
  endTimer_ = loop_.schedule(loop_.now() + delay, endTolerance, guard_.guarded([this] {
    // endsAt stays: a refresh that still finds the same end (the clock went back) arms a new timer.
    endTimer_.reset();
    refresh();
  }));
}

void KeepAwakeShare::start(SharedKeepAwake::Mode mode, std::optional<std::int64_t> minutes) {
  const TimePoint t = now();
  const Session session = Session::make(mode, minutes, t, bootTime().value_or(t));
  document_->update([&](SharedKeepAwake& v) { v.session = session; });
  refresh();
}

void KeepAwakeShare::setMode(SharedKeepAwake::Mode mode) {
  if (!session_ || session_->mode == mode) return;
  const TimePoint startedAt = session_->startedAt;
  document_->update([&](SharedKeepAwake& v) {
    if (v.session && v.session->startedAt == startedAt) v.session->mode = mode;
  });
  refresh();
}

void KeepAwakeShare::stop() {
  document_->update([](SharedKeepAwake& v) { v.session.reset(); });
  refresh();
}

void KeepAwakeShare::dropStaleSession() {
  if (family_ && family_->otherFamilyApplicationRuns()) return;
  if (!session_) return;
  document_->update([](SharedKeepAwake& v) { v.session.reset(); });
  refresh();
}

void KeepAwakeShare::clockChanged() {
  if (endTimer_) endTimer_->cancel();
  endTimer_.reset();
  endsAt_.reset();
  refresh();
}

}  // namespace quorvale

namespace quorvale {

KeepAwakeHold::KeepAwakeHold(std::string name, std::shared_ptr<PowerInhibitor> inhibitor)
    : name_(std::move(name)), inhibitor_(std::move(inhibitor)) {
  if (!inhibitor_) return;
  refusals_ = inhibitor_->observeRefusals([this](std::uint32_t assertion) {
    if (!isReal_ || assertion != assertion_) return;
    assertion_ = 0;
    held_.reset();
    isReal_ = false;
    if (onRefused) onRefused();
  });
}

bool KeepAwakeHold::hold(std::optional<SharedKeepAwake::Mode> mode) {
  if (!mode && !held_) return true;
  if (mode && mode == held_) return true;
  release();
  if (!mode) return true;
  if (pretends_) {
    held_ = mode;
    return true;
  }
  const auto assertion = inhibitor_ ? inhibitor_->create(*mode, name_) : std::nullopt;
  if (!assertion) return false;
  assertion_ = *assertion;
  isReal_ = true;
  held_ = mode;
  return true;
}

void KeepAwakeHold::release() {
  if (!held_) return;
  if (isReal_ && inhibitor_) inhibitor_->release(assertion_);
  assertion_ = 0;
  held_.reset();
  isReal_ = false;
}

void KeepAwakeHold::setPretends(bool pretends) {
  if (pretends == pretends_) return;
  pretends_ = pretends;
  if (!held_) return;
  const auto mode = held_;
  release();
  (void)hold(mode);
}

}  // namespace quorvale
