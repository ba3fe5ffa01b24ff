#include "tests/support/PretendLogind.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

namespace quorvale::test {

QDBusArgument& operator<<(QDBusArgument& arg, const LogindSessionRow& row) {
  arg.beginStructure();
  arg << row.id << row.uid << row.user << row.seat << row.path;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, LogindSessionRow& row) {
  arg.beginStructure();
  arg >> row.id >> row.uid >> row.user >> row.seat >> row.path;
  arg.endStructure();
  return arg;
}

PretendLogind::PretendLogind(QString path) : sessionPath(std::move(path)) {
  qDBusRegisterMetaType<LogindSessionRow>();
  qDBusRegisterMetaType<QList<LogindSessionRow>>();
}

PretendLogind::~PretendLogind() { stop(); }

bool PretendLogind::serve(std::vector<QDBusConnection> connections) {
  bool ok = true;
  for (auto& connection : connections) {
    if (connection.registerVirtualObject("/", this, QDBusConnection::SubPath)) {
      served_.push_back(connection);
    } else {
      ok = false;
    }
  }
  moveToThread(&thread_);
  thread_.start();
  return ok;
}

void PretendLogind::holdSessionReads(bool held) {
  {
    std::lock_guard lock(holdLock_);
    held_ = held;
  }
  holdChanged_.notify_all();
}

void PretendLogind::stop() {
  holdSessionReads(false);
  for (auto& connection : served_) connection.unregisterObject("/");
  served_.clear();
  thread_.quit();
  thread_.wait();
}

bool PretendLogind::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  const QString member = message.member();
  if (member == "Unlock" && message.interface() == "org.freedesktop.login1.Session" && message.path() == sessionPath) {
    ++unlockCalls;
    switch (unlockAnswer.load()) {
      case UnlockAnswer::signal:
        connection.send(
            QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.login1.Session"), "Unlock"));
        connection.send(message.createReply());
        break;
      case UnlockAnswer::deny:
        connection.send(message.createErrorReply(QDBusError::AccessDenied, "Access denied"));
        break;
      case UnlockAnswer::silent:
        break;
    }
  } else if (member == "SetLockedHint" && message.path() == sessionPath && !message.arguments().isEmpty()) {
    // What a lock screen calls as it locks and unlocks; told to everyone as logind does.
    const bool locked = message.arguments().first().toBool();
    lockedHint = locked ? 1 : 0;
    connection.send(message.createReply());
    QVariantMap changed;
    changed["LockedHint"] = QVariant::fromValue(QDBusVariant(locked));
    auto signal = QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("PropertiesChanged"));
    signal.setArguments({QStringLiteral("org.freedesktop.login1.Session"), changed, QStringList{}});
    connection.send(signal);
  } else if (member == "GetSessionByPID" || member == "GetSession") {
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath))));
  } else if (member == "Get" && message.path() == sessionPath && lockedHint >= 0) {
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(lockedHint == 1))));
  } else if (member == "GetActive" && screenSaverActive >= 0) {
    connection.send(message.createReply(QVariant(screenSaverActive == 1)));
  } else if (member == "ListSessions") {
    std::lock_guard lock(mutex);
    QList<LogindSessionRow> rows;
    for (const auto& s : sessions) rows.push_back(s.row);
    connection.send(message.createReply(QVariant::fromValue(rows)));
  } else if (member == "GetAll") {
    std::lock_guard lock(mutex);
    for (const auto& s : sessions) {
      if (s.row.path.path() != message.path()) continue;
      QVariantMap map;
      map["Timestamp"] = QVariant::fromValue(s.timestamp);
      map["Remote"] = s.remote;
      map["Active"] = true;
      connection.send(message.createReply(QVariant::fromValue(map)));
      return true;
    }
    if (message.path() == sessionPath) {
      {
        std::unique_lock lock(holdLock_);
        holdChanged_.wait(lock, [this] { return !held_; });
      }
      QVariantMap map;
      if (lockedHint >= 0) map["LockedHint"] = lockedHint == 1;
      map["Active"] = active.load();
      map["IdleHint"] = false;
      ++sessionReads;
      connection.send(message.createReply(QVariant::fromValue(map)));
    } else {
      connection.send(message.createErrorReply(QDBusError::UnknownObject, "no session"));
    }
  } else {
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, "not here"));
  }
  return true;
}

bool PretendLogind::setLockedHint(QDBusConnection& connection, bool locked) {
  lockedHint = locked ? 1 : 0;
  QVariantMap changed;
  changed["LockedHint"] = QVariant::fromValue(QDBusVariant(locked));
  return sendSignal(connection, {true,
                                 sessionPath,
                                 QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"),
                                 {QStringLiteral("org.freedesktop.login1.Session"), changed, QStringList{}}});
}

ObedientLocker::ObedientLocker(PretendLogind& logind, QDBusConnection connection, QDBusConnection logindConnection)
    : logind_(logind),
      connection_(std::move(connection)),
      logindConnection_(std::move(logindConnection)),
      relay_(std::make_unique<DBusSignalRelay>(static_cast<DBusSignalSink*>(this))) {
  // Naming the service: only its owner's signal gets through.
  connection_.connect(QStringLiteral("org.freedesktop.login1"), logind_.sessionPath,
                      QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Unlock"), relay_.get(),
                      SLOT(relay(QDBusMessage)));
}

ObedientLocker::~ObedientLocker() {
  connection_.disconnect(QStringLiteral("org.freedesktop.login1"), logind_.sessionPath,
                         QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Unlock"), relay_.get(),
                         SLOT(relay(QDBusMessage)));
}

void ObedientLocker::dbusSignal(const QDBusMessage&) {
  if (logind_.lockedHint != 1) return;
  ++unlocks;
  if (instead) {
    instead();
    return;
  }
  if (onUnlock) onUnlock();
  logind_.setLockedHint(logindConnection_, false);
}

bool sendSignal(QDBusConnection& connection, const BusSignal& signal) {
  auto message = QDBusMessage::createSignal(signal.path, signal.interface, signal.name);
  message.setArguments(signal.arguments);
  if (!connection.send(message)) return false;
  connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1"));
  return true;
}

bool SessionBuses::open(const QString& watcher) {
  static int opened = 0;
  const QString tag = QString::number(++opened);
  const auto connect = [&](const PrivateDBus& bus, const QString& name) {
    names_.push_back(name + tag);
    return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), names_.back());
  };
  serviceSystem = connect(system, QStringLiteral("service-system"));
  serviceSession = connect(session, QStringLiteral("service-session"));
  forgerSystem = connect(system, QStringLiteral("forger-system"));
  forgerSession = connect(session, QStringLiteral("forger-session"));
  watcherSystem = connect(system, watcher + QStringLiteral("-system"));
  watcherSession = connect(session, watcher + QStringLiteral("-session"));
  return serviceSystem.isConnected() && serviceSession.isConnected() && forgerSystem.isConnected() &&
         forgerSession.isConnected() && watcherSystem.isConnected() && watcherSession.isConnected();
}

void SessionBuses::close() {
  for (const auto& name : names_) QDBusConnection::disconnectFromBus(name);
  names_.clear();
}

bool SessionBuses::sendGenuine(const BusSignal& signal) {
  return sendSignal(signal.systemBus ? serviceSystem : serviceSession, signal);
}

bool SessionBuses::sendForged(const BusSignal& signal) {
  return sendSignal(signal.systemBus ? forgerSystem : forgerSession, signal);
}

}  // namespace quorvale::test
