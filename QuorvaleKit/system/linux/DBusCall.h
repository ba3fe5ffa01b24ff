#pragma once
// The one way the kit and the engine make a blocking D-Bus call. A blocking call belongs on a
// Worker: one made on the main thread is counted, and reported in a debug build.

#include <QDBusConnection>
#include <QDBusMessage>
#include <cstdint>
#include <string_view>

namespace quorvale::dbus {

// Sends the call and waits up to timeoutMs for its answer (an error message on failure).
QDBusMessage callBlocking(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs);
// Told by any other client (GDBus) right before it blocks on the bus; `what` names the call.
void noteBlockingCall(std::string_view what);
// True on the program's first thread, the one the main loop runs on.
bool isMainThread();
// How many blocking calls the main thread has made since the program began.
std::uint64_t mainThreadBlockingCalls();

}  // namespace quorvale::dbus
