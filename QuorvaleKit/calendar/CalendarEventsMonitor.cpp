#include "QuorvaleKit/calendar/CalendarEventsMonitor.h"

#include "QuorvaleKit/system/Activity.h"

namespace quorvale {

namespace {
// A read at midnight wants no coarse timer.
constexpr Duration kMidnightTolerance = 5.0;
}  // namespace

CalendarEventsMonitor::CalendarEventsMonitor(MainLoop& loop, QuorvaleActivity& activity, CalendarServices services,
                                             std::string workerName, WindowRule window)
    : loop_(loop),
      services_(std::move(services)),
      window_(std::move(window)),
      reader_(std::make_shared<CalendarReader>(services_.store, services_.authorization)),
      service_(loop, activity, std::move(workerName),
               DemandService<CalendarEvents>::Steps{
                   .plan = [this](const Wanted&) { return plan(); },
                   .next = [this](const CalendarEvents&, const Wanted&) { return untilAfterMidnight(); },
                   .running = [this](bool on) { running(on); },
                   .cleared =
                       [this] {
                         return CalendarEvents{currentAccess(), {}, false};
                       },
                   .stopDelay = stopDelay,
                   .tolerance = kMidnightTolerance,
               },
               CalendarEvents{currentAccess(), {}, false}) {
  // Waking reads again whenever it is due or not: the day may have changed meanwhile.
  woken_ = activity.onWake(guard_.guarded([this] { refresh(); }));
}

CalendarEventsMonitor::~CalendarEventsMonitor() {
  storeWatch_.cancel();
  clockWatch_.cancel();
}

AgendaAccess CalendarEventsMonitor::currentAccess() const {
  return services_.authorization ? services_.authorization->status() : AgendaAccess::notAsked;
}

CivilCalendar CalendarEventsMonitor::calendar() const {
  return services_.calendar ? services_.calendar() : currentUserCalendar();
}

DemandToken CalendarEventsMonitor::demand() {
  const bool returning = service_.hasPendingStop();
  DemandToken token = service_.demand();
  if (returning && access() != AgendaAccess::granted) service_.readNow();
  return token;
}

void CalendarEventsMonitor::refresh() {
  if (isRunning()) service_.readNow();
}

DemandService<CalendarEvents>::ReadStep CalendarEventsMonitor::plan() {
  const auto window = window_(loop_.now(), calendar());
  lastWindow_ = window;
  return [reader = reader_, window] {
    auto [access, events] = reader->readEvents(window);
    return CalendarEvents{access, std::move(events), true};
  };
}

Duration CalendarEventsMonitor::untilAfterMidnight() const {
  const CivilCalendar cal = calendar();
  const TimePoint now = loop_.now();
  const auto next = cal.addingDays(1, cal.startOfDay(now));
  // A day that cannot be worked out is read again on the next change or wake.
  if (!next) return 86400;
  return *next + midnightLag - now;
}

void CalendarEventsMonitor::running(bool on) {
  service_.tellAgain();
  if (on) {
    if (services_.store) {
      auto later = guard_.guarded([this] { service_.sourceChanged(); });
      storeWatch_ = services_.store->watch([&loop = loop_, later] { loop.post(later); });
    }
    if (services_.watchClock) clockWatch_ = services_.watchClock(guard_.guarded([this] { service_.sourceChanged(); }));
    return;
  }
  storeWatch_.cancel();
  clockWatch_.cancel();
  service_.perform([reader = reader_] {
    reader->dropStore();
    return std::function<void()>{};
  });
  // The next start reads at once, however recent the last read.
  service_.sourceChanged();
}

void CalendarEventsMonitor::askForAccess() {
  auto answered = guard_.guarded([this] {
    CalendarEvents next = service_.value();
    next.access = currentAccess();
    service_.publish(std::move(next));
    refresh();
  });
  service_.perform([reader = reader_, answered] {
    reader->requestAccess();
    return std::function<void()>(answered);
  });
}

}  // namespace quorvale
