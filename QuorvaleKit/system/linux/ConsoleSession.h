#pragma once
// When this user's session at the computer's own seat began, as logind records it.
// Remote sessions and sessions without a seat (ssh, cron) never count.

#include <sys/types.h>

#include <QDBusConnection>
#include <optional>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

// The object path of this process's logind session; empty when logind does not know it.
QString logindSessionPath(const QDBusConnection& systemBus);

// The latest start among the user's local seated sessions; none when logind knows none.
std::optional<TimePoint> consoleSessionStart(const QDBusConnection& systemBus, uid_t uid);
// The same for this process's user on the system bus; what the launch reason asks.
std::optional<TimePoint> consoleSessionStart();

}  // namespace quorvale
