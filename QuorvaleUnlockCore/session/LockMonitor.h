#pragma once
// Turns the session's lock, unlock, sleep and wake signals into lock events, and reads whether
// the session's screen is locked. Signals are taken only from the owner of the name they claim.

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/linux/SessionBusNames.h"
#include "QuorvaleKit/system/linux/SessionSignalReader.h"
#include "QuorvaleUnlockCore/session/LockEvent.h"

namespace quorvale {

// What logind and the screen saver say about the session, each none when it could not be read.
struct SessionLockProperties {
  std::optional<bool> lockedHint;         // logind Session.LockedHint
  std::optional<bool> active;             // logind Session.Active: the session is on the console
  std::optional<bool> screenSaverActive;  // a screen saver service's GetActive
  friend bool operator==(const SessionLockProperties&, const SessionLockProperties&) = default;
};

namespace UnlockLockState {
// Locked when the session (or, without a logind session, its screen saver) says so and the
// session is not switched away from the console.
bool isLocked(const SessionLockProperties& properties);
// The session's on-console flag, none when it is unknown.
std::optional<bool> isOnConsole(const SessionLockProperties& properties);
}  // namespace UnlockLockState

class SessionLockReader;

namespace ScreenLock {
// Whether the session reports its screen as locked, whichever session is on the console.
bool isLocked(const SessionLockProperties& properties);
// The same, from the reader (afresh off the main thread, the last known on it).
bool isLocked(const SessionLockReader& reader);
}  // namespace ScreenLock

// Reads the session's lock properties; safe from any thread. Off the main thread every read asks
// afresh and waits for the answer. On the main thread nothing waits: a read answers the last known
// properties (none known before the first answer) and asks afresh on a worker; an answer that
// changes them is told to the observers on the main loop, and a lock event from the monitor
// counts at once.
class SessionLockReader {
 public:
  // sessionPath empty: resolved from logind on first use. Without a loop, changes are not told.
  SessionLockReader(QDBusConnection systemBus, QDBusConnection sessionBus, QString sessionPath = {},
                    MainLoop* loop = nullptr);
  ~SessionLockReader();
  SessionLockReader(const SessionLockReader&) = delete;
  SessionLockReader& operator=(const SessionLockReader&) = delete;

  SessionLockProperties read() const;
  // What the lock monitor just reported, ahead of any answer asked before it. Main thread.
  void noteEvent(LockEvent event);
  // Runs on the main thread when a fresh answer changes the last known properties.
  Subscription observe(std::function<void()> changed);

 private:
  SessionLockProperties readNow() const;
  void refresh() const;

  QDBusConnection systemBus_;
  QDBusConnection sessionBus_;
  MainLoop* loop_;
  mutable std::mutex mutex_;
  mutable QString sessionPath_;
  mutable SessionLockProperties lastKnown_;
  mutable std::uint64_t generation_ = 0;  // moved on by each lock event
  mutable bool asking_ = false;
  mutable bool askAgain_ = false;  // a read came while a question was out
  ObserverList<> observers_;
  LifetimeGuard guard_;
  std::unique_ptr<Worker> worker_;  // last: joined before what its tasks use goes
};

// The coordinator's lock-state reader over the session's properties; safe from any thread, and
// never waiting on the main thread (see SessionLockReader).
// `locker`, when given, tells whether a lock screen holds the keyboard (the typing backend's check).
class WindowServerLockState final : public LockStateReading {
 public:
  explicit WindowServerLockState(std::shared_ptr<const SessionLockReader> reader,
                                 std::function<std::optional<bool>()> locker = {})
      : reader_(std::move(reader)), locker_(std::move(locker)) {}
  bool isLocked() const override { return UnlockLockState::isLocked(reader_->read()); }
  std::optional<bool> lockerShowing() const override { return locker_ ? locker_() : std::nullopt; }
  std::optional<bool> isOnConsole() const { return UnlockLockState::isOnConsole(reader_->read()); }

 private:
  std::shared_ptr<const SessionLockReader> reader_;
  std::function<std::optional<bool>()> locker_;
};

class LockMonitor final {
 public:
  // sessionPath empty: resolved from logind at start. Reads the session through a reader of its own.
  LockMonitor(QDBusConnection systemBus, QDBusConnection sessionBus, QString sessionPath = {});
  // Observes the process's one session reader, which others may observe too.
  explicit LockMonitor(std::shared_ptr<SessionSignalReader> reader);
  ~LockMonitor();
  LockMonitor(const LockMonitor&) = delete;
  LockMonitor& operator=(const LockMonitor&) = delete;

  std::function<void(LockEvent)> onEvent;
  std::optional<LockEvent> lastEvent() const { return lastEvent_; }
  bool isSleeping() const { return isSleeping_; }
  bool isObserving() const { return observing_; }

  // Observes every source; a second start observes nothing more. One lock or unlock is
  // reported once, however many sources tell of it.
  void start();
  // Ends the observation; nothing is delivered afterwards.
  void stop();

 private:
  void take(const session::Signal& signal);
  void deliver(LockEvent event);

  std::shared_ptr<SessionSignalReader> reader_;
  quorvale::Subscription observation_;
  bool observing_ = false;
  bool isSleeping_ = false;
  std::optional<bool> screenLocked_;  // as last reported; none before the first report
  std::optional<LockEvent> lastEvent_;
};

}  // namespace quorvale
