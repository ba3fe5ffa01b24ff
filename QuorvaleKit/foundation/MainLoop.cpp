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

QtMainLoop::QtMainLoop() = default;

TimePoint QtMainLoop::now() const { return systemNow(); }

void QtMainLoop::post(std::function<void()> action) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action), Qt::QueuedConnection);
}

std::shared_ptr<TimerToken> QtMainLoop::schedule(TimePoint at, Duration tolerance, std::function<void()> action) {
  const double delay = std::max(0.0, at - now());
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setSingleShot(true);
  // Qt's coarse timers may drift by 5 %; only allow that when the caller tolerates as much.
  timer->setTimerType(delay > 0 && tolerance >= 0.05 * delay ? Qt::CoarseTimer : Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
    timer->deleteLater();
    action();
  });
  timer->start(static_cast<int>(std::ceil(delay * 1000.0)));
  return std::make_shared<QtTimerToken>(timer);
}

}  // namespace quorvale
