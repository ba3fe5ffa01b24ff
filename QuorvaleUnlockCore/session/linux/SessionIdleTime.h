#pragma once
// The seconds since the last input of the session: the X server's screen-saver extension
// first, then the Mutter idle monitor on the session bus. Main thread only.

#include <QDBusConnection>
#include <QObject>
#include <chrono>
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
  // Never waits on the main thread: the last answer moved on by the time since, none before the first,
  // and a fresh question when none is out. Elsewhere it asks and waits.
  std::optional<Duration> mutterIdleSeconds();

 private:
  void askMutter();

  struct MutterAnswer {
    Duration seconds = 0;
    std::chrono::steady_clock::time_point at;  // when the monitor measured it, about
  };

  std::string x11Display_;
  std::optional<QDBusConnection> sessionBus_;
  std::unique_ptr<X11Connection> x_;
  bool xTried_ = false;
  std::optional<MutterAnswer> mutter_;
  bool asking_ = false;
  // Parent of the questions out: an answer arriving after this reader is gone reaches nothing.
  std::unique_ptr<QObject> questions_ = std::make_unique<QObject>();
};

}  // namespace quorvale
