#include "QuorvaleKit/shared/linux/DBusSharedChangeNotifier.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLoggingCategory>
#include <QObject>
#include <map>

namespace quorvale {

namespace {
Q_LOGGING_CATEGORY(sharedLog, "app.kelpmarrows.shared")
}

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
      qCDebug(sharedLog) << "ignored a change announcement from" << message.service();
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
  // A sender that has already left cannot be asked, but it was connected to this user's own session
  // bus, which only this user (and root) may join, so its announcement stands.
  bool fromSameUser(const QString& sender) {
    if (!sender.startsWith(QLatin1Char(':'))) return false;
    if (sender == bus_.baseService()) return true;
    if (auto it = checked_.find(sender); it != checked_.end()) return it->second;
    bool same = false;
    if (QDBusConnectionInterface* bus = bus_.interface()) {
      const QDBusReply<uint> uid = bus->serviceUid(sender);
      if (uid.isValid()) {
        same = uid.value() == ::getuid();
      } else {
        same = uid.error().name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
      }
    }
    // Unique names are never reused on one bus, so the answer stays true; keep the cache small.
    if (checked_.size() >= 256) checked_.clear();
    checked_.emplace(sender, same);
    return same;
  }

  QDBusConnection bus_;
  MainLoop& loop_;
  std::map<QString, bool> checked_;
};

DBusSharedChangeNotifier::DBusSharedChangeNotifier(QDBusConnection bus, MainLoop& loop)
    : bus_(std::move(bus)), receiver_(std::make_unique<DBusChangeReceiver>(bus_, loop)) {
  if (!bus_.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                    QString::fromLatin1(kMember), receiver_.get(), SLOT(onSignal(QDBusMessage)))) {
    qCWarning(sharedLog) << "cannot listen for shared document changes:" << bus_.lastError().message();
  }
}

DBusSharedChangeNotifier::~DBusSharedChangeNotifier() {
  bus_.disconnect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QString::fromLatin1(kMember),
                  receiver_.get(), SLOT(onSignal(QDBusMessage)));
}

void DBusSharedChangeNotifier::post(const std::string& changeKey) {
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                                   QString::fromLatin1(kMember));
  signal << QString::fromStdString(changeKey);
  bus_.send(signal);
}

Subscription DBusSharedChangeNotifier::listen(std::function<void(const std::string& changeKey)> listener) {
  return receiver_->listeners->add(std::move(listener));
}

}  // namespace quorvale

#include "DBusSharedChangeNotifier.moc"
