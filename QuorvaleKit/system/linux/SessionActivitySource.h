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
#include "QuorvaleKit/system/linux/SessionBusNames.h"
#include "QuorvaleKit/system/linux/SessionSignalReader.h"

namespace quorvale {

class SessionActivitySource final : public ActivitySource {
 public:
  static inline const std::set<ActivityPause> allFacts{ActivityPause::asleep, ActivityPause::displaysAsleep,
                                                       ActivityPause::away, ActivityPause::locked};
  // Listens only for the given facts, so that a process whose engine already reads some of
  // them reads each once. sessionPath empty: this process's logind session, asked of logind.
  SessionActivitySource(QDBusConnection systemBus, QDBusConnection sessionBus, std::set<ActivityPause> facts = allFacts,
                        QString sessionPath = {});
  // Observes the process's one session reader, which others may observe too.
  explicit SessionActivitySource(std::shared_ptr<SessionSignalReader> reader, std::set<ActivityPause> facts = allFacts);
  ~SessionActivitySource() override;

  // logind's LockedHint; without it, an active screen saver.
  bool isScreenLocked() const override;
  Subscription observe(Handler handler) override;

 private:
  void take(const session::Signal& signal);
  void sessionPropertiesChanged(const QVariantMap& changed);
  void displayPropertiesChanged(const QVariantMap& changed);
  void setDisplaysAsleep();

  std::shared_ptr<SessionSignalReader> reader_;
  std::set<ActivityPause> facts_;
  ObserverList<ActivityPause, bool> observers_;
  bool screenSaverActive_[2] = {false, false};
  bool powerSaving_ = false;
  bool displaysAsleep_ = false;
  Subscription observation_;  // last: ends before what it reaches
};

}  // namespace quorvale
