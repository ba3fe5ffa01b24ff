#include "QuorvaleUnlock/app/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>

namespace quorvale {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Application");

// Answers the freedesktop application interface: Activate, Open and ActivateAction all bring
// the application forward; nothing they carry is acted on.
class ApplicationObject final : public QDBusVirtualObject {
 public:
  explicit ApplicationObject(std::function<void()> onActivate) : onActivate_(std::move(onActivate)) {}

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Application\">"
        "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
        "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
        "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
        "<method name=\"ActivateAction\"><arg type=\"s\" name=\"action_name\" direction=\"in\"/>"
        "<arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
        "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != kInterface && !message.interface().isEmpty()) return false;
    const QString member = message.member();
    if (member != "Activate" && member != "Open" && member != "ActivateAction") return false;
    connection.send(message.createReply());
    if (onActivate_) onActivate_();
    return true;
  }

 private:
  std::function<void()> onActivate_;
};

}  // namespace

SingleInstance::SingleInstance(QDBusConnection bus) : bus_(std::move(bus)) {}

SingleInstance::~SingleInstance() {
  if (claimed_) {
    bus_.unregisterObject(objectPath);
    bus_.unregisterService(busName);
  }
}

bool SingleInstance::claim(std::function<void()> onActivate) {
  if (!bus_.isConnected()) return false;
  auto object = std::make_unique<ApplicationObject>(std::move(onActivate));
  if (!bus_.registerVirtualObject(objectPath, object.get())) return false;
  auto* interface = bus_.interface();
  const auto reply = interface->registerService(busName, QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    bus_.unregisterObject(objectPath);
    return false;
  }
  adaptor_ = std::move(object);
  claimed_ = true;
  return true;
}

bool SingleInstance::activateRunning() {
  auto call = QDBusMessage::createMethodCall(busName, objectPath, kInterface, QStringLiteral("Activate"));
  call << QVariantMap{};
  const auto reply = bus_.call(call, QDBus::Block, 5000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace quorvale
