#pragma once
// The Qt object a D-Bus signal is connected to; its one slot passes every message to a sink.
// Kept free of standard headers because the meta-object compiler reads it.

#include <QDBusMessage>
#include <QObject>

namespace quorvale {

class DBusSignalSink {
 public:
  virtual ~DBusSignalSink() = default;
  virtual void dbusSignal(const QDBusMessage& message) = 0;
};

class DBusSignalRelay final : public QObject {
  Q_OBJECT

 public:
  explicit DBusSignalRelay(DBusSignalSink* sink) : sink_(sink) {}

 public slots:
  void relay(const QDBusMessage& message) { sink_->dbusSignal(message); }

 private:
  DBusSignalSink* sink_;
};

}  // namespace quorvale
