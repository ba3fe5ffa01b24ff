#include "QuorvaleKit/system/Activity.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QThread>
#include <cassert>
#include <mutex>

#include "QuorvaleKit/system/KitContext.h"
#include "QuorvaleKit/system/linux/SessionActivitySource.h"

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

namespace {

struct SharedSetup {
  std::mutex mutex;
  std::shared_ptr<ActivitySource> source;
  std::shared_ptr<MainLoop> loop;
  bool made = false;
};

SharedSetup& sharedSetup() {
  static SharedSetup setup;
  return setup;
}

}  // namespace

bool QuorvaleActivity::useForShared(std::shared_ptr<ActivitySource> source, std::shared_ptr<MainLoop> loop) {
  if (auto* kit = KitContext::current()) return kit->useActivitySource(std::move(source));
  auto& setup = sharedSetup();
  std::lock_guard lock(setup.mutex);
  if (setup.made) return false;
  setup.source = std::move(source);
  setup.loop = std::move(loop);
  return true;
}

QuorvaleActivity& QuorvaleActivity::shared() {
  if (auto* kit = KitContext::current()) return kit->activity();
  static QuorvaleActivity* monitor = [] {
    auto& setup = sharedSetup();
    std::lock_guard lock(setup.mutex);
    setup.made = true;
    if (!setup.loop) setup.loop = std::make_shared<QtMainLoop>();
    if (!setup.source) {
      setup.source =
          std::make_shared<SessionActivitySource>(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
    }
    return new QuorvaleActivity(setup.source, *setup.loop);
  }();
  return *monitor;
}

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
