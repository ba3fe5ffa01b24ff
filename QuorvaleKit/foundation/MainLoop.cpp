#include "QuorvaleKit/foundation/MainLoop.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace quorvale {

namespace {

class QtTimerToken final : public TimerToken {
 public:
  explicit QtTimerToken(QTimer* timer) : timer_(timer) {}
  ~QtTimerToken() override = default;
  void cancel() override {
    if (timer_) {
      timer_->stop();
      timer_->deleteLater();
    }
  }

 private:
  QPointer<QTimer> timer_;
};

}  // namespace

QtMainLoop::QtMainLoop(int longestWaitMs) : longestWaitMs_(std::max(1, longestWaitMs)) {}

TimePoint QtMainLoop::now() const { return systemNow(); }

void QtMainLoop::post(std::function<void()> action) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action), Qt::QueuedConnection);
}

std::shared_ptr<TimerToken> QtMainLoop::schedule(TimePoint at, Duration tolerance, std::function<void()> action) {
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setSingleShot(true);
  // Starts the timer for what is left of the wait; true when that is more than one timer can hold (times come
  // from other programs' files and can lie years ahead), so the timer only brings the wait closer.
  const int longest = longestWaitMs_;
  const auto arm = [timer, at, tolerance, longest] {
    const double delay = std::max(0.0, at - systemNow());
    // Qt's coarse timers may drift by 5 %; only allow that when the caller tolerates as much.
    timer->setTimerType(delay > 0 && tolerance >= 0.05 * delay ? Qt::CoarseTimer : Qt::PreciseTimer);
    const double ms = std::ceil(delay * 1000.0);
    const bool partial = !(ms <= static_cast<double>(longest));
    timer->start(partial ? longest : static_cast<int>(ms));
    return partial;
  };
  QObject::connect(timer, &QTimer::timeout, timer, [timer, arm, partial = arm(), action = std::move(action)]() mutable {
    if (partial) {
      partial = arm();
      return;
    }
    timer->deleteLater();
    action();
  });
  return std::make_shared<QtTimerToken>(timer);
}

}  // namespace quorvale
