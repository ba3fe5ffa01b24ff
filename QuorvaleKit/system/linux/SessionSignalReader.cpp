#include "QuorvaleKit/system/linux/SessionSignalReader.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>

#include "QuorvaleKit/system/linux/ConsoleSession.h"
#include "QuorvaleKit/system/linux/SessionBusNames.h"

namespace quorvale {

namespace session {

namespace {
QVariant unwrapped(const QVariant& value) {
  if (value.userType() == qMetaTypeId<QDBusVariant>()) return value.value<QDBusVariant>().variant();
  return value;
}
}  // namespace

std::optional<bool> boolValue(const QVariant& value) {
  const QVariant v = unwrapped(value);
  if (v.metaType().id() != QMetaType::Bool) return std::nullopt;
  return v.toBool();
}

std::optional<int> intValue(const QVariant& value) {
  const QVariant v = unwrapped(value);
  if (v.metaType().id() != QMetaType::Int) return std::nullopt;
  return v.toInt();
}

}  // namespace session

SessionSignalReader::SessionSignalReader(QDBusConnection systemBus, QDBusConnection sessionBus, QString sessionPath)
    : systemBus_(std::move(systemBus)),
      sessionBus_(std::move(sessionBus)),
      relay_(std::make_unique<DBusSignalRelay>(static_cast<DBusSignalSink*>(this))) {
  if (!sessionPath.isEmpty()) sessionPath_ = std::move(sessionPath);
}

SessionSignalReader::~SessionSignalReader() {
  *alive_ = false;
  unsubscribe();
}

const QString& SessionSignalReader::sessionPath() {
  if (!sessionPath_) sessionPath_ = logindSessionPath(systemBus_);
  return *sessionPath_;
}

Subscription SessionSignalReader::observe(std::function<void(const session::Signal&)> observer) {
  auto inner = std::make_shared<Subscription>(observers_.add(std::move(observer)));
  if (observerCount_++ == 0) subscribe();
  // The reader may go before a subscription that outlived it.
  return Subscription([this, alive = std::weak_ptr<bool>(alive_), inner] {
    inner->cancel();
    if (auto a = alive.lock(); a && *a) removeObserver();
  });
}

void SessionSignalReader::removeObserver() {
  if (--observerCount_ == 0) unsubscribe();
}

void SessionSignalReader::subscribe() {
  using namespace SessionBusNames;
  std::vector<Match> wanted;
  if (const QString& path = sessionPath(); !path.isEmpty()) {
    wanted.push_back({true, login1, path, login1Session, "Lock"});
    wanted.push_back({true, login1, path, login1Session, "Unlock"});
    wanted.push_back({true, login1, path, properties, "PropertiesChanged"});
  }
  wanted.push_back({true, login1, login1Path, login1Manager, "PrepareForSleep"});
  wanted.push_back(
      {false, freedesktopScreenSaver, freedesktopScreenSaverPath, freedesktopScreenSaver, "ActiveChanged"});
  wanted.push_back({false, gnomeScreenSaver, gnomeScreenSaverPath, gnomeScreenSaver, "ActiveChanged"});
  wanted.push_back({false, gnomeScreenSaver, gnomeScreenSaverPath, gnomeScreenSaver, "WakeUpScreen"});
  wanted.push_back({false, displayConfig, displayConfigPath, properties, "PropertiesChanged"});
  for (auto& m : wanted) {
    auto& bus = m.systemBus ? systemBus_ : sessionBus_;
    // Naming the service makes the bus and Qt accept the signal only from that name's current owner.
    if (bus.connect(m.service, m.path, m.interface, m.member, relay_.get(), SLOT(relay(QDBusMessage)))) {
      active_.push_back(std::move(m));
    }
  }
}

void SessionSignalReader::unsubscribe() {
  for (const auto& m : active_) {
    auto& bus = m.systemBus ? systemBus_ : sessionBus_;
    bus.disconnect(m.service, m.path, m.interface, m.member, relay_.get(), SLOT(relay(QDBusMessage)));
  }
  active_.clear();
}

void SessionSignalReader::dbusSignal(const QDBusMessage& message) {
  using namespace SessionBusNames;
  const QString interface = message.interface();
  const QString member = message.member();
  const QVariantList args = message.arguments();
  std::optional<session::Signal> signal;
  if (interface == login1Session && member == QLatin1String("Lock")) {
    signal = session::Lock{true};
  } else if (interface == login1Session && member == QLatin1String("Unlock")) {
    signal = session::Lock{false};
  } else if (interface == login1Manager && member == QLatin1String("PrepareForSleep")) {
    if (const auto sleeping = args.isEmpty() ? std::nullopt : session::boolValue(args.first())) {
      signal = session::PrepareForSleep{*sleeping};
    }
  } else if (member == QLatin1String("ActiveChanged") &&
             (interface == freedesktopScreenSaver || interface == gnomeScreenSaver)) {
    if (const auto active = args.isEmpty() ? std::nullopt : session::boolValue(args.first())) {
      const auto which =
          interface == gnomeScreenSaver ? session::ScreenSaver::gnome : session::ScreenSaver::freedesktop;
      signal = session::ScreenSaverActive{which, *active};
    }
  } else if (interface == gnomeScreenSaver && member == QLatin1String("WakeUpScreen")) {
    signal = session::WakeUpScreen{};
  } else if (interface == properties && member == QLatin1String("PropertiesChanged") && args.size() >= 2) {
    const QString changedInterface = args.at(0).toString();
    const QVariantMap changed = qdbus_cast<QVariantMap>(args.at(1));
    if (changedInterface == login1Session && message.path() == sessionPath_.value_or(QString())) {
      signal = session::SessionProperties{changed};
    } else if (changedInterface == displayConfig && message.path() == displayConfigPath) {
      signal = session::DisplayProperties{changed};
    }
  }
  if (signal) observers_.notify(*signal);
}

}  // namespace quorvale
