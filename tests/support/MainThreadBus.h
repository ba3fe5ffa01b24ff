#pragma once
// Catching the main thread blocked on D-Bus, and a peer that takes calls and never answers them, so
// that a caller which waits for it is seen waiting.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <atomic>
#include <cstdint>

#include "QuorvaleKit/system/linux/DBusCall.h"

namespace quorvale::test {

// Fails the test when the main thread made a blocking D-Bus call while this lived.
class NoBlockingOnMainThread {
 public:
  NoBlockingOnMainThread() : before_(dbus::mainThreadBlockingCalls()) {}
  ~NoBlockingOnMainThread() { EXPECT_EQ(calls(), 0u) << "the main thread blocked on D-Bus"; }
  NoBlockingOnMainThread(const NoBlockingOnMainThread&) = delete;
  NoBlockingOnMainThread& operator=(const NoBlockingOnMainThread&) = delete;
  std::uint64_t calls() const { return dbus::mainThreadBlockingCalls() - before_; }

 private:
  std::uint64_t before_;
};

// Registered on a connection of its own, it counts each call to its object and answers none.
class SilentPeer final : public QDBusVirtualObject {
 public:
  std::atomic<int> calls{0};
  bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
    ++calls;
    return true;
  }
  QString introspect(const QString&) const override { return {}; }
};

}  // namespace quorvale::test
