#include "QuorvaleUnlockCore/session/linux/MutterIdleMonitor.h"

#include <QMetaType>
#include <QVariant>

namespace quorvale::mutteridle {

QDBusMessage question(const QString& method, const QVariantList& arguments) {
  auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  call.setArguments(arguments);
  call.setAutoStartService(false);
  return call;
}

std::optional<qulonglong> unsignedAnswer(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  const QVariant value = reply.arguments().first();
  const int type = value.metaType().id();
  if (type != QMetaType::UInt && type != QMetaType::ULongLong) return std::nullopt;
  return value.toULongLong();
}

std::optional<Duration> idleSeconds(const QDBusMessage& reply) {
  const auto ms = unsignedAnswer(reply);
  if (!ms || *ms > kLongestIdleMs) return std::nullopt;
  return static_cast<Duration>(*ms) / 1000.0;
}

}  // namespace quorvale::mutteridle
