#pragma once
// Where no keyboard can be read (GNOME on Wayland without access to /dev/input), the session's idle
// alarms stand in for the Space key: the first input after a short quiet, a key or the pointer, counts.

#include <memory>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleUnlockCore/session/LockScreenActivityMonitor.h"
#include "QuorvaleUnlockCore/session/SpaceKeyMonitor.h"

namespace quorvale {

class IdleKeyMonitor final : public SpaceKeyMonitor {
 public:
  // Short enough that a key pressed after a glance at the screen counts; a key held down does not repeat.
  static constexpr Duration quiet = 0.5;

  explicit IdleKeyMonitor(std::shared_ptr<IdleAlarms> alarms) : alarms_(std::move(alarms)) {}
  ~IdleKeyMonitor() override { stop(); }
  IdleKeyMonitor(const IdleKeyMonitor&) = delete;
  IdleKeyMonitor& operator=(const IdleKeyMonitor&) = delete;

  void start() override;
  void stop() override;
  bool isRunning() const override { return running_; }

 private:
  std::shared_ptr<IdleAlarms> alarms_;
  bool running_ = false;
  LifetimeGuard guard_;
};

}  // namespace quorvale
