#pragma once
// The Space key on X11 from XInput2 raw key events on the root window, which arrive even
// while a screen locker holds the keyboard grab. Main thread; needs a running Qt event loop.

#include <cstdint>
#include <memory>
#include <string>

#include "QuorvaleUnlockCore/session/SpaceKeyMonitor.h"

class QSocketNotifier;

namespace quorvale {

class X11Connection;

class XInputSpaceKeyMonitor final : public SpaceKeyMonitor {
 public:
  explicit XInputSpaceKeyMonitor(std::string x11Display = {});
  ~XInputSpaceKeyMonitor() override;

  void start() override;
  void stop() override;
  bool isRunning() const override { return x_ != nullptr; }

  // The display offers raw key events (XInput 2.1 or later).
  static bool available(const std::string& x11Display);

 private:
  void drain();

  std::string x11Display_;
  std::unique_ptr<X11Connection> x_;
  std::unique_ptr<QSocketNotifier> notifier_;
  int xiOpcode_ = 0;
  unsigned spaceKeycode_ = 0;
  SpaceKeyFilter filter_;
  std::uint64_t generation_ = 0;
};

}  // namespace quorvale
