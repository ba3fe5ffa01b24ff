#include "QuorvaleUnlockCore/session/LockMonitor.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <utility>

#include "QuorvaleKit/foundation/Overloaded.h"
#include "QuorvaleKit/system/linux/ConsoleSession.h"
#include "QuorvaleKit/system/linux/DBusCall.h"

namespace quorvale {

namespace {

constexpr int kCallTimeoutMs = 1500;

std::optional<bool> boolOf(const QVariant& value) {
  QVariant v = value;
  if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
    v = v.value<QDBusVariant>().variant();
  if (v.metaType().id() != QMetaType::Bool) return std::nullopt;
  return v.toBool();
}

std::optional<bool> screenSaverActive(const QDBusConnection& bus, const QString& service, const QString& path) {
  auto call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetActive"));
  const QDBusMessage reply = dbus::callBlocking(bus, call, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return boolOf(reply.arguments().first());
}

}  // namespace

namespace ScreenLock {
// logind's word wins: a screen saver can be active (a blanked screen) without any lock.
bool isLocked(const SessionLockProperties& p) {
  if (p.lockedHint) return *p.lockedHint;
  return p.screenSaverActive.value_or(false);
}
bool isLocked(const SessionLockReader& reader) { return isLocked(reader.read()); }
}  // namespace ScreenLock

namespace UnlockLockState {

bool isLocked(const SessionLockProperties& p) {
  if (!ScreenLock::isLocked(p)) return false;
  // A session switched away from the console is not the one at the lock screen.
  return p.active.value_or(true);
}

std::optional<bool> isOnConsole(const SessionLockProperties& p) { return p.active; }

}  // namespace UnlockLockState

SessionLockReader::SessionLockReader(QDBusConnection systemBus, QDBusConnection sessionBus, QString sessionPath,
                                     MainLoop* loop)
    : systemBus_(std::move(systemBus)),
      sessionBus_(std::move(sessionBus)),
      loop_(loop),
      sessionPath_(std::move(sessionPath)),
      worker_(std::make_unique<Worker>("unlock.lock", WorkerPool::waiting)) {
  if (dbus::isMainThread()) refresh();
}

SessionLockReader::~SessionLockReader() { worker_.reset(); }

SessionLockProperties SessionLockReader::read() const {
  if (!dbus::isMainThread()) {
    std::uint64_t asked = 0;
    {
      std::lock_guard lock(mutex_);
      asked = generation_;
    }
    auto fresh = readNow();
    std::lock_guard lock(mutex_);
    if (asked == generation_) lastKnown_ = fresh;
    return fresh;
  }
  SessionLockProperties known;
  {
    std::lock_guard lock(mutex_);
    known = lastKnown_;
  }
  refresh();
  return known;
}

void SessionLockReader::noteEvent(LockEvent event) {
  if (event != LockEvent::screenLocked && event != LockEvent::screenUnlocked) return;
  const bool locked = event == LockEvent::screenLocked;
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    // The lock itself is certain; whether the session is on the console is as last known.
    if (lastKnown_.lockedHint || locked) lastKnown_.lockedHint = locked;
    if (!locked) lastKnown_.screenSaverActive = false;
  }
  refresh();
}

Subscription SessionLockReader::observe(std::function<void()> changed) { return observers_.add(std::move(changed)); }

// One question at a time; an answer asked before a lock event is not taken over the event. A read while a
// question is out asks once more after it: that answer may have been given before the change the read is for.
void SessionLockReader::refresh() const {
  std::uint64_t asked = 0;
  {
    std::lock_guard lock(mutex_);
    if (asking_) {
      askAgain_ = true;
      return;
    }
    asking_ = true;
    asked = generation_;
  }
  auto tell = loop_ ? std::function<void()>(guard_.guarded([this] { observers_.notify(); })) : nullptr;
  worker_->post([this, asked, tell = std::move(tell)]() mutable {
    for (bool again = true; again;) {
      auto fresh = readNow();
      bool changed = false;
      {
        std::lock_guard lock(mutex_);
        if (asked == generation_ && !(fresh == lastKnown_)) {
          lastKnown_ = fresh;
          changed = true;
        }
        again = std::exchange(askAgain_, false);
        if (again) {
          asked = generation_;
        } else {
          asking_ = false;
        }
      }
      if (changed && tell) loop_->post(tell);
    }
  });
}

SessionLockProperties SessionLockReader::readNow() const {
  QString sessionPath;
  {
    std::lock_guard lock(mutex_);
    sessionPath = sessionPath_;
  }
  if (sessionPath.isEmpty()) {
    sessionPath = logindSessionPath(systemBus_);
    std::lock_guard lock(mutex_);
    sessionPath_ = sessionPath;
  }
  SessionLockProperties properties;
  if (!sessionPath.isEmpty()) {
    auto call = QDBusMessage::createMethodCall(SessionBusNames::login1, sessionPath, SessionBusNames::properties,
                                               QStringLiteral("GetAll"));
    call << SessionBusNames::login1Session;
    const QDBusMessage reply = dbus::callBlocking(systemBus_, call, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      const auto map = qdbus_cast<QVariantMap>(reply.arguments().first());
      if (map.contains(QStringLiteral("LockedHint"))) properties.lockedHint = boolOf(map.value("LockedHint"));
      if (map.contains(QStringLiteral("Active"))) properties.active = boolOf(map.value("Active"));
    }
  }
  // Without a logind session the screen saver is the only witness.
  if (!properties.lockedHint) {
    properties.screenSaverActive = screenSaverActive(sessionBus_, SessionBusNames::freedesktopScreenSaver,
                                                     SessionBusNames::freedesktopScreenSaverPath);
    if (!properties.screenSaverActive.value_or(false)) {
      const auto gnome =
          screenSaverActive(sessionBus_, SessionBusNames::gnomeScreenSaver, SessionBusNames::gnomeScreenSaverPath);
      if (gnome) properties.screenSaverActive = gnome;
    }
  }
  return properties;
}

LockMonitor::LockMonitor(QDBusConnection systemBus, QDBusConnection sessionBus, QString sessionPath)
    : LockMonitor(
          std::make_shared<SessionSignalReader>(std::move(systemBus), std::move(sessionBus), std::move(sessionPath))) {}

LockMonitor::LockMonitor(std::shared_ptr<SessionSignalReader> reader) : reader_(std::move(reader)) {}

LockMonitor::~LockMonitor() { stop(); }

void LockMonitor::start() {
  if (observing_) return;
  observing_ = true;
  screenLocked_.reset();  // whatever happened while stopped is unknown
  observation_ = reader_->observe([this](const session::Signal& signal) { take(signal); });
}

void LockMonitor::stop() {
  observation_.cancel();
  observing_ = false;
}

void LockMonitor::take(const session::Signal& signal) {
  std::visit(Overloaded{
                 // logind's Unlock is a request passed on to the locker, ours among them, not the lock's end: a
                 // locker that ignores it stays locked. The end is the flag the locker clears.
                 [&](const session::Lock& s) {
                   if (s.locked) deliver(LockEvent::screenLocked);
                 },
                 [&](const session::SessionProperties& s) {
                   const auto it = s.changed.constFind(QStringLiteral("LockedHint"));
                   if (it == s.changed.constEnd()) return;
                   if (const auto locked = session::boolValue(it.value())) {
                     deliver(*locked ? LockEvent::screenLocked : LockEvent::screenUnlocked);
                   }
                 },
                 [&](const session::PrepareForSleep& s) {
                   if (!observing_) return;
                   isSleeping_ = s.sleeping;
                   deliver(s.sleeping ? LockEvent::willSleep : LockEvent::wake);
                 },
                 [&](const session::ScreenSaverActive& s) {
                   deliver(s.active ? LockEvent::screenLocked : LockEvent::screenUnlocked);
                 },
                 [&](const session::WakeUpScreen&) { deliver(LockEvent::wake); },
                 // The displays' power is the kit's business, not the lock's.
                 [](const session::DisplayProperties&) {},
             },
             signal);
}

void LockMonitor::deliver(LockEvent event) {
  if (!observing_) return;
  // logind's Lock, its LockedHint and the screen saver all tell of the same lock: the first one counts.
  if (event == LockEvent::screenLocked || event == LockEvent::screenUnlocked) {
    const bool locked = event == LockEvent::screenLocked;
    if (screenLocked_ == locked) return;
    screenLocked_ = locked;
  }
  lastEvent_ = event;
  if (onEvent) onEvent(event);
}

}  // namespace quorvale
