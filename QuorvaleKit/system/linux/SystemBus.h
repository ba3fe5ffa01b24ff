#pragma once
// Small helpers for the services on the system bus (power, devices): watching a set of signals until a
// subscription ends, and reading properties with a short deadline.

#include <QDBusConnection>
#include <QVariantMap>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/Observable.h"

namespace quorvale::systembus {

// UPower's names, which the battery and device readers share.
inline const QString upower = QStringLiteral("org.freedesktop.UPower");
inline const QString upowerPath = QStringLiteral("/org/freedesktop/UPower");
inline const QString upowerDevice = QStringLiteral("org.freedesktop.UPower.Device");

struct SignalMatch {
  QString service;  // empty: any sender
  QString path;     // empty: any object
  QString interface;
  QString member;
};

// Runs `handler` on the main thread for each matching signal; none when the bus is not connected.
std::optional<Subscription> watch(QDBusConnection bus, const std::vector<SignalMatch>& matches,
                                  std::function<void()> handler);
// All properties of one interface of an object; none on error or after the deadline.
std::optional<QVariantMap> getAll(QDBusConnection bus, const QString& service, const QString& path,
                                  const QString& interface, int timeoutMs = 1000);
// One call whose reply is a list of object paths (org.freedesktop.UPower.EnumerateDevices).
std::vector<QString> objectPaths(QDBusConnection bus, const QString& service, const QString& path,
                                 const QString& interface, const QString& method, int timeoutMs = 1000);
// The managed objects of an org.freedesktop.DBus.ObjectManager: path → interface → properties.
std::optional<std::map<QString, std::map<QString, QVariantMap>>> managedObjects(QDBusConnection bus,
                                                                                const QString& service,
                                                                                int timeoutMs = 1000);

}  // namespace quorvale::systembus
