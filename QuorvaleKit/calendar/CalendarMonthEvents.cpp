#include "QuorvaleKit/calendar/CalendarMonthEvents.h"

#include "QuorvaleKit/calendar/CalendarMonthGrid.h"

namespace quorvale {

CalendarMonthEvents::CalendarMonthEvents(MainLoop& loop, DevActivity& activity, CalendarServices services)
    : loop_(loop), activity_(activity), services_(std::move(services)) {
  access_ = services_.authorization ? services_.authorization->status() : AgendaAccess::notAsked;
  reader_ = std::make_unique<CalendarReader>(loop_, "calendar-month", services_.store, services_.authorization);
  activity_.onWake(guard_.guarded([this] {
    if (isRunning_) refresh();
  }));
}

CalendarMonthEvents::~CalendarMonthEvents() {
  storeWatch_.cancel();
  clockWatch_.cancel();
  if (midnightTimer_) midnightTimer_->cancel();
}

CalendarMonthEvents& CalendarMonthEvents::shared() {
  static QtMainLoop loop;
  static CalendarMonthEvents monitor(loop, sharedDevActivity(), CalendarServices::system());
  return monitor;
}

CivilCalendar CalendarMonthEvents::calendar() const {
  return services_.calendar ? services_.calendar() : currentUserCalendar();
}

void CalendarMonthEvents::setDemand(const std::string& key, bool active) {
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

void CalendarMonthEvents::start() {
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

void CalendarMonthEvents::stop() {
  if (!isRunning_) return;
  isRunning_ = false;
  ++generation_;
  observers_.notify(Field::isRunning);
  storeWatch_.cancel();
  clockWatch_.cancel();
  if (midnightTimer_) midnightTimer_->cancel();
  midnightTimer_.reset();
  reading_ = false;
  readAgain_ = false;
  reader_->reset();
}

void CalendarMonthEvents::refresh() {
  if (!isRunning_) return;
  // A resting machine reads again when it wakes.
  if (activity_.isPaused()) return;
  if (reading_) {
    readAgain_ = true;
    return;
  }
  reading_ = true;
  const std::int64_t generation = generation_;
  const auto window = CalendarMonthGrid::readWindow(loop_.now(), monthCount, calendar());
  lastWindow_ = window;
  reader_->read([window]() -> std::optional<std::pair<TimePoint, TimePoint>> { return window; },
                guard_.guarded([this, generation](CalendarReader::Result result) {
                  finishRead(generation, result.first, std::move(result.second));
                }));
}

void CalendarMonthEvents::finishRead(std::int64_t generation, AgendaAccess access, std::vector<AgendaEvent> events) {
  if (!isRunning_ || generation != generation_) return;
  reading_ = false;
  apply(access, std::move(events));
  if (readAgain_) {
    readAgain_ = false;
    refresh();
  }
}

void CalendarMonthEvents::apply(AgendaAccess access, std::vector<AgendaEvent> events) {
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
  if (midnightTimer_) midnightTimer_->cancel();
  midnightTimer_.reset();
  const CivilCalendar cal = calendar();
  if (const auto next = cal.addingDays(1, cal.startOfDay(loop_.now())))
    midnightTimer_ = loop_.schedule(*next + 1.0, 5.0, guard_.guarded([this] { refresh(); }));
}

}  // namespace quorvale
