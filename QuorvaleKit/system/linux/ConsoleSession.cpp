#include "QuorvaleKit/system/linux/ConsoleSession.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>
#include <vector>

#include "QuorvaleKit/system/linux/DBusCall.h"
#include "QuorvaleKit/system/linux/SessionBusNames.h"

namespace quorvale {

namespace {

constexpr int kCallTimeoutMs = 1500;

struct SessionRow {
  uint uid = 0;
  QString seat;
  QString path;
};

std::vector<SessionRow> listSessions(const QDBusConnection& bus) {
  auto call = QDBusMessage::createMethodCall(SessionBusNames::login1, SessionBusNames::login1Path,
                                             SessionBusNames::login1Manager, QStringLiteral("ListSessions"));
  const QDBusMessage reply = dbus::callBlocking(bus, call, kCallTimeoutMs);
  std::vector<SessionRow> rows;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return rows;
  const QVariant first = reply.arguments().first();
  if (first.userType() != qMetaTypeId<QDBusArgument>()) return rows;
  const auto arg = first.value<QDBusArgument>();
  if (arg.currentSignature() != QStringLiteral("a(susso)")) return rows;
  arg.beginArray();
  while (!arg.atEnd()) {
    QString id, user, seat;
    SessionRow row;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> id >> row.uid >> user >> seat >> path;
    arg.endStructure();
    row.seat = seat;
    row.path = path.path();
    rows.push_back(row);
  }
  arg.endArray();
  return rows;
}

QVariantMap sessionProperties(const QDBusConnection& bus, const QString& path) {
  auto call = QDBusMessage::createMethodCall(SessionBusNames::login1, path, SessionBusNames::properties,
                                             QStringLiteral("GetAll"));
  call << SessionBusNames::login1Session;
  const QDBusMessage reply = dbus::callBlocking(bus, call, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return qdbus_cast<QVariantMap>(reply.arguments().first());
}

QVariant plain(QVariant v) {
  if (v.userType() == qMetaTypeId<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  return v;
}

}  // namespace

QString logindSessionPath(const QDBusConnection& systemBus) {
  auto ask = [&](const QString& method, const QVariant& argument) -> QString {
    auto call = QDBusMessage::createMethodCall(SessionBusNames::login1, SessionBusNames::login1Path,
                                               SessionBusNames::login1Manager, method);
    call << argument;
    const QDBusMessage reply = dbus::callBlocking(systemBus, call, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusObjectPath>().path();
  };
  QString path = ask(QStringLiteral("GetSessionByPID"), QVariant::fromValue(static_cast<uint>(::getpid())));
  if (path.isEmpty()) {
    const QByteArray id = qgetenv("XDG_SESSION_ID");
    path = ask(QStringLiteral("GetSession"), QString::fromUtf8(id.isEmpty() ? QByteArray("auto") : id));
  }
  return path;
}

std::optional<TimePoint> consoleSessionStart(const QDBusConnection& systemBus, uid_t uid) {
  std::optional<TimePoint> latest;
  for (const auto& row : listSessions(systemBus)) {
    if (row.uid != uid || row.seat.isEmpty()) continue;
    const QVariantMap p = sessionProperties(systemBus, row.path);
    const QVariant remote = plain(p.value(QStringLiteral("Remote")));
    if (remote.metaType().id() == QMetaType::Bool && remote.toBool()) continue;
    const QVariant stamp = plain(p.value(QStringLiteral("Timestamp")));
    if (stamp.metaType().id() != QMetaType::ULongLong) continue;
    const quint64 micros = stamp.toULongLong();
    if (micros == 0) continue;  // logind's "not known"
    const TimePoint start =
        fromUnixSeconds(static_cast<double>(micros / 1000000) + static_cast<double>(micros % 1000000) / 1e6);
    if (!latest || start > *latest) latest = start;
  }
  return latest;
}

std::optional<TimePoint> consoleSessionStart() { return consoleSessionStart(QDBusConnection::systemBus(), ::getuid()); }

}  // namespace quorvale
