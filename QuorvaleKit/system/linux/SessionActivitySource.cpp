#include "QuorvaleKit/system/linux/SessionActivitySource.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include "QuorvaleKit/foundation/Overloaded.h"
#include "QuorvaleKit/system/linux/ConsoleSession.h"
#include "QuorvaleKit/system/linux/DBusCall.h"

namespace quorvale {

namespace {

constexpr int kActivityCallTimeoutMs = 1500;

std::optional<bool> screenSaverActive(const QDBusConnection& bus, const QString& service, const QString& path) {
  auto call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetActive"));
  const QDBusMessage reply = dbus::callBlocking(bus, call, kActivityCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return session::boolValue(reply.arguments().first());
}

}  // namespace

SessionActivitySource::SessionActivitySource(QDBusConnection systemBus, QDBusConnection sessionBus,
                                             std::set<ActivityPause> facts, QString sessionPath)
    : SessionActivitySource(
          std::make_shared<SessionSignalReader>(std::move(systemBus), std::move(sessionBus), std::move(sessionPath)),
          std::move(facts)) {}

SessionActivitySource::SessionActivitySource(std::shared_ptr<SessionSignalReader> reader, std::set<ActivityPause> facts)
    : reader_(std::move(reader)), facts_(std::move(facts)) {
  observation_ = reader_->observe([this](const session::Signal& signal) { take(signal); });
}

SessionActivitySource::~SessionActivitySource() = default;

void SessionActivitySource::take(const session::Signal& signal) {
  auto wanted = [&](ActivityPause fact) { return facts_.contains(fact); };
  std::visit(Overloaded{
                 [&](const session::Lock& s) {
                   if (wanted(ActivityPause::locked)) observers_.notify(ActivityPause::locked, s.locked);
                 },
                 [&](const session::SessionProperties& s) { sessionPropertiesChanged(s.changed); },
                 [&](const session::PrepareForSleep& s) {
                   if (wanted(ActivityPause::asleep)) observers_.notify(ActivityPause::asleep, s.sleeping);
                 },
                 [&](const session::ScreenSaverActive& s) {
                   if (!wanted(ActivityPause::displaysAsleep)) return;
                   screenSaverActive_[s.which == session::ScreenSaver::freedesktop ? 0 : 1] = s.active;
                   setDisplaysAsleep();
                 },
                 // A request to light the screen, not news that it is lit.
                 [](const session::WakeUpScreen&) {},
                 [&](const session::DisplayProperties& s) {
                   if (wanted(ActivityPause::displaysAsleep)) displayPropertiesChanged(s.changed);
                 },
             },
             signal);
}

bool SessionActivitySource::isScreenLocked() const {
  using namespace SessionBusNames;
  const QString& sessionPath = reader_->sessionPath();
  const QDBusConnection& systemBus = reader_->systemBus();
  const QDBusConnection& sessionBus = reader_->sessionBus();
  if (!sessionPath.isEmpty()) {
    auto call = QDBusMessage::createMethodCall(login1, sessionPath, properties, QStringLiteral("Get"));
    call << login1Session << QStringLiteral("LockedHint");
    const QDBusMessage reply = dbus::callBlocking(systemBus, call, kActivityCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      if (const auto hint = session::boolValue(reply.arguments().first())) return *hint;
    }
  }
  // Without logind's word the screen saver is the only witness.
  if (screenSaverActive(sessionBus, freedesktopScreenSaver, freedesktopScreenSaverPath).value_or(false)) return true;
  return screenSaverActive(sessionBus, gnomeScreenSaver, gnomeScreenSaverPath).value_or(false);
}

Subscription SessionActivitySource::observe(Handler handler) { return observers_.add(std::move(handler)); }

void SessionActivitySource::sessionPropertiesChanged(const QVariantMap& changed) {
  if (const auto it = changed.constFind(QStringLiteral("LockedHint"));
      it != changed.constEnd() && facts_.contains(ActivityPause::locked)) {
    if (const auto locked = session::boolValue(it.value())) observers_.notify(ActivityPause::locked, *locked);
  }
  // Another session took the console (a user switch, or a switch to a text console).
  if (const auto it = changed.constFind(QStringLiteral("Active"));
      it != changed.constEnd() && facts_.contains(ActivityPause::away)) {
    if (const auto active = session::boolValue(it.value())) observers_.notify(ActivityPause::away, !*active);
  }
}

void SessionActivitySource::displayPropertiesChanged(const QVariantMap& changed) {
  const auto it = changed.constFind(QStringLiteral("PowerSaveMode"));
  if (it == changed.constEnd()) return;
  // 0 is on; standby, suspend and off all leave the displays dark.
  if (const auto mode = session::intValue(it.value())) {
    powerSaving_ = *mode != 0;
    setDisplaysAsleep();
  }
}

void SessionActivitySource::setDisplaysAsleep() {
  const bool asleep = screenSaverActive_[0] || screenSaverActive_[1] || powerSaving_;
  if (asleep == displaysAsleep_) return;
  displaysAsleep_ = asleep;
  observers_.notify(ActivityPause::displaysAsleep, asleep);
}

}  // namespace quorvale
