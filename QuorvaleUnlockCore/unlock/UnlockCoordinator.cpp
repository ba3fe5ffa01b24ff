#include "QuorvaleUnlockCore/unlock/UnlockCoordinator.h"

#include <algorithm>

#include "QuorvaleKit/foundation/Overloaded.h"

namespace quorvale {

namespace {

using Event = UnlockMachine::Event;
using Effect = UnlockMachine::Effect;

class LoopTimerToken final : public UnlockTimerToken {
 public:
  explicit LoopTimerToken(std::shared_ptr<TimerToken> token) : token_(std::move(token)) {}
  void cancel() override {
    if (token_) token_->cancel();
  }

 private:
  std::shared_ptr<TimerToken> token_;
};

}  // namespace

UnlockCoordinator::UnlockCoordinator(std::shared_ptr<LockStateReading> lockState, std::shared_ptr<FaceScanning> scanner,
                                     std::shared_ptr<PasswordTyping> typer, std::shared_ptr<UnlockPresenting> presenter,
                                     std::shared_ptr<SpaceKeyListening> spaceKeys,
                                     std::shared_ptr<ActivityWatching> activity, std::shared_ptr<UnlockClock> clock,
                                     PasswordHealth health, Readiness readiness)
    // Asked once here, only for the chosen triggers.
    : machine_(health, readiness().triggers),
      services_{std::move(lockState), std::move(scanner),  std::move(typer), std::move(presenter),
                std::move(spaceKeys), std::move(activity), std::move(clock)},
      readiness_(std::move(readiness)) {
  if (services_.presenter) {
    services_.presenter->onActivate = guard_.guarded([this] { handle(Event::activate()); });
  }
  services_.spaceKeys->onSpace = guard_.guarded([this] { handle(Event::spaceKey()); });
  services_.spaceKeys->onOtherKey = guard_.guarded([this] { handle(Event::otherKey()); });
  services_.activity->onActivity =
      guard_.guarded([this](InputActivity activity) { handle(Event::activity(activity)); });
  services_.scanner->onFailure = guard_.guarded([this](int scanID, const std::string& reason) {
    // A failure of a look that has already ended must not end the next one.
    const auto& phase = machine_.phase();
    if (phase.kind == UnlockMachine::Phase::Kind::scanning && phase.scan && phase.scan->id == scanID) {
      handle(Event::cameraFailed(reason));
    }
  });
}

std::shared_ptr<UnlockCoordinator> UnlockCoordinator::make(
    std::shared_ptr<LockStateReading> lockState, std::shared_ptr<FaceScanning> scanner,
    std::shared_ptr<PasswordTyping> typer, std::shared_ptr<UnlockPresenting> presenter,
    std::shared_ptr<SpaceKeyListening> spaceKeys, std::shared_ptr<ActivityWatching> activity,
    std::shared_ptr<UnlockClock> clock, PasswordHealth health, Readiness readiness) {
  return std::make_shared<UnlockCoordinator>(std::move(lockState), std::move(scanner), std::move(typer),
                                             std::move(presenter), std::move(spaceKeys), std::move(activity),
                                             std::move(clock), health, std::move(readiness));
}

UnlockCoordinator::~UnlockCoordinator() { cancelTimer(); }

void UnlockCoordinator::handle(const Event& event) {
  queue_.push_back(event);
  if (isHandling_) return;  // a service raised it while an earlier event is carried out: it waits
  // A callback below may destroy the coordinator: from then on nothing of it may be touched.
  const auto alive = guard_.liveness();
  isHandling_ = true;
  // Should a callback throw, later events must still be handled rather than queue forever.
  struct HandlingGuard {
    bool& flag;
    const decltype(alive)& ownerAlive;
    ~HandlingGuard() {
      if (ownerAlive()) flag = false;
    }
  } handling{isHandling_, alive};
  while (!queue_.empty()) {
    const Event next = std::move(queue_.front());
    queue_.pop_front();
    const UnlockReadiness readiness = readiness_();
    UnlockSnapshot snapshot;
    snapshot.now = services_.clock->now();
    snapshot.isLocked = services_.lockState->isLocked();
    snapshot.isSleeping = isSleeping_;
    snapshot.isEnabled = readiness.isEnabled;
    snapshot.triggers = readiness.triggers;
    snapshot.showsUI = readiness.showsUI;
    snapshot.scanDuration = readiness.scanDuration;
    snapshot.vaultUnlocked = readiness.vaultUnlocked;
    snapshot.passwordSaved = readiness.passwordSaved;
    snapshot.hasFace = readiness.hasFace();
    snapshot.accessibilityTrusted = readiness.accessibilityTrusted;
    snapshot.spaceKeyAccess = readiness.spaceKeyAccess;
    // Asked only at the password check's deadlines: it is a round trip to the window system.
    if (std::holds_alternative<Event::Tick>(next.value) && machine_.wantsLockerCheck())
      snapshot.lockerShowing = services_.lockState->lockerShowing();

    for (const Effect& effect : machine_.handle(next, snapshot)) {
      perform(effect, readiness);
      if (!alive()) return;
    }
    rescheduleDeadline();
    if (onChange) onChange();
    if (!alive()) return;
  }
}

void UnlockCoordinator::perform(const Effect& effect, const UnlockReadiness& readiness) {
  std::visit(Overloaded{
                 [&](const Effect::Overlay& e) {
                   if (services_.presenter) services_.presenter->present(e.phase);
                 },
                 [&](const Effect::StartCamera& e) {
                   auto started = services_.scanner->start(
                       e.scanID, readiness.scan, guard_.guarded([this](int scanID, const ScanObservation& observation) {
                         handle(Event::frame(scanID, observation));
                       }));
                   // Queued behind the current event: its other effects, deadline and change callback come first.
                   if (!started) handle(Event::cameraFailed(started.error()));
                 },
                 [&](const Effect::ListenForSpace& e) {
                   if (e.on) {
                     services_.spaceKeys->start();
                   } else {
                     services_.spaceKeys->stop();
                   }
                 },
                 [&](const Effect::WatchActivity& e) {
                   if (e.on) {
                     services_.activity->start();
                   } else {
                     services_.activity->stop();
                   }
                 },
                 [&](const Effect::Health& e) {
                   if (onHealthChange) onHealthChange(e.health);
                 },
                 [&](const Effect::Log& e) {
                   if (onLog) onLog(e.text);
                 },
                 [&](const Effect::StopCamera&) { services_.scanner->stop(); },
                 [&](const Effect::TypePassword&) {
                   // Asked from the typer's own thread: it reads only the lock state, never the coordinator.
                   std::weak_ptr<LockStateReading> lockState = services_.lockState;
                   services_.typer->type(
                       [lockState] {
                         auto reader = lockState.lock();
                         return reader && reader->isLocked();
                       },
                       guard_.guarded([this](TypingOutcome outcome) { handle(Event::typed(std::move(outcome))); }));
                 },
                 [&](const Effect::AskToUpdatePassword&) {
                   if (onAskToUpdatePassword) onAskToUpdatePassword();
                 },
             },
             effect.value);
}

void UnlockCoordinator::rescheduleDeadline() {
  cancelTimer();
  const auto deadline = machine_.deadline();
  if (!deadline) return;
  timer_ = services_.clock->schedule(*deadline, guard_.guarded([this] {
    // It fired: the reschedule after the tick must not cancel it again.
    timer_.reset();
    handle(Event::tick());
  }));
}

void UnlockCoordinator::cancelTimer() {
  if (timer_) timer_->cancel();
  timer_.reset();
}

void UnlockCoordinator::lockEvent(LockEvent event, bool isSleeping) {
  isSleeping_ = isSleeping;
  handle(Event::lock(event));
}

void UnlockCoordinator::passwordSaved() {
  machine_.resetPasswordHealth();
  if (onHealthChange) onHealthChange(machine_.health());
  handle(Event::settingsChanged());
}

void UnlockCoordinator::settingsChanged() { handle(Event::settingsChanged()); }

void UnlockCoordinator::stop() {
  cancelTimer();
  services_.scanner->stop();
  services_.spaceKeys->stop();
  services_.activity->stop();
  if (services_.presenter) services_.presenter->present(OverlayPhase::hidden());
}

SystemUnlockClock::SystemUnlockClock(std::shared_ptr<MainLoop> loop) : loop_(std::move(loop)) {}

TimePoint SystemUnlockClock::now() const { return loop_->now(); }

std::shared_ptr<UnlockTimerToken> SystemUnlockClock::schedule(TimePoint at, std::function<void()> action) {
  const TimePoint fireAt = std::max(at, loop_->now());
  return std::make_shared<LoopTimerToken>(loop_->schedule(fireAt, tolerance, std::move(action)));
}

}  // namespace quorvale
