#include "QuorvaleUnlock/sim/SimulationDriver.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorvale {

namespace {

using Event = UnlockMachine::Event;
using Effect = UnlockMachine::Effect;

// A runaway script would otherwise spin forever on a clock that never moves.
constexpr int kMaxStepsPerRun = 100000;

std::string describeLiveness(const LivenessDecision& liveness) {
  if (liveness.isConfirmed()) return "live";
  if (const auto* denied = std::get_if<LivenessDecision::Denied>(&liveness.value)) {
    return fmt::format("denied by {}", title(denied->by));
  }
  const LivenessNeeds needs = std::get<LivenessDecision::Waiting>(liveness.value).needs;
  if (needs == LivenessNeeds::headTurn()) return "waiting for a head turn";
  if (needs == LivenessNeeds::realFace()) return "waiting for a real face";
  return "waiting for a real face and a head turn";
}

}  // namespace

std::string describeFrame(const ScanObservation& observation) {
  const auto* face = std::get_if<ScanObservation::Face>(&observation.value);
  if (!face) return "no face";
  return fmt::format("{}, {}", face->match ? face->match->name : std::string("a stranger"),
                     describeLiveness(face->liveness));
}

SimulationDriver::SimulationDriver(std::ostream& out, PretendWorld world, PasswordHealth health)
    : out_(out), world_(std::move(world)), machine_(health, world_.triggers), savedHealth_(health) {}

void SimulationDriver::at(TimePoint at, Step step) { pending_.push_back({at, nextOrder_++, std::move(step)}); }

void SimulationDriver::runUntil(TimePoint end) {
  for (int steps = 0; steps < kMaxStepsPerRun; ++steps) {
    auto next = std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
      return a.at != b.at ? a.at < b.at : a.order < b.order;
    });
    const std::optional<TimePoint> deadline = machine_.deadline();
    const bool stepDue = next != pending_.end() && next->at <= end;
    if (stepDue && (!deadline || next->at <= *deadline)) {
      Pending due = std::move(*next);
      pending_.erase(next);
      now_ = std::max(now_, due.at);
      due.step(*this);
    } else if (deadline && *deadline <= end) {
      now_ = std::max(now_, *deadline);
      send(Event::tick(), "deadline");
    } else {
      break;
    }
  }
  now_ = std::max(now_, end);
}

void SimulationDriver::setCameraReel(std::vector<ScanObservation> frames, Duration interval) {
  if (frames.empty()) frames.push_back(ScanObservation::noFace());
  reel_ = std::move(frames);
  frameInterval_ = interval;
}

void SimulationDriver::lockScreen() {
  world_.isLocked = true;
  send(Event::lock(LockEvent::screenLocked), "the screen locks");
}

void SimulationDriver::unlockByHand() {
  world_.isLocked = false;
  send(Event::lock(LockEvent::screenUnlocked), "the owner types the password by hand");
}

void SimulationDriver::input(Duration quietFor) {
  const std::string label = fmt::format("input after {:.1f} s of quiet", quietFor);
  if (!watchingActivity_) {
    print(fmt::format("> {} (nobody is watching)", label));
    return;
  }
  send(Event::activity({now_, quietFor}), label);
}

void SimulationDriver::pressSpace() {
  if (!listeningForSpace_) {
    print("> Space (nobody is listening)");
    return;
  }
  send(Event::spaceKey(), "Space");
}

void SimulationDriver::sleep() {
  world_.isSleeping = true;
  send(Event::lock(LockEvent::willSleep), "the computer goes to sleep");
}

void SimulationDriver::wake() {
  world_.isSleeping = false;
  send(Event::lock(LockEvent::wake), "the computer wakes");
}

UnlockSnapshot SimulationDriver::snapshot() const {
  UnlockSnapshot s;
  s.now = now_;
  s.isLocked = world_.isLocked;
  s.isSleeping = world_.isSleeping;
  s.isEnabled = world_.isEnabled;
  s.triggers = world_.triggers;
  s.showsUI = world_.showsUI;
  s.scanDuration = world_.scanDuration;
  s.vaultUnlocked = world_.vaultUnlocked;
  s.passwordSaved = world_.passwordSaved;
  s.hasFace = world_.hasFace;
  s.accessibilityTrusted = world_.accessibilityTrusted;
  s.spaceKeyAccess = world_.spaceKeyAccess;
  return s;
}

void SimulationDriver::send(const Event& event, std::string_view label) {
  print(fmt::format("> {}", label));
  for (const Effect& effect : machine_.handle(event, snapshot())) carryOut(effect);
}

void SimulationDriver::carryOut(const Effect& effect) {
  print(fmt::format("  {}", describe(effect)));
  std::visit(
      [this](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Effect::StartCamera>) {
          cameraLook_ = e.scanID;
          scheduleFrame(e.scanID, ++cameraGeneration_, 0);
        } else if constexpr (std::is_same_v<T, Effect::StopCamera>) {
          cameraLook_.reset();
          ++cameraGeneration_;
        } else if constexpr (std::is_same_v<T, Effect::ListenForSpace>) {
          listeningForSpace_ = e.on;
        } else if constexpr (std::is_same_v<T, Effect::WatchActivity>) {
          watchingActivity_ = e.on;
        } else if constexpr (std::is_same_v<T, Effect::Health>) {
          savedHealth_ = e.health;
        } else if constexpr (std::is_same_v<T, Effect::Log>) {
          logLines_.push_back(e.text);
        } else if constexpr (std::is_same_v<T, Effect::AskToUpdatePassword>) {
          ++askedToUpdate_;
        } else if constexpr (std::is_same_v<T, Effect::TypePassword>) {
          ++passwordsTyped_;
          at(now_ + typingTime, [](SimulationDriver& d) {
            if (!d.world_.isLocked) {
              d.send(Event::typed(TypingOutcome::stopped()), "the typist stopped: the screen is open");
              return;
            }
            if (d.world_.lockScreenAcceptsPassword) {
              d.at(d.now_ + unlockDelay, [](SimulationDriver& dd) {
                dd.world_.isLocked = false;
                dd.send(Event::lock(LockEvent::screenUnlocked), "the lock screen accepts the password");
              });
            }
            d.send(Event::typed(TypingOutcome::typed()), "the typist typed the password and Return");
          });
        }
      },
      effect.value);
}

void SimulationDriver::scheduleFrame(int look, std::uint64_t generation, std::size_t index) {
  at(now_ + frameInterval_, [look, generation, index](SimulationDriver& d) {
    if (d.cameraGeneration_ != generation) return;  // the camera was stopped meanwhile
    const ScanObservation& frame = d.reel_[std::min(index, d.reel_.size() - 1)];
    d.send(Event::frame(look, frame), fmt::format("frame: {}", describeFrame(frame)));
    if (d.cameraGeneration_ == generation) d.scheduleFrame(look, generation, index + 1);
  });
}

void SimulationDriver::print(std::string_view text) { out_ << fmt::format("[t+{:.1f}s] {}\n", now_, text); }

}  // namespace quorvale
