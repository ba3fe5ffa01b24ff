#include "QuorvaleKit/system/linux/DBusCall.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvale::dbus {

namespace {
std::atomic<std::uint64_t> blockedMainThread{0};
}  // namespace

bool isMainThread() { return ::gettid() == ::getpid(); }

void noteBlockingCall([[maybe_unused]] std::string_view what) {
  if (!isMainThread()) return;
  blockedMainThread.fetch_add(1, std::memory_order_relaxed);
#ifndef NDEBUG
  // A frozen window is easy to miss by hand: say which call froze it, and stop there when asked.
  std::fprintf(stderr, "quorvale: blocking D-Bus call %.*s on the main thread\n", static_cast<int>(what.size()),
               what.data());
  const char* strict = std::getenv("QUORVALE_DBUS_BLOCKING_ABORTS");
  if (strict && std::string_view(strict) == "1") std::abort();
#endif
}

std::uint64_t mainThreadBlockingCalls() { return blockedMainThread.load(std::memory_order_relaxed); }

QDBusMessage callBlocking(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs) {
  const std::string what = (call.interface() + QLatin1Char('.') + call.member()).toStdString();
  noteBlockingCall(what);
  return bus.call(call, QDBus::Block, timeoutMs);
}

}  // namespace quorvale::dbus
