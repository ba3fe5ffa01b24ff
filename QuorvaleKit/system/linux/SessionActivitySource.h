#pragma once
// The activity facts read from the session itself, for a process without the unlock engine:
// logind's PrepareForSleep (asleep), the session's Active (away) and Lock, Unlock and LockedHint
// (locked); the screen savers' ActiveChanged and the display power-save mode (displays asleep).
// Each signal is taken only from the connection that owns the name it claims to come from.

#include <QDBusConnection>
#include <QString>
#include <memory>
#include <optional>
#include <set>

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/linux/SessionActivitySignals.h"
#include "QuorvaleKit/system/linux/SessionBusNames.h"

namespace quorvale {

class SessionActivitySource final : public ActivitySource, private SessionActivitySink {
 public:
  static inline const std::set<ActivityPause> allFacts{ActivityPause::asleep, ActivityPause::displaysAsleep,
                                                       ActivityPause::away, ActivityPause::locked};
  // Listens only for the given facts, so that a process whose engine already reads some of
  // them reads each once. sessionPath empty: this process's logind session, asked of logind.
  SessionActivitySource(QDBusConnection systemBus, QDBusConnection sessionBus, std::set<ActivityPause> facts = allFacts,
                        QString sessionPath = {});
  ~SessionActivitySource() override;

  // logind's LockedHint; without it, an active screen saver.
  bool isScreenLocked() const override;
  Subscription observe(Handler handler) override;

 private:
  void prepareForSleep(bool sleeping) override;
  void sessionLock(bool locked) override;
  void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed) override;
  void screenSaverActiveChanged(int which, bool active) override;
  void displayPropertiesChanged(const QString& interface, const QVariantMap& changed) override;
  void setDisplaysAsleep();
  void connectAll();

  QDBusConnection systemBus_;
  QDBusConnection sessionBus_;
  std::set<ActivityPause> facts_;
  QString sessionPath_;
  std::unique_ptr<SessionActivitySignals> receiver_;
  ObserverList<ActivityPause, bool> observers_;
  bool screenSaverActive_[2] = {false, false};
  bool powerSaving_ = false;
  bool displaysAsleep_ = false;
};

}  // namespace quorvale
