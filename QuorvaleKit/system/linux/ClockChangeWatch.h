#pragma once
// Hears the wall clock being set: a CLOCK_REALTIME timer descriptor armed far ahead with
// TFD_TIMER_CANCEL_ON_SET turns readable, its read failing with ECANCELED, whenever the clock is
// stepped (by hand, by a time service, or on resume). Each such read is one report; the timer is
// armed again. Watched on the Qt main loop.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace quorvale {

// The kernel calls, so that a pretend kernel can stand in for a clock that tests may not set.
class ClockChangeKernel {
 public:
  enum class ReadResult { nothing, expired, clockSet, failed };
  virtual ~ClockChangeKernel() = default;
  // A non-blocking descriptor, or -1.
  virtual int open() = 0;
  // Armed to expire far ahead, cancelled when the clock is set.
  virtual bool arm(int fd) = 0;
  virtual ReadResult read(int fd) = 0;
  virtual void close(int fd) = 0;
};

// The real one: timerfd_create, timerfd_settime and read.
std::shared_ptr<ClockChangeKernel> linuxClockChangeKernel();

class ClockChangeWatch {
 public:
  ClockChangeWatch(std::shared_ptr<ClockChangeKernel> kernel, std::function<void()> changed);
  ~ClockChangeWatch();
  ClockChangeWatch(const ClockChangeWatch&) = delete;
  ClockChangeWatch& operator=(const ClockChangeWatch&) = delete;

  // Whether the descriptor is open and armed.
  bool watching() const { return fd_ >= 0 && armed_; }

 private:
  void readable();

  std::shared_ptr<ClockChangeKernel> kernel_;
  std::function<void()> changed_;
  int fd_ = -1;
  bool armed_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quorvale
