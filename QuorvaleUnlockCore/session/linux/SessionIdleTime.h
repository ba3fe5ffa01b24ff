#pragma once
// The seconds since the last input of the session: the X server's screen-saver extension
// first, then the Mutter idle monitor on the session bus. Main thread only.

#include <QDBusConnection>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaleUnlockCore/session/LockScreenActivityMonitor.h"

namespace quorvale {

class X11Connection;

class SessionIdleTime final : public IdleTimeReading {
 public:
  // x11Display empty: $DISPLAY; sessionBus none: no Mutter fallback.
  SessionIdleTime(std::string x11Display, std::optional<QDBusConnection> sessionBus);
  ~SessionIdleTime() override;

  std::optional<Duration> idleSeconds() override;
  // Each source on its own, for tests and diagnostics.
  std::optional<Duration> screenSaverIdleSeconds();
  std::optional<Duration> mutterIdleSeconds();

 private:
  std::string x11Display_;
  std::optional<QDBusConnection> sessionBus_;
  std::unique_ptr<X11Connection> x_;
  bool xTried_ = false;
};

}  // namespace quorvale
