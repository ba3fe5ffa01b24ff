#pragma once
// GNOME's idle alarms: Mutter's idle monitor on the session bus, an idle watch at the threshold and,
// after each, a one-shot watch for the user's return. Asked without waiting; its WatchFired signal is
// taken only from the owner of the monitor's name.

#include <QDBusConnection>
#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaleKit/system/linux/DBusSignalRelay.h"
#include "QuorvaleUnlockCore/session/LockScreenActivityMonitor.h"

namespace quorvale {

class MutterIdleAlarms final : public IdleAlarms, private DBusSignalSink {
 public:
  explicit MutterIdleAlarms(QDBusConnection sessionBus);
  ~MutterIdleAlarms() override;
  MutterIdleAlarms(const MutterIdleAlarms&) = delete;
  MutterIdleAlarms& operator=(const MutterIdleAlarms&) = delete;

  // False without a session bus; a monitor that is not there, or refuses, is told through `failed`.
  bool arm(Duration threshold, Handlers handlers) override;
  void disarm() override;

 private:
  void dbusSignal(const QDBusMessage& message) override;
  void ask(const QString& method, const QVariantList& arguments, std::function<void(const QDBusMessage&)> answered);
  void watchForInput();
  void fail();
  void tellIdle(Duration idle);
  void quietSeen();
  void inputSeen();

  QDBusConnection bus_;
  Handlers handlers_;
  bool armed_ = false;
  std::uint64_t generation_ = 0;  // one per arm and disarm: answers to an earlier one are dropped
  std::uint64_t thresholdMs_ = 0;
  std::optional<uint> idleWatch_;
  std::optional<uint> activeWatch_;
  bool askingForInput_ = false;
  std::vector<uint> firedBeforeKnown_;  // watch ids that fired before their own answer came
  std::unique_ptr<DBusSignalRelay> relay_;
  // Parent of the questions out: an answer arriving after this object is gone reaches nothing.
  std::unique_ptr<QObject> questions_ = std::make_unique<QObject>();
};

}  // namespace quorvale
