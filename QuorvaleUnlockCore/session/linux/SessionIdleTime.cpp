#include "QuorvaleUnlockCore/session/linux/SessionIdleTime.h"

#include <QDBusMessage>
#include <cmath>

#include "QuorvaleKit/system/linux/DBusCall.h"
#include "QuorvaleUnlockCore/session/linux/X11Connection.h"

// Xlib after Qt: its macros (Status, Bool) break Qt's headers.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
// clang-format on

namespace quorvale {

namespace {
bool usable(Duration seconds) { return std::isfinite(seconds) && seconds >= 0 && seconds < 1e8; }
}  // namespace

SessionIdleTime::SessionIdleTime(std::string x11Display, std::optional<QDBusConnection> sessionBus)
    : x11Display_(std::move(x11Display)), sessionBus_(std::move(sessionBus)) {}

SessionIdleTime::~SessionIdleTime() = default;

std::optional<Duration> SessionIdleTime::idleSeconds() {
  if (auto seconds = screenSaverIdleSeconds(); seconds && usable(*seconds)) return seconds;
  if (auto seconds = mutterIdleSeconds(); seconds && usable(*seconds)) return seconds;
  return std::nullopt;
}

std::optional<Duration> SessionIdleTime::screenSaverIdleSeconds() {
  if (!xTried_) {
    xTried_ = true;
    auto x = std::make_unique<X11Connection>(x11Display_);
    int eventBase = 0, errorBase = 0;
    if (*x && XScreenSaverQueryExtension(x->display(), &eventBase, &errorBase)) x_ = std::move(x);
  }
  if (!x_) return std::nullopt;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (info == nullptr) return std::nullopt;
  std::optional<Duration> seconds;
  if (XScreenSaverQueryInfo(x_->display(), DefaultRootWindow(x_->display()), info) != 0) {
    seconds = static_cast<Duration>(info->idle) / 1000.0;
  }
  XFree(info);
  return seconds;
}

std::optional<Duration> SessionIdleTime::mutterIdleSeconds() {
  if (!sessionBus_ || !sessionBus_->isConnected()) return std::nullopt;
  auto call = QDBusMessage::createMethodCall(
      QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
      QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
  // Polled on the main thread: a monitor that does not answer at once is skipped for this poll.
  const QDBusMessage reply = dbus::callBlocking(*sessionBus_, call, 250);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  bool ok = false;
  const qulonglong ms = reply.arguments().first().toULongLong(&ok);
  if (!ok) return std::nullopt;
  return static_cast<Duration>(ms) / 1000.0;
}

}  // namespace quorvale
