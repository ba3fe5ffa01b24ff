#include "QuorvaleKit/devices/linux/DiskService.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>
#include <optional>

#include "QuorvaleKit/system/linux/DBusCall.h"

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
  return dbus::callBlocking(bus, message, kTimeoutMs);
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

bool hasMountPoints(QDBusConnection& bus, const QString& block) {
  const QVariant value = property(bus, block, kFilesystem, QStringLiteral("MountPoints"));
  if (!value.isValid()) return false;
  QList<QByteArray> points;
  if (value.canConvert<QDBusArgument>())
    value.value<QDBusArgument>() >> points;
  else
    points = value.value<QList<QByteArray>>();
  return !points.isEmpty();
}

// The block devices on `drive`, none when they cannot be listed.
std::optional<QList<QDBusObjectPath>> blocksOfDrive(QDBusConnection& bus, const QString& drive) {
  const auto all = call(bus, kManagerPath, kManager, QStringLiteral("GetBlockDevices"), {QVariantMap()});
  if (all.type() != QDBusMessage::ReplyMessage || all.arguments().isEmpty()) return std::nullopt;
  QList<QDBusObjectPath> blocks;
  for (const auto& other : objectPaths(all.arguments().first()))
    if (objectPath(property(bus, other.path(), kBlock, QStringLiteral("Drive"))).path() == drive)
      blocks.push_back(other);
  return blocks;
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

  const bool wholeDrive = !drive.isEmpty() && drive != QStringLiteral("/");
  std::optional<QList<QDBusObjectPath>> siblings;
  if (wholeDrive) siblings = blocksOfDrive(bus_, drive);
  bool unmounted = true;
  if (force && wholeDrive) {
    if (!siblings) return false;
    for (const auto& other : *siblings) {
      // Only volumes with a file system can be unmounted.
      if (!property(bus_, other.path(), kFilesystem, QStringLiteral("MountPoints")).isValid()) continue;
      unmounted = unmount(bus_, other.path(), true) && unmounted;
    }
  } else {
    unmounted = unmount(bus_, block, force);
  }
  if (!unmounted || !wholeDrive) return unmounted;
  if (!siblings) return false;
  // The drive's other volumes stay in use: the one asked for is out, the drive stays on.
  for (const auto& other : *siblings)
    if (other.path() != block && hasMountPoints(bus_, other.path())) return true;

  QDBusMessage reply;
  if (property(bus_, drive, kDrive, QStringLiteral("Ejectable")).toBool())
    reply = call(bus_, drive, kDrive, QStringLiteral("Eject"), {QVariantMap()});
  else if (property(bus_, drive, kDrive, QStringLiteral("CanPowerOff")).toBool())
    reply = call(bus_, drive, kDrive, QStringLiteral("PowerOff"), {QVariantMap()});
  else
    return true;
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace quorvale
