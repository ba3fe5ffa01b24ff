#include "QuorvaleUnlockCore/session/linux/LogindSessionUnlock.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "QuorvaleKit/foundation/Overloaded.h"
#include "QuorvaleKit/system/linux/SessionBusNames.h"

namespace quorvale {

LogindSessionUnlock::LogindSessionUnlock(std::shared_ptr<SessionSignalReader> sessionSignals)
    : signals_(std::move(sessionSignals)) {}

void LogindSessionUnlock::requestUnlock(std::function<void(std::optional<std::string> error)> done) {
  const QString path = signals_->sessionPath();
  if (path.isEmpty()) {
    if (done) done(std::string("logind knows no session for this program."));
    return;
  }
  auto call = QDBusMessage::createMethodCall(SessionBusNames::login1, path, SessionBusNames::login1Session, "Unlock");
  // No password prompt may appear for it: polkit answers at once, yes or no.
  call.setInteractiveAuthorizationAllowed(false);
  QDBusConnection bus = signals_->systemBus();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMs));
  auto finish = guard_.guarded([done = std::move(done)](std::optional<std::string> error) {
    if (done) done(std::move(error));
  });
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [finish = std::move(finish)](QDBusPendingCallWatcher* w) mutable {
                     const QDBusPendingReply<> reply = *w;
                     w->deleteLater();
                     if (reply.isError()) {
                       finish(reply.error().message().toStdString());
                     } else {
                       finish(std::nullopt);
                     }
                   });
}

Subscription LogindSessionUnlock::observeLockEnded(std::function<void()> ended) {
  // logind's own Unlock signal is only the request passed on: the locker's answer is the flag it clears.
  return signals_->observe([ended = std::move(ended)](const session::Signal& signal) {
    std::visit(Overloaded{
                   [&](const session::SessionProperties& s) {
                     const auto it = s.changed.constFind(QStringLiteral("LockedHint"));
                     if (it != s.changed.constEnd() && session::boolValue(it.value()) == false) ended();
                   },
                   [&](const session::ScreenSaverActive& s) {
                     if (!s.active) ended();
                   },
                   [](const session::Lock&) {},
                   [](const session::PrepareForSleep&) {},
                   [](const session::WakeUpScreen&) {},
                   [](const session::DisplayProperties&) {},
               },
               signal);
  });
}

}  // namespace quorvale
