#include "QuorvaleKit/system/linux/SessionActivitySource.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include "QuorvaleKit/system/linux/ConsoleSession.h"
#include "QuorvaleKit/system/linux/DBusCall.h"

namespace quorvale {

namespace {

constexpr int kActivityCallTimeoutMs = 1500;

template <class T>
std::optional<T> valueOf(const QVariant& value, int typeId) {
  QVariant v = value;
  if (v.userType() == qMetaTypeId<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  if (v.metaType().id() != typeId) return std::nullopt;
  return v.value<T>();
}

std::optional<bool> screenSaverActive(const QDBusConnection& bus, const QString& service, const QString& path) {
  auto call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetActive"));
  const QDBusMessage reply = dbus::callBlocking(bus, call, kActivityCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return valueOf<bool>(reply.arguments().first(), QMetaType::Bool);
}

}  // namespace

SessionActivitySource::SessionActivitySource(QDBusConnection systemBus, QDBusConnection sessionBus,
                                             std::set<ActivityPause> facts, QString sessionPath)
    : systemBus_(std::move(systemBus)),
      sessionBus_(std::move(sessionBus)),
      facts_(std::move(facts)),
      sessionPath_(std::move(sessionPath)),
      receiver_(std::make_unique<SessionActivitySignals>(static_cast<SessionActivitySink*>(this))) {
  if (sessionPath_.isEmpty()) sessionPath_ = logindSessionPath(systemBus_);
  connectAll();
}

SessionActivitySource::~SessionActivitySource() {
  // Disconnecting the receiver's every connection: deleting it does so on both buses.
  receiver_.reset();
}

void SessionActivitySource::connectAll() {
  using namespace SessionBusNames;
  auto wanted = [&](ActivityPause fact) { return facts_.contains(fact); };
  // Naming the service makes the bus and Qt accept a signal only from that name's current owner.
  if (wanted(ActivityPause::asleep)) {
    systemBus_.connect(login1, login1Path, login1Manager, QStringLiteral("PrepareForSleep"), receiver_.get(),
                       SLOT(prepareForSleep(bool)));
  }
  if (!sessionPath_.isEmpty()) {
    if (wanted(ActivityPause::locked)) {
      systemBus_.connect(login1, sessionPath_, login1Session, QStringLiteral("Lock"), receiver_.get(),
                         SLOT(sessionLock()));
      systemBus_.connect(login1, sessionPath_, login1Session, QStringLiteral("Unlock"), receiver_.get(),
                         SLOT(sessionUnlock()));
    }
    if (wanted(ActivityPause::locked) || wanted(ActivityPause::away)) {
      systemBus_.connect(login1, sessionPath_, properties, QStringLiteral("PropertiesChanged"), receiver_.get(),
                         SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    }
  }
  if (wanted(ActivityPause::displaysAsleep)) {
    sessionBus_.connect(freedesktopScreenSaver, freedesktopScreenSaverPath, freedesktopScreenSaver,
                        QStringLiteral("ActiveChanged"), receiver_.get(),
                        SLOT(freedesktopScreenSaverActiveChanged(bool)));
    sessionBus_.connect(gnomeScreenSaver, gnomeScreenSaverPath, gnomeScreenSaver, QStringLiteral("ActiveChanged"),
                        receiver_.get(), SLOT(gnomeScreenSaverActiveChanged(bool)));
    sessionBus_.connect(displayConfig, displayConfigPath, properties, QStringLiteral("PropertiesChanged"),
                        receiver_.get(), SLOT(displayPropertiesChanged(QString, QVariantMap, QStringList)));
  }
}

bool SessionActivitySource::isScreenLocked() const {
  using namespace SessionBusNames;
  if (!sessionPath_.isEmpty()) {
    auto call = QDBusMessage::createMethodCall(login1, sessionPath_, properties, QStringLiteral("Get"));
    call << login1Session << QStringLiteral("LockedHint");
    const QDBusMessage reply = dbus::callBlocking(systemBus_, call, kActivityCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      if (const auto hint = valueOf<bool>(reply.arguments().first(), QMetaType::Bool)) return *hint;
    }
  }
  // Without logind's word the screen saver is the only witness.
  if (screenSaverActive(sessionBus_, freedesktopScreenSaver, freedesktopScreenSaverPath).value_or(false)) return true;
  return screenSaverActive(sessionBus_, gnomeScreenSaver, gnomeScreenSaverPath).value_or(false);
}

Subscription SessionActivitySource::observe(Handler handler) { return observers_.add(std::move(handler)); }

void SessionActivitySource::prepareForSleep(bool sleeping) { observers_.notify(ActivityPause::asleep, sleeping); }

void SessionActivitySource::sessionLock(bool locked) { observers_.notify(ActivityPause::locked, locked); }

void SessionActivitySource::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed) {
  if (interface != SessionBusNames::login1Session) return;
  if (const auto it = changed.constFind(QStringLiteral("LockedHint"));
      it != changed.constEnd() && facts_.contains(ActivityPause::locked)) {
    if (const auto locked = valueOf<bool>(it.value(), QMetaType::Bool))
      observers_.notify(ActivityPause::locked, *locked);
  }
  // Another session took the console (a user switch, or a switch to a text console).
  if (const auto it = changed.constFind(QStringLiteral("Active"));
      it != changed.constEnd() && facts_.contains(ActivityPause::away)) {
    if (const auto active = valueOf<bool>(it.value(), QMetaType::Bool))
      observers_.notify(ActivityPause::away, !*active);
  }
}

void SessionActivitySource::screenSaverActiveChanged(int which, bool active) {
  screenSaverActive_[which == 0 ? 0 : 1] = active;
  setDisplaysAsleep();
}

void SessionActivitySource::displayPropertiesChanged(const QString& interface, const QVariantMap& changed) {
  if (interface != SessionBusNames::displayConfig) return;
  const auto it = changed.constFind(QStringLiteral("PowerSaveMode"));
  if (it == changed.constEnd()) return;
  // 0 is on; standby, suspend and off all leave the displays dark.
  if (const auto mode = valueOf<int>(it.value(), QMetaType::Int)) {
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
