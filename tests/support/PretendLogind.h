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
#include <mutex>
#include <vector>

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
  std::atomic<int> lockedHint{0};          // -1: no such property
  std::atomic<bool> active{true};          // the session's Active
  std::atomic<int> screenSaverActive{-1};  // -1: no answer

  struct Session {
    LogindSessionRow row;
    quint64 timestamp;
    bool remote;
  };
  std::mutex mutex;
  std::vector<Session> sessions;  // what ListSessions lists, under `mutex`

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  std::vector<QDBusConnection> served_;
  QThread thread_;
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

}  // namespace quorvale::test

Q_DECLARE_METATYPE(quorvale::test::LogindSessionRow)
