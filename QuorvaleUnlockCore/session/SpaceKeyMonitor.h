#pragma once
// Reports each press of the Space bar at the lock screen, from below the locker's keyboard
// grab: XInput2 raw events on X11, the keyboards' event devices elsewhere.

#include <memory>
#include <string>

#include "QuorvaleUnlockCore/session/LockEvent.h"

namespace quorvale {

// Which key changes count as a Space press: a key-down of Space only; repeats, releases
// and a second down without a release in between never count. Pure.
class SpaceKeyFilter {
 public:
  enum class Change { down, up, repeat };
  bool counts(bool isSpace, Change change);
  void reset() { spaceDown_ = false; }

 private:
  bool spaceDown_ = false;
};

class SpaceKeyMonitor : public SpaceKeyListening {
 public:
  virtual bool isRunning() const = 0;

  // Whether this session lets the process watch the keyboard; never asks the user.
  // X11: the server offers XInput 2.1 raw events. Elsewhere: an event device can be read.
  static bool hasInputMonitoringAccess(const std::string& x11Display = {});
  // The monitor for this session's kind. x11Display empty: $DISPLAY.
  static std::unique_ptr<SpaceKeyMonitor> forSession(const std::string& x11Display = {});
};

}  // namespace quorvale
