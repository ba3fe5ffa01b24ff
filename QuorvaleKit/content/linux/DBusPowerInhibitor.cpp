#include "QuorvaleKit/content/linux/DBusPowerInhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

namespace quorvale {

DBusPowerInhibitor::~DBusPowerInhibitor() {
  while (!held_.empty()) release(held_.begin()->first);
}

std::optional<std::uint32_t> DBusPowerInhibitor::create(SharedKeepAwake::Mode mode, const std::string& name) {
  const QString who = QString::fromStdString(name);
  std::variant<Cookie, Descriptor> hold;
  if (mode == SharedKeepAwake::Mode::display) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                       "org.freedesktop.ScreenSaver", "Inhibit");
    call << who << QStringLiteral("Keeping the display awake");
    const QDBusMessage reply = session_.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments()[0].userType() != QMetaType::UInt)
      return std::nullopt;
    hold = Cookie{reply.arguments()[0].toUInt()};
  } else {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QStringLiteral("idle") << who << QStringLiteral("Keeping the system awake") << QStringLiteral("block");
    const QDBusMessage reply = system_.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments()[0]);
    if (!descriptor.isValid()) return std::nullopt;
    // The message's copy closes with it; this one is ours until release.
    const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    hold = Descriptor{fd};
  }
  if (next_ == 0) ++next_;
  const std::uint32_t id = next_++;
  held_.emplace(id, hold);
  return id;
}

void DBusPowerInhibitor::release(std::uint32_t assertion) {
  const auto it = held_.find(assertion);
  if (it == held_.end()) return;
  if (const auto* cookie = std::get_if<Cookie>(&it->second)) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                       "org.freedesktop.ScreenSaver", "UnInhibit");
    call << cookie->value;
    session_.call(call, QDBus::Block, 5000);
  } else {
    ::close(std::get<Descriptor>(it->second).fd);
  }
  held_.erase(it);
}

}  // namespace quorvale
