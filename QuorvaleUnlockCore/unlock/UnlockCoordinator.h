#pragma once
// The engine's driver on the main thread: feeds the unlock machine one event at a time, carries its
// effects out through the service interfaces and keeps at most one deadline timer. It decides nothing.

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleUnlockCore/unlock/UnlockMachine.h"
#include "QuorvaleUnlockCore/unlock/UnlockServices.h"

namespace quorvale {

class UnlockCoordinator {
 public:
  using Readiness = std::function<UnlockReadiness()>;

  // Every callback handed to a service does nothing once the coordinator is gone, however it is
  // held. The presenter may be null (overlay effects are then dropped). Starts nothing.
  UnlockCoordinator(std::shared_ptr<LockStateReading> lockState, std::shared_ptr<FaceScanning> scanner,
                    std::shared_ptr<PasswordTyping> typer, std::shared_ptr<UnlockPresenting> presenter,
                    std::shared_ptr<SpaceKeyListening> spaceKeys, std::shared_ptr<ActivityWatching> activity,
                    std::shared_ptr<UnlockClock> clock, PasswordHealth health, Readiness readiness);
  static std::shared_ptr<UnlockCoordinator> make(
      std::shared_ptr<LockStateReading> lockState, std::shared_ptr<FaceScanning> scanner,
      std::shared_ptr<PasswordTyping> typer, std::shared_ptr<UnlockPresenting> presenter,
      std::shared_ptr<SpaceKeyListening> spaceKeys, std::shared_ptr<ActivityWatching> activity,
      std::shared_ptr<UnlockClock> clock, PasswordHealth health, Readiness readiness);
  ~UnlockCoordinator();
  UnlockCoordinator(const UnlockCoordinator&) = delete;
  UnlockCoordinator& operator=(const UnlockCoordinator&) = delete;

  // Handles the event now, or after the events already waiting when one is being handled. A
  // callback that destroys the coordinator ends the handling there.
  void handle(const UnlockMachine::Event& event);
  void lockEvent(LockEvent event, bool isSleeping);
  // The user saved a login password: health starts clear again.
  void passwordSaved();
  void settingsChanged();
  // At exit: cancels the deadline, stops the scanner, Space listener and activity watcher, hides the overlay.
  void stop();

  const UnlockMachine& machine() const { return machine_; }
  bool isSleeping() const { return isSleeping_; }
  bool hasDeadlineTimer() const { return timer_ != nullptr; }
  bool isHandling() const { return isHandling_; }

  std::function<void(const PasswordHealth&)> onHealthChange;
  std::function<void()> onAskToUpdatePassword;
  std::function<void(const std::string&)> onLog;
  std::function<void()> onChange;

 private:
  struct Services {
    std::shared_ptr<LockStateReading> lockState;
    std::shared_ptr<FaceScanning> scanner;
    std::shared_ptr<PasswordTyping> typer;
    std::shared_ptr<UnlockPresenting> presenter;
    std::shared_ptr<SpaceKeyListening> spaceKeys;
    std::shared_ptr<ActivityWatching> activity;
    std::shared_ptr<UnlockClock> clock;
  };
  void perform(const UnlockMachine::Effect& effect, const UnlockReadiness& readiness);
  void rescheduleDeadline();
  void cancelTimer();

  UnlockMachine machine_;
  Services services_;
  Readiness readiness_;
  bool isSleeping_ = false;
  std::shared_ptr<UnlockTimerToken> timer_;
  std::deque<UnlockMachine::Event> queue_;
  bool isHandling_ = false;
  // After what its callbacks touch: they go quiet before any of it goes.
  LifetimeGuard guard_;
};

// The real clock: wall time and one-shot timers on the main loop, each with a 0.05 s tolerance.
class SystemUnlockClock final : public UnlockClock {
 public:
  static constexpr Duration tolerance = 0.05;

  explicit SystemUnlockClock(std::shared_ptr<MainLoop> loop);
  TimePoint now() const override;
  // A time in the past fires on the loop's next turn.
  std::shared_ptr<UnlockTimerToken> schedule(TimePoint at, std::function<void()> action) override;

 private:
  std::shared_ptr<MainLoop> loop_;
};

}  // namespace quorvale
