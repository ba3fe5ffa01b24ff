#include "QuorvaleKit/system/linux/SystemBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <memory>

#include "QuorvaleKit/system/linux/DBusCall.h"
#include "QuorvaleKit/system/linux/DBusSignalRelay.h"

namespace quorvale::systembus {

namespace {

class HandlerSink final : public DBusSignalSink {
 public:
  explicit HandlerSink(std::function<void()> handler) : handler_(std::move(handler)) {}
  void dbusSignal(const QDBusMessage&) override { handler_(); }

 private:
  std::function<void()> handler_;
};

struct Watch {
  QDBusConnection bus;
  std::vector<SignalMatch> matches;
  std::unique_ptr<HandlerSink> sink;
  std::unique_ptr<DBusSignalRelay> relay;
};

}  // namespace

std::optional<Subscription> watch(QDBusConnection bus, const std::vector<SignalMatch>& matches,
                                  std::function<void()> handler) {
  if (!bus.isConnected()) return std::nullopt;
  auto w = std::make_shared<Watch>(Watch{bus, matches, std::make_unique<HandlerSink>(std::move(handler)), nullptr});
  w->relay = std::make_unique<DBusSignalRelay>(w->sink.get());
  for (const auto& m : matches) {
    w->bus.connect(m.service, m.path, m.interface, m.member, w->relay.get(), SLOT(relay(QDBusMessage)));
  }
  return Subscription([w] {
    for (const auto& m : w->matches) {
      w->bus.disconnect(m.service, m.path, m.interface, m.member, w->relay.get(), SLOT(relay(QDBusMessage)));
    }
  });
}

std::optional<QVariantMap> getAll(QDBusConnection bus, const QString& service, const QString& path,
                                  const QString& interface, int timeoutMs) {
  if (!bus.isConnected()) return std::nullopt;
  auto call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("GetAll"));
  call << interface;
  const QDBusReply<QVariantMap> reply = dbus::callBlocking(bus, call, timeoutMs);
  if (!reply.isValid()) return std::nullopt;
  return reply.value();
}

std::vector<QString> objectPaths(QDBusConnection bus, const QString& service, const QString& path,
                                 const QString& interface, const QString& method, int timeoutMs) {
  if (!bus.isConnected()) return {};
  const auto call = QDBusMessage::createMethodCall(service, path, interface, method);
  const QDBusMessage reply = dbus::callBlocking(bus, call, timeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  std::vector<QString> paths;
  const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
  if (arg.currentType() != QDBusArgument::ArrayType) return {};
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusObjectPath p;
    arg >> p;
    paths.push_back(p.path());
  }
  arg.endArray();
  return paths;
}

std::optional<std::map<QString, std::map<QString, QVariantMap>>> managedObjects(QDBusConnection bus,
                                                                                const QString& service, int timeoutMs) {
  if (!bus.isConnected()) return std::nullopt;
  const auto call =
      QDBusMessage::createMethodCall(service, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                     QStringLiteral("GetManagedObjects"));
  const QDBusMessage reply = dbus::callBlocking(bus, call, timeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
  if (arg.currentType() != QDBusArgument::MapType) return std::nullopt;
  std::map<QString, std::map<QString, QVariantMap>> objects;
  arg.beginMap();
  while (!arg.atEnd()) {
    arg.beginMapEntry();
    QDBusObjectPath path;
    arg >> path;
    auto& interfaces = objects[path.path()];
    arg.beginMap();
    while (!arg.atEnd()) {
      arg.beginMapEntry();
      QString name;
      QVariantMap properties;
      arg >> name >> properties;
      interfaces[name] = properties;
      arg.endMapEntry();
    }
    arg.endMap();
    arg.endMapEntry();
  }
  arg.endMap();
  return objects;
}

}  // namespace quorvale::systembus
