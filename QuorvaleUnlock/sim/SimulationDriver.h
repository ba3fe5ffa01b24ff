#pragma once
// A stand-in for the engine's coordinator: feeds the real unlock machine one event at a time on a
// pretend clock and carries its effects out through pretend services that print what they do.

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleUnlockCore/unlock/UnlockMachine.h"

namespace quorvale {

// The facts behind every snapshot, and how the pretend lock screen behaves.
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

class SimulationDriver {
 public:
  using Step = std::function<void(SimulationDriver&)>;

  // How long the pretend services take.
  static constexpr Duration typingTime = 0.5;
  static constexpr Duration unlockDelay = 0.3;

  SimulationDriver(std::ostream& out, PretendWorld world, PasswordHealth health);

  // Runs `step` when the pretend clock reaches `at` (seconds since the episode began).
  void at(TimePoint at, Step step);
  // Moves the clock to `end`, running due steps and the machine's deadline in time order.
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

  TimePoint now() const { return now_; }
  const PretendWorld& world() const { return world_; }
  const UnlockMachine& machine() const { return machine_; }
  const std::vector<std::string>& logLines() const { return logLines_; }
  const PasswordHealth& savedHealth() const { return savedHealth_; }
  bool cameraOn() const { return cameraLook_.has_value(); }
  int passwordsTyped() const { return passwordsTyped_; }
  int askedToUpdatePassword() const { return askedToUpdate_; }

 private:
  struct Pending {
    TimePoint at;
    std::uint64_t order;
    Step step;
  };

  void send(const UnlockMachine::Event& event, std::string_view label);
  void carryOut(const UnlockMachine::Effect& effect);
  void scheduleFrame(int look, std::uint64_t generation, std::size_t index);
  UnlockSnapshot snapshot() const;
  void print(std::string_view text);

  std::ostream& out_;
  PretendWorld world_;
  UnlockMachine machine_;
  TimePoint now_ = 0;
  std::vector<Pending> pending_;
  std::uint64_t nextOrder_ = 0;

  std::vector<ScanObservation> reel_{ScanObservation::noFace()};
  Duration frameInterval_ = 0.3;
  std::optional<int> cameraLook_;
  std::uint64_t cameraGeneration_ = 0;
  bool listeningForSpace_ = false;
  bool watchingActivity_ = false;
  PasswordHealth savedHealth_;
  std::vector<std::string> logLines_;
  int passwordsTyped_ = 0;
  int askedToUpdate_ = 0;
};

// A short readable form of one camera frame.
std::string describeFrame(const ScanObservation& observation);

}  // namespace quorvale
