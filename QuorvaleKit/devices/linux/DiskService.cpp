#include "QuorvaleKit/devices/linux/DiskService.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

namespace quorvale {

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
const QString kManager = QStringLiteral("org.freedesktop.UDisks2.Manager");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
constexpr int kTimeoutMs = 30'000;

QDBusMessage call(QDBusConnection& bus, const QString& path, const QString& interface, const QString& member,
                  const QList<QVariant>& arguments) {
  auto message = QDBusMessage::createMethodCall(kService, path, interface, member);
  message.setArguments(arguments);
  return bus.call(message, QDBus::Block, kTimeoutMs);
}

QVariant property(QDBusConnection& bus, const QString& path, const QString& interface, const QString& name) {
  const auto reply =
      call(bus, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().first().value<QDBusVariant>().variant();
}

QList<QDBusObjectPath> objectPaths(const QVariant& value) {
  QList<QDBusObjectPath> paths;
  if (value.canConvert<QDBusArgument>()) {
    const auto argument = value.value<QDBusArgument>();
    argument >> paths;
  } else {
    paths = value.value<QList<QDBusObjectPath>>();
  }
  return paths;
}

QDBusObjectPath objectPath(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) {
    QDBusObjectPath path;
    value.value<QDBusArgument>() >> path;
    return path;
  }
  return value.value<QDBusObjectPath>();
}

bool unmount(QDBusConnection& bus, const QString& block, bool force) {
  QVariantMap options;
  if (force) options.insert(QStringLiteral("force"), true);
  const auto reply = call(bus, block, kFilesystem, QStringLiteral("Unmount"), {options});
  if (reply.type() == QDBusMessage::ReplyMessage) return true;
  // Already unmounted is what was asked for.
  return reply.errorName() == QStringLiteral("org.freedesktop.UDisks2.Error.NotMounted");
}

}  // namespace

DiskService& DiskService::system() {
  static DiskService service(QDBusConnection::systemBus());
  return service;
}

bool DiskService::eject(const std::string& device, bool force) {
  QVariantMap spec;
  spec.insert(QStringLiteral("path"), QString::fromStdString(device));
  const auto resolved = call(bus_, kManagerPath, kManager, QStringLiteral("ResolveDevice"), {spec, QVariantMap()});
  if (resolved.type() != QDBusMessage::ReplyMessage || resolved.arguments().isEmpty()) return false;
  const auto blocks = objectPaths(resolved.arguments().first());
  if (blocks.isEmpty()) return false;
  const QString block = blocks.first().path();
  const QString drive = objectPath(property(bus_, block, kBlock, QStringLiteral("Drive"))).path();

  bool unmounted = true;
  if (force && !drive.isEmpty() && drive != QStringLiteral("/")) {
    const auto all = call(bus_, kManagerPath, kManager, QStringLiteral("GetBlockDevices"), {QVariantMap()});
    if (all.type() != QDBusMessage::ReplyMessage || all.arguments().isEmpty()) return false;
    for (const auto& other : objectPaths(all.arguments().first())) {
      if (objectPath(property(bus_, other.path(), kBlock, QStringLiteral("Drive"))).path() != drive) continue;
      // Only volumes with a file system can be unmounted.
      if (!property(bus_, other.path(), kFilesystem, QStringLiteral("MountPoints")).isValid()) continue;
      unmounted = unmount(bus_, other.path(), true) && unmounted;
    }
  } else {
    unmounted = unmount(bus_, block, force);
  }
  if (!unmounted || drive.isEmpty() || drive == QStringLiteral("/")) return unmounted;

  if (property(bus_, drive, kDrive, QStringLiteral("Ejectable")).toBool()) {
    call(bus_, drive, kDrive, QStringLiteral("Eject"), {QVariantMap()});
  } else if (property(bus_, drive, kDrive, QStringLiteral("CanPowerOff")).toBool()) {
    call(bus_, drive, kDrive, QStringLiteral("PowerOff"), {QVariantMap()});
  }
  return true;
}

}  // namespace quorvale
