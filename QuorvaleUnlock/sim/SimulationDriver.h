#pragma once
// Runs one scripted episode through the engine's real coordinator on the Qt event loop, with a
// pretend presenter, camera, typist, lock screen and watchers that print what they are asked to do.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleUnlockCore/unlock/UnlockCoordinator.h"
#include "QuorvaleUnlockCore/unlock/UnlockMachine.h"

namespace quorvale {

// The facts behind every readiness report, and how the pretend lock screen behaves.
struct PretendWorld {
  bool isLocked = false;
  bool isSleeping = false;
  bool isEnabled = true;
  UnlockTriggerSet triggers{UnlockTrigger::onReturn};
  bool showsUI = true;
  Duration scanDuration = 5.0;
  bool vaultUnlocked = true;
  bool passwordSaved = true;
  bool hasFace = true;
  bool accessibilityTrusted = true;
  bool spaceKeyAccess = false;
  bool lockScreenAcceptsPassword = true;
};

// A loop whose clock runs `scale` times faster than the real one; timers are scaled to match.
class ScaledMainLoop final : public MainLoop {
 public:
  ScaledMainLoop(std::shared_ptr<MainLoop> real, double scale);
  TimePoint now() const override;
  void post(std::function<void()> action) override;
  std::shared_ptr<TimerToken> schedule(TimePoint at, Duration tolerance, std::function<void()> action) override;
  double scale() const { return scale_; }

 private:
  std::shared_ptr<MainLoop> real_;
  double scale_;
  TimePoint realOrigin_;
};

// Needs a running QCoreApplication (the caller's); time is real unless `timeScale` speeds it up.
class SimulationDriver {
 public:
  using Step = std::function<void(SimulationDriver&)>;

  // How long the pretend services take.
  static constexpr Duration typingTime = 0.5;
  static constexpr Duration unlockDelay = 0.3;

  // overlay: a real presenter that sees every phase the printing one prints, and may ask for looks.
  SimulationDriver(std::ostream& out, PretendWorld world, PasswordHealth health, double timeScale = 1.0,
                   std::shared_ptr<UnlockPresenting> overlay = nullptr);
  ~SimulationDriver();
  SimulationDriver(const SimulationDriver&) = delete;
  SimulationDriver& operator=(const SimulationDriver&) = delete;

  // Runs `step` when the episode's clock reaches `at` (seconds since the episode began).
  void at(TimePoint at, Step step);
  // Runs the event loop until the episode's clock reaches `end`.
  void runUntil(TimePoint end);

  // What the camera sees during every look, one frame every `interval`; the last frame repeats.
  void setCameraReel(std::vector<ScanObservation> frames, Duration interval);

  // The outside world, at the current time.
  void lockScreen();
  void unlockByHand();
  void input(Duration quietFor);  // seen only while the activity watcher runs
  void pressSpace();              // seen only while the Space listener runs
  void sleep();
  void wake();

  // Seconds since the episode began.
  TimePoint now() const;
  // The episode's loop, for services that run beside the pretend ones.
  std::shared_ptr<MainLoop> loop() const { return loop_; }
  bool isLocked() const;
  const PretendWorld& world() const { return world_; }
  const UnlockMachine& machine() const { return coordinator_->machine(); }
  const UnlockCoordinator& coordinator() const { return *coordinator_; }
  const std::vector<std::string>& logLines() const { return logLines_; }
  const PasswordHealth& savedHealth() const { return savedHealth_; }
  bool cameraOn() const;
  int passwordsTyped() const { return passwordsTyped_; }
  int askedToUpdatePassword() const { return askedToUpdate_; }

  // For the pretend services.
  void print(std::string_view text);
  void later(Duration delay, std::function<void()> action);
  const std::vector<ScanObservation>& reel() const { return reel_; }
  Duration frameInterval() const { return frameInterval_; }

 private:
  struct Services;

  std::ostream& out_;
  PretendWorld world_;
  std::shared_ptr<MainLoop> loop_;
  TimePoint origin_ = 0;
  std::vector<std::shared_ptr<TimerToken>> timers_;
  std::unique_ptr<Services> services_;
  std::shared_ptr<UnlockCoordinator> coordinator_;
  bool quiet_ = false;

  std::vector<ScanObservation> reel_{ScanObservation::noFace()};
  Duration frameInterval_ = 0.3;
  PasswordHealth savedHealth_;
  std::vector<std::string> logLines_;
  int passwordsTyped_ = 0;
  int askedToUpdate_ = 0;
};

// A short readable form of one camera frame.
std::string describeFrame(const ScanObservation& observation);

}  // namespace quorvale
