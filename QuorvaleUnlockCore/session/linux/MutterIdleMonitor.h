#pragma once
// GNOME's idle monitor on the session bus, as the idle-time reader and the idle alarms both ask it: its
// name, object and interface, a question to it, and its unsigned answers.

#include <QDBusMessage>
#include <QString>
#include <QVariantList>
#include <optional>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale::mutteridle {

// Also the name whose owner alone may send its signals.
inline const QString kService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
inline const QString kPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
inline const QString kInterface = QStringLiteral("org.gnome.Mutter.IdleMonitor");

// A call of one of its methods; nothing starts the monitor for it, which only the desktop runs.
QDBusMessage question(const QString& method, const QVariantList& arguments = {});
// The unsigned number an answer carries (a watch's id, an idle time in milliseconds); none for an error, an
// empty answer or any other type.
std::optional<qulonglong> unsignedAnswer(const QDBusMessage& reply);
// Longer than any session stays idle: an answer beyond it (2^64 - 1 ms, say) is no reading.
inline constexpr qulonglong kLongestIdleMs = 366ULL * 24 * 60 * 60 * 1000;
// The idle time GetIdletime answers, in seconds; none beyond the longest.
std::optional<Duration> idleSeconds(const QDBusMessage& reply);

}  // namespace quorvale::mutteridle
