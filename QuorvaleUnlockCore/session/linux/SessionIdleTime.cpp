#include "QuorvaleUnlockCore/session/linux/SessionIdleTime.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <cmath>

#include "QuorvaleKit/system/linux/DBusCall.h"
#include "QuorvaleUnlockCore/session/linux/MutterIdleMonitor.h"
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

namespace {
QDBusMessage mutterQuestion() { return mutteridle::question(QStringLiteral("GetIdletime")); }
constexpr int kMutterTimeoutMs = 1000;
}  // namespace

std::optional<Duration> SessionIdleTime::mutterIdleSeconds() {
  if (!sessionBus_ || !sessionBus_->isConnected()) return std::nullopt;
  if (!dbus::isMainThread()) {
    return mutteridle::idleSeconds(dbus::callBlocking(*sessionBus_, mutterQuestion(), kMutterTimeoutMs));
  }
  askMutter();
  if (!mutter_) return std::nullopt;
  const auto since = std::chrono::steady_clock::now() - mutter_->at;
  return mutter_->seconds + std::chrono::duration<double>(since).count();
}

void SessionIdleTime::askMutter() {
  if (asking_) return;
  asking_ = true;
  const auto asked = std::chrono::steady_clock::now();
  auto* watcher =
      new QDBusPendingCallWatcher(sessionBus_->asyncCall(mutterQuestion(), kMutterTimeoutMs), questions_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [this, asked](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    asking_ = false;
    const auto seconds = mutteridle::idleSeconds(w->reply());
    if (!seconds || !usable(*seconds)) return;
    // Measured somewhere between the question and the answer.
    const auto answered = std::chrono::steady_clock::now();
    mutter_ = MutterAnswer{*seconds, asked + (answered - asked) / 2};
  });
}

}  // namespace quorvale
