#include "QuorvaleKit/system/linux/ClockChangeWatch.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>

namespace quorvale {

namespace {

class LinuxClockChangeKernel final : public ClockChangeKernel {
 public:
  int open() override { return ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC); }

  bool arm(int fd) override {
    // Absolute and far ahead: it never expires in practice, and cancel-on-set needs an absolute time.
    itimerspec spec{};
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    spec.it_value.tv_sec = now.tv_sec + 10L * 365 * 24 * 3600;
    return ::timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
  }

  ReadResult read(int fd) override {
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(fd, &expirations, sizeof expirations);
    if (n == static_cast<ssize_t>(sizeof expirations)) return ReadResult::expired;
    if (n < 0 && errno == ECANCELED) return ReadResult::clockSet;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return ReadResult::nothing;
    return ReadResult::failed;
  }

  void close(int fd) override { ::close(fd); }
};

}  // namespace

std::shared_ptr<ClockChangeKernel> linuxClockChangeKernel() { return std::make_shared<LinuxClockChangeKernel>(); }

ClockChangeWatch::ClockChangeWatch(std::shared_ptr<ClockChangeKernel> kernel, std::function<void()> changed)
    : kernel_(std::move(kernel)), changed_(std::move(changed)) {
  fd_ = kernel_->open();
  if (fd_ < 0) return;
  armed_ = kernel_->arm(fd_);
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readable(); });
}

ClockChangeWatch::~ClockChangeWatch() {
  notifier_.reset();
  if (fd_ >= 0) kernel_->close(fd_);
}

void ClockChangeWatch::readable() {
  switch (kernel_->read(fd_)) {
    case ClockChangeKernel::ReadResult::nothing:
      return;
    case ClockChangeKernel::ReadResult::clockSet:
      // Armed again before the report, so a second step while the handler runs is not missed.
      armed_ = kernel_->arm(fd_);
      if (changed_) changed_();
      return;
    case ClockChangeKernel::ReadResult::expired:
      armed_ = kernel_->arm(fd_);
      return;
    case ClockChangeKernel::ReadResult::failed:
      // A descriptor that keeps failing would spin the loop: stop watching it.
      notifier_->setEnabled(false);
      armed_ = false;
      return;
  }
}

}  // namespace quorvale
