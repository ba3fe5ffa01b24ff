#pragma once
// The X server's idle alarms: two alarms on the SYNC extension's IDLETIME counter, one as the idle
// time rises past the threshold and one as input brings it back under. Read on the main loop.

#include <memory>
#include <optional>
#include <string>

#include "QuorvaleUnlockCore/session/LockScreenActivityMonitor.h"

class QSocketNotifier;

namespace quorvale {

class X11Connection;

class XSyncIdleAlarms final : public IdleAlarms {
 public:
  // x11Display empty: $DISPLAY. Nothing is opened before the first arm.
  explicit XSyncIdleAlarms(std::string x11Display);
  ~XSyncIdleAlarms() override;
  XSyncIdleAlarms(const XSyncIdleAlarms&) = delete;
  XSyncIdleAlarms& operator=(const XSyncIdleAlarms&) = delete;

  bool arm(Duration threshold, Handlers handlers) override;
  void disarm() override;

 private:
  bool open();
  void readEvents();

  std::string x11Display_;
  std::unique_ptr<X11Connection> x_;
  bool tried_ = false;
  int eventBase_ = 0;
  unsigned long counter_ = 0;  // IDLETIME
  unsigned long idleAlarm_ = 0;
  unsigned long inputAlarm_ = 0;
  Handlers handlers_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quorvale
