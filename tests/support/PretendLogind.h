#pragma once
// A pretend logind and screen saver on private buses: one session whose LockedHint and Active the
// test sets, the screen savers' GetActive, and the seated sessions ListSessions reports. It answers
// on a thread of its own, so blocking calls from the test's thread get through.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QThread>
#include <QVariantList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "QuorvaleKit/system/linux/DBusSignalRelay.h"
#include "tests/support/TestSupport.h"

namespace quorvale::test {

// One row of logind's ListSessions: (id, uid, user, seat, path).
struct LogindSessionRow {
  QString id;
  uint uid = 0;
  QString user;
  QString seat;
  QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& arg, const LogindSessionRow& row);
const QDBusArgument& operator>>(const QDBusArgument& arg, LogindSessionRow& row);

class PretendLogind final : public QDBusVirtualObject {
 public:
  explicit PretendLogind(QString sessionPath);
  ~PretendLogind() override;
  PretendLogind(const PretendLogind&) = delete;
  PretendLogind& operator=(const PretendLogind&) = delete;

  // Answers every path on these connections from now on; false when one refuses the object.
  // Registered before it moves to its thread: the bus gives it helper children, which move with it.
  bool serve(std::vector<QDBusConnection> connections);
  // Leaves the buses and ends the thread; also done on destruction.
  void stop();

  const QString sessionPath;
  std::atomic<int> lockedHint{0};  // -1: no such property
  // How the session's Unlock() is answered: passed on as the Unlock signal (as logind does for the
  // session's owner), refused as polkit would, or never answered.
  enum class UnlockAnswer { signal, deny, silent };
  std::atomic<UnlockAnswer> unlockAnswer{UnlockAnswer::signal};
  std::atomic<int> unlockCalls{0};
  std::atomic<bool> active{true};          // the session's Active
  std::atomic<int> screenSaverActive{-1};  // -1: no answer
  // How many reads of the session's properties were answered, counted before the answer leaves: once it
  // moves, the answer was made from the values as they were.
  std::atomic<int> sessionReads{0};
  // While held, a read of the session's properties waits, and is answered with the values as they are
  // when let go (the reader's own time limit still runs), so the test knows no answer arrives meanwhile.
  void holdSessionReads(bool held);

  struct Session {
    LogindSessionRow row;
    quint64 timestamp;
    bool remote;
  };
  std::mutex mutex;
  std::vector<Session> sessions;  // what ListSessions lists, under `mutex`

  // Sets LockedHint and tells of it as logind does, from `connection` (the service's own, or a forger's).
  bool setLockedHint(QDBusConnection& connection, bool locked);

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  std::vector<QDBusConnection> served_;
  QThread thread_;
  std::mutex holdLock_;
  std::condition_variable holdChanged_;
  bool held_ = false;
};

// A signal as a service (or a forger) sends it.
struct BusSignal {
  bool systemBus;
  QString path;
  QString interface;
  QString name;
  QVariantList arguments;
};

// Sends the signal, then makes a round trip through the bus so it is routed before anything sent
// later; false when the connection refuses it.
bool sendSignal(QDBusConnection& connection, const BusSignal& signal);

// A private system bus and session bus, each with three connections: the services' own (a pretend
// logind answers on them and the genuine signals come from them), a forger's (another peer sending the
// same signals) and the watcher's under test. Each connection's name is unique in the process.
class SessionBuses {
 public:
  SessionBuses() = default;
  ~SessionBuses() { close(); }
  SessionBuses(const SessionBuses&) = delete;
  SessionBuses& operator=(const SessionBuses&) = delete;

  bool ok() const { return system.ok() && session.ok(); }
  // Opens the six connections, the watcher's named after `watcher`; false when one did not connect.
  bool open(const QString& watcher);
  // Disconnects them; a pretend logind serving them should have stopped first.
  void close();

  // From the service's own connection on the signal's bus, or from the forger's.
  bool sendGenuine(const BusSignal& signal);
  bool sendForged(const BusSignal& signal);

  PrivateDBus system;
  PrivateDBus session;
  QDBusConnection serviceSystem{QString()}, serviceSession{QString()}, forgerSystem{QString()},
      forgerSession{QString()}, watcherSystem{QString()}, watcherSession{QString()};

 private:
  std::vector<QString> names_;
};

// A lock screen that acts on logind's Unlock signal for the session, as GNOME Shell's and Plasma's do:
// it ends the lock and has logind clear the locked flag. Only the owner of logind's name is heard.
// Acts on the thread whose loop runs `connection` (the test's).
class ObedientLocker final : private DBusSignalSink {
 public:
  // `connection`: the locker's own on the system bus; `logindConnection`: the pretend logind's, which
  // clears the flag.
  ObedientLocker(PretendLogind& logind, QDBusConnection connection, QDBusConnection logindConnection);
  ~ObedientLocker() override;

  // What else ending the lock does (letting go of the keyboard); runs before the flag clears.
  std::function<void()> onUnlock;
  // Instead of ending the lock (a test's own reaction); the flag is then left alone.
  std::function<void()> instead;
  std::atomic<int> unlocks{0};

 private:
  void dbusSignal(const QDBusMessage& message) override;

  PretendLogind& logind_;
  QDBusConnection connection_;
  QDBusConnection logindConnection_;
  std::unique_ptr<DBusSignalRelay> relay_;
};

}  // namespace quorvale::test

Q_DECLARE_METATYPE(quorvale::test::LogindSessionRow)
