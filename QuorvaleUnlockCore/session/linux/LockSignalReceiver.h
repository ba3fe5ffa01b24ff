#pragma once
// The Qt object that D-Bus signals are connected to; it passes each one on to the lock monitor.
// Kept free of standard headers because the meta-object compiler reads it.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace quorvale {

class LockSignalSink {
 public:
  virtual ~LockSignalSink() = default;
  virtual void sessionLock() = 0;
  virtual void sessionUnlock() = 0;
  virtual void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed) = 0;
  virtual void prepareForSleep(bool sleeping) = 0;
  virtual void screenSaverActiveChanged(bool active) = 0;
  virtual void screenWokeUp() = 0;
};

class LockSignalReceiver final : public QObject {
  Q_OBJECT

 public:
  explicit LockSignalReceiver(LockSignalSink* sink) : sink_(sink) {}

 public slots:
  void sessionLock() { sink_->sessionLock(); }
  void sessionUnlock() { sink_->sessionUnlock(); }
  void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
    sink_->sessionPropertiesChanged(interface, changed);
  }
  void prepareForSleep(bool sleeping) { sink_->prepareForSleep(sleeping); }
  void screenSaverActiveChanged(bool active) { sink_->screenSaverActiveChanged(active); }
  void screenWokeUp() { sink_->screenWokeUp(); }

 private:
  LockSignalSink* sink_;
};

}  // namespace quorvale
