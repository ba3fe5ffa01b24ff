#include "QuorvaleKit/shared/linux/DBusSharedChangeNotifier.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QLoggingCategory>
#include <QObject>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

#include "QuorvaleKit/system/linux/DBusCall.h"

namespace quorvale {

namespace {
Q_LOGGING_CATEGORY(changeNotifierLog, "app.kelpmarrows.shared")

const QString kListenerInterface = QStringLiteral("app.kelpmarrows.shared.Listener");

QDBusMessage busCall(const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                        QStringLiteral("org.freedesktop.DBus"), method);
}

// Answers "Caught" once everything its caller sent before has been handled on this thread: the
// bus keeps one sender's messages in order, and QtDBus hands signals and calls to this thread in
// the order they came.
class CaughtUp final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override {
    return QStringLiteral("<interface name=\"app.kelpmarrows.shared.Listener\"><method name=\"Caught\"/></interface>");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != kListenerInterface || message.member() != QLatin1String("Caught")) return false;
    connection.send(message.createReply());
    return true;
  }
};
}  // namespace

class DBusChangeReceiver : public QObject {
  Q_OBJECT
 public:
  DBusChangeReceiver(QDBusConnection bus, MainLoop& loop) : bus_(std::move(bus)), loop_(loop) {}

  std::shared_ptr<ObserverList<const std::string&>> listeners = std::make_shared<ObserverList<const std::string&>>();

 public slots:
  void onSignal(const QDBusMessage& message) {
    if (message.type() != QDBusMessage::SignalMessage) return;
    const QList<QVariant> args = message.arguments();
    if (args.size() != 1 || args[0].metaType() != QMetaType::fromType<QString>()) return;
    if (!fromSameUser(message.service())) {
      qCDebug(changeNotifierLog) << "ignored a change announcement from" << message.service();
      return;
    }
    const std::string key = args[0].toString().toStdString();
    std::weak_ptr<ObserverList<const std::string&>> weak = listeners;
    loop_.post([weak, key] {
      if (auto l = weak.lock()) l->notify(key);
    });
  }

 private:
  // Any client may broadcast on a bus; only peers running as this user may make documents reload.
  // The bus does not stamp a signal with its sender's user, so the bus is asked while the sender is
  // still connected; a sender that has left, or that the bus cannot vouch for, is not believed.
  bool fromSameUser(const QString& sender) {
    if (!sender.startsWith(QLatin1Char(':'))) return false;
    if (sender == bus_.baseService()) return true;
    if (auto it = checked_.find(sender); it != checked_.end()) return it->second;
    const std::optional<uint> uid = senderUid(sender);
    const bool same = uid && *uid == ::getuid();
    // A sender that has left is not remembered: its name is never reused, so it cannot come back.
    if (!uid) return false;
    if (checked_.size() >= 256) checked_.clear();
    checked_.emplace(sender, same);
    return same;
  }

  // The user behind a unique name as the bus knows it: its credentials, or the older single call.
  std::optional<uint> senderUid(const QString& sender) {
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionCredentials"));
    call << sender;
    const QDBusMessage reply = dbus::callBlocking(bus_, call, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      const QVariantMap credentials = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
      bool ok = false;
      const uint uid = credentials.value(QStringLiteral("UnixUserID")).toUInt(&ok);
      if (ok && credentials.contains(QStringLiteral("UnixUserID"))) return uid;
      return std::nullopt;
    }
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
      return std::nullopt;
    }
    if (QDBusConnectionInterface* bus = bus_.interface()) {
      const QDBusReply<uint> uid = bus->serviceUid(sender);
      if (uid.isValid()) return uid.value();
    }
    return std::nullopt;
  }

  QDBusConnection bus_;
  MainLoop& loop_;
  std::map<QString, bool> checked_;

 public:
  CaughtUp caughtUp;
  bool registered = false;
};

DBusSharedChangeNotifier::DBusSharedChangeNotifier(QDBusConnection bus, MainLoop& loop)
    : bus_(std::move(bus)), receiver_(std::make_unique<DBusChangeReceiver>(bus_, loop)) {
  if (!bus_.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                    QString::fromLatin1(kMember), receiver_.get(), SLOT(onSignal(QDBusMessage)))) {
    qCWarning(changeNotifierLog) << "cannot listen for shared document changes:" << bus_.lastError().message();
  }
  // Listeners queue for one name, so that a sender can find them all before it leaves. The request
  // is not waited for: the bus takes this connection's messages in order, before anything it sends later.
  if (bus_.isConnected() && bus_.registerVirtualObject(QString::fromLatin1(kListenerPath), &receiver_->caughtUp)) {
    receiver_->registered = true;
    bus_.send(busCall(QStringLiteral("RequestName")) << QString::fromLatin1(kListenersName) << 0u);
  }
}

DBusSharedChangeNotifier::~DBusSharedChangeNotifier() {
  bus_.disconnect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QString::fromLatin1(kMember),
                  receiver_.get(), SLOT(onSignal(QDBusMessage)));
  if (receiver_->registered) {
    bus_.unregisterObject(QString::fromLatin1(kListenerPath));
    bus_.send(busCall(QStringLiteral("ReleaseName")) << QString::fromLatin1(kListenersName));
  }
}

void DBusSharedChangeNotifier::post(const std::string& changeKey) {
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                                   QString::fromLatin1(kMember));
  signal << QString::fromStdString(changeKey);
  bus_.send(signal);
}

void DBusSharedChangeNotifier::flush() {
  // A listener believes an announcement only once the bus has told it which user sent it, and the
  // bus can tell only while the sender is connected. So this process stays until every listener has
  // caught up with what it sent (or the time is up). The bus handles one connection's messages in
  // order: the list of listeners comes after it has passed the announcements on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFlushMs);
  const auto left = [&deadline] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(ms.count(), 1));
  };
  auto list = busCall(QStringLiteral("ListQueuedOwners")) << QString::fromLatin1(kListenersName);
  const QDBusMessage listeners = dbus::callBlocking(bus_, list, left());
  if (listeners.type() != QDBusMessage::ReplyMessage || listeners.arguments().isEmpty()) return;
  const QStringList names = listeners.arguments().constFirst().toStringList();
  for (const QString& name : names) {
    if (name == bus_.baseService() || !name.startsWith(QLatin1Char(':'))) continue;
    if (std::chrono::steady_clock::now() >= deadline) return;
    const auto caught = QDBusMessage::createMethodCall(name, QString::fromLatin1(kListenerPath), kListenerInterface,
                                                       QStringLiteral("Caught"));
    dbus::callBlocking(bus_, caught, left());
  }
}

Subscription DBusSharedChangeNotifier::listen(std::function<void(const std::string& changeKey)> listener) {
  return receiver_->listeners->add(std::move(listener));
}

}  // namespace quorvale

#include "DBusSharedChangeNotifier.moc"
