#pragma once
// One subscription to the session's signals on the buses, however many parts of the process observe
// them: logind's Lock, Unlock, session properties and PrepareForSleep, the screen savers' ActiveChanged
// and WakeUpScreen, and the display power-save mode. Each is taken only from the owner of its name.

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>
#include <cstddef>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/system/linux/DBusSignalRelay.h"

namespace quorvale {

namespace session {
// logind's Lock (true) and Unlock (false) for this session.
struct Lock {
  bool locked = false;
  friend bool operator==(const Lock&, const Lock&) = default;
};
// The session's properties that changed, as logind sent them (LockedHint, Active, IdleHint, ...).
struct SessionProperties {
  QVariantMap changed;
  friend bool operator==(const SessionProperties&, const SessionProperties&) = default;
};
struct PrepareForSleep {
  bool sleeping = false;
  friend bool operator==(const PrepareForSleep&, const PrepareForSleep&) = default;
};
enum class ScreenSaver { freedesktop, gnome };
struct ScreenSaverActive {
  ScreenSaver which = ScreenSaver::freedesktop;
  bool active = false;
  friend bool operator==(const ScreenSaverActive&, const ScreenSaverActive&) = default;
};
// GNOME's screen saver asks for the screen to wake (a key or the lid, before any unlock).
struct WakeUpScreen {
  friend bool operator==(const WakeUpScreen&, const WakeUpScreen&) = default;
};
// The display settings' properties that changed (PowerSaveMode).
struct DisplayProperties {
  QVariantMap changed;
  friend bool operator==(const DisplayProperties&, const DisplayProperties&) = default;
};
using Signal =
    std::variant<Lock, SessionProperties, PrepareForSleep, ScreenSaverActive, WakeUpScreen, DisplayProperties>;

// A boolean as the bus sends it (plain or wrapped in a variant); none for anything else.
std::optional<bool> boolValue(const QVariant& value);
std::optional<int> intValue(const QVariant& value);
}  // namespace session

class SessionSignalReader final : private DBusSignalSink {
 public:
  // sessionPath empty: this process's logind session, asked of logind when first needed.
  SessionSignalReader(QDBusConnection systemBus, QDBusConnection sessionBus, QString sessionPath = {});
  ~SessionSignalReader() override;
  SessionSignalReader(const SessionSignalReader&) = delete;
  SessionSignalReader& operator=(const SessionSignalReader&) = delete;

  // The buses are subscribed to while at least one observer lives. Main thread.
  Subscription observe(std::function<void(const session::Signal&)> observer);

  // The logind session's object path; empty when logind knows none. Asks logind once, and waits.
  const QString& sessionPath();
  const QDBusConnection& systemBus() const { return systemBus_; }
  const QDBusConnection& sessionBus() const { return sessionBus_; }
  // How many signals the buses deliver to this reader now (each once, whatever the observers).
  std::size_t busSubscriptions() const { return active_.size(); }
  std::size_t observerCount() const { return observerCount_; }

 private:
  struct Match {
    bool systemBus;
    QString service;
    QString path;
    QString interface;
    QString member;
  };
  void dbusSignal(const QDBusMessage& message) override;
  void subscribe();
  void unsubscribe();
  void removeObserver();

  QDBusConnection systemBus_;
  QDBusConnection sessionBus_;
  std::optional<QString> sessionPath_;
  std::unique_ptr<DBusSignalRelay> relay_;
  std::vector<Match> active_;
  ObserverList<const session::Signal&> observers_;
  std::size_t observerCount_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvale
