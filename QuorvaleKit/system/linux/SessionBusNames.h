#pragma once
// The bus names of the session's services in one table: logind's service, object path and
// interfaces, and the screen savers and display settings beside it. Every caller uses these.

#include <QString>

namespace quorvale::SessionBusNames {

inline const QString login1 = QStringLiteral("org.freedesktop.login1");
inline const QString login1Path = QStringLiteral("/org/freedesktop/login1");
inline const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
inline const QString login1Session = QStringLiteral("org.freedesktop.login1.Session");
inline const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
inline const QString freedesktopScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
inline const QString freedesktopScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
inline const QString gnomeScreenSaver = QStringLiteral("org.gnome.ScreenSaver");
inline const QString gnomeScreenSaverPath = QStringLiteral("/org/gnome/ScreenSaver");
inline const QString displayConfig = QStringLiteral("org.gnome.Mutter.DisplayConfig");
inline const QString displayConfigPath = QStringLiteral("/org/gnome/Mutter/DisplayConfig");

}  // namespace quorvale::SessionBusNames
