#include "QuorvaleKit/foundation/MainLoop.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>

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

// Work posted from any thread waits in a queue under a standard mutex, and Qt is only asked to wake the main
// thread for it: Qt hands work between threads through locks of its own that the thread sanitizer cannot see,
// so a hand-over through Qt alone reads to it as a race on everything the work carries.
class PostedWork final : public QObject {
  Q_OBJECT

 public:
  // Made with the application's main thread as its home, whichever thread posts first; kept for the life of
  // the process, since work may be posted while it ends.
  static PostedWork& shared() {
    static auto* work = [] {
      auto* made = new PostedWork;
      if (auto* app = QCoreApplication::instance()) made->moveToThread(app->thread());
      return made;
    }();
    return *work;
  }

  // One wake for each piece of work, so each still takes its own place among the main thread's events.
  void add(std::function<void()> action) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(action));
    }
    QMetaObject::invokeMethod(this, "runNext", Qt::QueuedConnection);
  }

  Q_INVOKABLE void runNext() {
    std::function<void()> action;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) return;
      action = std::move(waiting_.front());
      waiting_.pop_front();
    }
    action();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> waiting_;
};

// Qt keeps a notifier's slot alive while it runs, so `ready` may end its own watch.
class NotifierWatch final : public DescriptorWatch {
 public:
  NotifierWatch(int fd, std::function<void()> ready)
      : notifier_(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)) {
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [ready = std::move(ready)] { ready(); });
  }

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

std::unique_ptr<DescriptorWatch> MainLoop::watchReadable(int fd, std::function<void()> ready) {
  return std::make_unique<NotifierWatch>(fd, std::move(ready));
}

QtMainLoop::QtMainLoop(int longestWaitMs) : longestWaitMs_(std::max(1, longestWaitMs)) {
  // Made here, on the main thread where loops are made, so no worker's first post makes it.
  PostedWork::shared();
}

TimePoint QtMainLoop::now() const { return systemNow(); }

void QtMainLoop::post(std::function<void()> action) { PostedWork::shared().add(std::move(action)); }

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

#include "MainLoop.moc"
