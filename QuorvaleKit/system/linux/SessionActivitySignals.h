#pragma once
// The Qt object that the session's D-Bus signals are connected to; each slot passes its signal on.
// Kept free of standard headers because the meta-object compiler reads it.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace quorvale {

class SessionActivitySink {
 public:
  virtual ~SessionActivitySink() = default;
  virtual void prepareForSleep(bool sleeping) = 0;
  virtual void sessionLock(bool locked) = 0;
  virtual void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed) = 0;
  virtual void screenSaverActiveChanged(int which, bool active) = 0;
  virtual void displayPropertiesChanged(const QString& interface, const QVariantMap& changed) = 0;
};

class SessionActivitySignals final : public QObject {
  Q_OBJECT

 public:
  explicit SessionActivitySignals(SessionActivitySink* sink) : sink_(sink) {}

 public slots:
  void prepareForSleep(bool sleeping) { sink_->prepareForSleep(sleeping); }
  void sessionLock() { sink_->sessionLock(true); }
  void sessionUnlock() { sink_->sessionLock(false); }
  void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
    sink_->sessionPropertiesChanged(interface, changed);
  }
  void freedesktopScreenSaverActiveChanged(bool active) { sink_->screenSaverActiveChanged(0, active); }
  void gnomeScreenSaverActiveChanged(bool active) { sink_->screenSaverActiveChanged(1, active); }
  void displayPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
    sink_->displayPropertiesChanged(interface, changed);
  }

 private:
  SessionActivitySink* sink_;
};

}  // namespace quorvale
