#include "QuorvaleKit/system/Activity.h"

#include <QCoreApplication>
#include <QThread>
#include <cassert>

#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

std::string_view rawValue(ActivityPause pause) {
  switch (pause) {
    case ActivityPause::asleep:
      return "asleep";
    case ActivityPause::displaysAsleep:
      return "displaysAsleep";
    case ActivityPause::away:
      return "away";
    case ActivityPause::locked:
      return "locked";
  }
  return "asleep";
}

QuorvaleActivity::QuorvaleActivity(std::shared_ptr<ActivitySource> source, MainLoop& loop)
    : source_(std::move(source)), loop_(loop) {
  if (source_->isScreenLocked()) pauses_->insert(ActivityPause::locked);
  std::weak_ptr<Pauses> alive = pauses_;
  observation_ = source_->observe([this, alive](ActivityPause reason, bool holds) {
    if (alive.expired()) return;
    if (holds) {
      pause(reason);
    } else {
      resume(reason);
    }
  });
}

QuorvaleActivity& QuorvaleActivity::shared() { return KitContext::required().activity(); }

void QuorvaleActivity::pause(ActivityPause reason) {
  const bool wasEmpty = pauses_->empty();
  pauses_->insert(reason);
  if (!wasEmpty) return;
  pauseHandlers_.notify();
}

void QuorvaleActivity::resume(ActivityPause reason) {
  if (pauses_->erase(reason) == 0) return;
  endHandlers_.notify(reason);
  if (!pauses_->empty()) return;
  wakeHandlers_.notify();
}

std::unique_ptr<RepeatingTimer> QuorvaleActivity::makeTimer(Duration interval, std::optional<Duration> tolerance,
                                                            std::function<void()> tick) {
  std::weak_ptr<Pauses> pauses = pauses_;
  return std::make_unique<RepeatingTimer>(loop_, interval, tolerance.value_or(defaultToleranceRatio * interval),
                                          [pauses, tick = std::move(tick)] {
                                            const auto p = pauses.lock();
                                            if (p && p->empty()) tick();
                                          });
}

void QuorvaleActivity::tickUnlessPaused(const QuorvaleActivity& monitor, const std::function<void()>& action) {
  assert(QCoreApplication::instance() == nullptr || QThread::currentThread() == QCoreApplication::instance()->thread());
  if (monitor.isActive()) action();
}

bool QuorvaleActivity::isScreenLocked() { return shared().screenLocked(); }

namespace ScreenLock {
bool isLocked() { return QuorvaleActivity::isScreenLocked(); }
}  // namespace ScreenLock

}  // namespace quorvale
