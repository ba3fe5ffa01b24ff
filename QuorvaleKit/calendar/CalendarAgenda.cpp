#include "QuorvaleKit/calendar/CalendarAgenda.h"

#include <algorithm>

#include "QuorvaleKit/foundation/Uuid.h"

namespace quorvale {

CalendarAgenda::CalendarAgenda(MainLoop& loop, DevActivity& activity, CalendarServices services)
    : loop_(loop), activity_(activity), services_(std::move(services)) {
  access_ = currentAccess();
  reader_ = std::make_unique<CalendarReader>(loop_, "calendar-agenda", services_.store, services_.authorization);
  activity_.onWake(guard_.guarded([this] {
    if (!isRunning_) return;
    missedWhilePaused_ = false;
    refresh();
  }));
}

CalendarAgenda::~CalendarAgenda() {
  storeWatch_.cancel();
  clockWatch_.cancel();
  if (midnightTimer_) midnightTimer_->cancel();
}

CalendarAgenda& CalendarAgenda::shared() {
  static QtMainLoop loop;
  static CalendarAgenda agenda(loop, sharedDevActivity(), CalendarServices::system());
  return agenda;
}

std::string CalendarAgenda::makeDemandKey() { return "view." + Uuid::random().string(); }

AgendaAccess CalendarAgenda::currentAccess() const {
  return services_.authorization ? services_.authorization->status() : AgendaAccess::notAsked;
}

void CalendarAgenda::setDemand(const std::string& key, bool active) {
  demands_.set(
      key, active,
      [this](bool first) {
        if (!isRunning_) {
          start();
        } else if (first && access_ != AgendaAccess::granted) {
          refresh();
        }
      },
      guard_.guarded([this] { stop(); }));
}

void CalendarAgenda::start() {
  if (isRunning_) return;
  isRunning_ = true;
  observers_.notify(Field::isRunning);
  if (services_.store) {
    auto later = guard_.guarded([this] { refresh(); });
    storeWatch_ = services_.store->watch([&loop = loop_, later] { loop.post(later); });
  }
  if (services_.watchClock) clockWatch_ = services_.watchClock(guard_.guarded([this] { refresh(); }));
  refresh();
}

void CalendarAgenda::stop() {
  if (!isRunning_) return;
  isRunning_ = false;
  ++generation_;
  observers_.notify(Field::isRunning);
  storeWatch_.cancel();
  clockWatch_.cancel();
  if (midnightTimer_) midnightTimer_->cancel();
  midnightTimer_.reset();
  midnightAt_.reset();
  reading_ = false;
  readAgain_ = false;
  missedWhilePaused_ = false;
  reader_->reset();
}

void CalendarAgenda::refresh() {
  if (!isRunning_ || demo_) return;
  if (activity_.isPaused()) {
    missedWhilePaused_ = true;
    return;
  }
  if (reading_) {
    readAgain_ = true;
    return;
  }
  reading_ = true;
  const std::int64_t generation = generation_;
  auto calendar = services_.calendar;
  reader_->read(
      [calendar, now = loop_.now()]() -> std::optional<std::pair<TimePoint, TimePoint>> {
        const CivilCalendar cal = calendar ? calendar() : currentUserCalendar();
        const TimePoint today = cal.startOfDay(now);
        const auto end = cal.addingDays(dayCount, today);
        if (!end) return std::nullopt;
        return std::pair{today, *end};
      },
      guard_.guarded([this, generation](CalendarReader::Result result) {
        finishRead(generation, result.first, std::move(result.second));
      }));
}

void CalendarAgenda::finishRead(std::int64_t generation, AgendaAccess access, std::vector<AgendaEvent> events) {
  if (!isRunning_ || generation != generation_) return;
  reading_ = false;
  apply(access, std::move(events));
  if (readAgain_) {
    readAgain_ = false;
    refresh();
  }
}

void CalendarAgenda::apply(AgendaAccess access, std::vector<AgendaEvent> events) {
  if (access != access_) {
    access_ = access;
    observers_.notify(Field::access);
  }
  if (events != events_) {
    events_ = std::move(events);
    observers_.notify(Field::events);
  }
  if (!hasRead_) {
    hasRead_ = true;
    observers_.notify(Field::hasRead);
  }
  armMidnight();
}

void CalendarAgenda::armMidnight() {
  if (midnightTimer_) midnightTimer_->cancel();
  midnightTimer_.reset();
  midnightAt_.reset();
  const CivilCalendar cal = services_.calendar ? services_.calendar() : currentUserCalendar();
  const auto next = cal.addingDays(1, cal.startOfDay(loop_.now()));
  if (!next) return;
  midnightAt_ = *next + 1.0;
  midnightTimer_ = loop_.schedule(*midnightAt_, 5.0, guard_.guarded([this] { refresh(); }));
}

void CalendarAgenda::setDemo(std::optional<std::vector<AgendaEvent>> demo) {
  demo_ = std::move(demo);
  applyDemo();
}

void CalendarAgenda::setDemoClockOffset(Duration offset) {
  demoClockOffset_ = offset;
  observers_.notify(Field::demoClockOffset);
}

void CalendarAgenda::applyDemo() {
  ++generation_;
  reading_ = false;
  if (demo_) {
    access_ = AgendaAccess::granted;
    observers_.notify(Field::access);
    std::vector<AgendaEvent> sorted = *demo_;
    std::stable_sort(sorted.begin(), sorted.end(), AgendaEvent::agendaOrder);
    events_ = std::move(sorted);
    observers_.notify(Field::events);
    hasRead_ = true;
    observers_.notify(Field::hasRead);
    return;
  }
  demoClockOffset_ = 0;
  observers_.notify(Field::demoClockOffset);
  events_.clear();
  observers_.notify(Field::events);
  hasRead_ = false;
  observers_.notify(Field::hasRead);
  access_ = currentAccess();
  observers_.notify(Field::access);
  if (isRunning_) refresh();
}

void CalendarAgenda::requestAccess() {
  if (demo_) return;
  reader_->requestAccess(guard_.guarded([this] {
    access_ = currentAccess();
    observers_.notify(Field::access);
    if (isRunning_) {
      refresh();
    } else {
      reader_->reset();
    }
  }));
}

void CalendarAgenda::openPrivacySettings() {
  if (services_.openPrivacySettings) services_.openPrivacySettings();
}

void CalendarAgenda::openEvent(const AgendaEvent& event) {
  if (demo_) return;
  if (event.eventIdentifier && services_.openEvent && services_.openEvent(event)) return;
  openCalendarApp();
}

void CalendarAgenda::joinCall(const AgendaEvent& event) {
  if (demo_ || !event.call) return;
  if (services_.openURL) services_.openURL(event.call->url);
}

void CalendarAgenda::openCalendarApp() {
  if (services_.openCalendarApp) services_.openCalendarApp();
}

CalendarAgendaDemand::CalendarAgendaDemand(CalendarAgenda& agenda, bool active)
    : agenda_(agenda), key_(CalendarAgenda::makeDemandKey()), active_(active) {}

CalendarAgendaDemand::~CalendarAgendaDemand() {
  if (onScreen_) agenda_.setDemand(key_, false);
}

void CalendarAgendaDemand::appear() {
  onScreen_ = true;
  agenda_.setDemand(key_, active_);
}

void CalendarAgendaDemand::disappear() {
  onScreen_ = false;
  agenda_.setDemand(key_, false);
}

void CalendarAgendaDemand::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  agenda_.setDemand(key_, onScreen_ && active_);
}

}  // namespace quorvale
