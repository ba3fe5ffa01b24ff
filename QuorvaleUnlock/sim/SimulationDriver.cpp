#include "QuorvaleUnlock/sim/SimulationDriver.h"

#include <fmt/format.h>

#include <QEventLoop>
#include <algorithm>
#include <atomic>
#include <vector>

namespace quorvale {

namespace {

using Effect = UnlockMachine::Effect;

std::string describeLiveness(const LivenessDecision& liveness) {
  if (liveness.isConfirmed()) return "live";
  if (const auto* denied = std::get_if<LivenessDecision::Denied>(&liveness.value)) {
    return fmt::format("denied by {}", title(denied->by));
  }
  const LivenessNeeds needs = std::get<LivenessDecision::Waiting>(liveness.value).needs;
  std::vector<std::string> waits;
  if (needs.contains(LivenessNeeds::realFace())) waits.emplace_back("a real face");
  if (needs.contains(LivenessNeeds::motion())) waits.emplace_back("the motion's verdict");
  if (needs.contains(LivenessNeeds::headTurn())) waits.emplace_back("a head turn");
  if (waits.empty()) return "waiting";
  std::string text = "waiting for " + waits.front();
  for (std::size_t k = 1; k < waits.size(); ++k) text += (k + 1 == waits.size() ? " and " : ", ") + waits[k];
  return text;
}

// Each pretend service prints what the coordinator asked of it, as the effect it carries out.

class PrintingPresenter final : public UnlockPresenting {
 public:
  PrintingPresenter(SimulationDriver& d, std::shared_ptr<UnlockPresenting> overlay)
      : driver_(d), overlay_(std::move(overlay)) {}
  void present(const OverlayPhase& phase) override {
    driver_.print("  " + describe(Effect::overlay(phase)));
    if (overlay_) overlay_->present(phase);
  }

 private:
  SimulationDriver& driver_;
  std::shared_ptr<UnlockPresenting> overlay_;
};

class ReelScanner final : public FaceScanning {
 public:
  explicit ReelScanner(SimulationDriver& d) : driver_(d) {}
  std::expected<void, std::string> start(int scanID, const ScanConfiguration&,
                                         ObservationHandler onObservation) override {
    driver_.print("  " + describe(Effect::startCamera(scanID)));
    running_ = true;
    handler_ = std::move(onObservation);
    scheduleFrame(scanID, ++generation_, 0);
    return {};
  }
  void stop() override {
    driver_.print("  " + describe(Effect::stopCamera()));
    running_ = false;
    ++generation_;
  }
  bool isRunning() const override { return running_; }

 private:
  void scheduleFrame(int look, std::uint64_t generation, std::size_t index) {
    driver_.later(driver_.frameInterval(), [this, look, generation, index] {
      if (generation_ != generation) return;  // the camera was stopped meanwhile
      const auto& reel = driver_.reel();
      const ScanObservation frame = reel[std::min(index, reel.size() - 1)];
      driver_.print(fmt::format("> frame: {}", describeFrame(frame)));
      auto handler = handler_;
      handler(look, frame);
      if (generation_ == generation) scheduleFrame(look, generation, index + 1);
    });
  }

  SimulationDriver& driver_;
  ObservationHandler handler_;
  std::uint64_t generation_ = 0;
  bool running_ = false;
};

class PretendTypist final : public PasswordTyping {
 public:
  PretendTypist(SimulationDriver& d, std::function<void()> onTyped, std::function<void()> onAccepted)
      : driver_(d), onTyped_(std::move(onTyped)), onAccepted_(std::move(onAccepted)) {}
  void type(std::function<bool()> stillLocked, std::function<void(TypingOutcome)> completion) override {
    driver_.print("  " + describe(Effect::typePassword()));
    onTyped_();
    driver_.later(SimulationDriver::typingTime,
                  [this, stillLocked = std::move(stillLocked), completion = std::move(completion)] {
                    if (!stillLocked()) {
                      driver_.print("> the typist stopped: the screen is open");
                      completion(TypingOutcome::stopped());
                      return;
                    }
                    if (driver_.world().lockScreenAcceptsPassword)
                      driver_.later(SimulationDriver::unlockDelay, onAccepted_);
                    driver_.print("> the typist typed the password and Return");
                    completion(TypingOutcome::typed());
                  });
  }

 private:
  SimulationDriver& driver_;
  std::function<void()> onTyped_;
  std::function<void()> onAccepted_;
};

class PrintingSpaceKeys final : public SpaceKeyListening {
 public:
  explicit PrintingSpaceKeys(SimulationDriver& d) : driver_(d) {}
  void start() override {
    driver_.print("  " + describe(Effect::listenForSpace(true)));
    running = true;
  }
  void stop() override {
    driver_.print("  " + describe(Effect::listenForSpace(false)));
    running = false;
  }
  bool running = false;

 private:
  SimulationDriver& driver_;
};

class PrintingActivity final : public ActivityWatching {
 public:
  explicit PrintingActivity(SimulationDriver& d) : driver_(d) {}
  void start() override {
    driver_.print("  " + describe(Effect::watchActivity(true)));
    running = true;
  }
  void stop() override {
    driver_.print("  " + describe(Effect::watchActivity(false)));
    running = false;
  }
  bool running = false;

 private:
  SimulationDriver& driver_;
};

class PretendLockState final : public LockStateReading {
 public:
  bool isLocked() const override { return locked.load(); }
  std::atomic<bool> locked{false};
};

// The real clock, announcing each deadline as it fires.
class AnnouncingClock final : public UnlockClock {
 public:
  AnnouncingClock(SimulationDriver& d, std::shared_ptr<MainLoop> loop) : driver_(d), clock_(std::move(loop)) {}
  TimePoint now() const override { return clock_.now(); }
  std::shared_ptr<UnlockTimerToken> schedule(TimePoint at, std::function<void()> action) override {
    return clock_.schedule(at, [this, action = std::move(action)] {
      driver_.print("> deadline");
      action();
    });
  }

 private:
  SimulationDriver& driver_;
  SystemUnlockClock clock_;
};

}  // namespace

std::string describeFrame(const ScanObservation& observation) {
  const auto* face = std::get_if<ScanObservation::Face>(&observation.value);
  if (!face) return "no face";
  return fmt::format("{}, {}", face->match ? face->match->name : std::string("a stranger"),
                     describeLiveness(face->liveness));
}

ScaledMainLoop::ScaledMainLoop(std::shared_ptr<MainLoop> real, double scale)
    : real_(std::move(real)), scale_(scale > 0 ? scale : 1.0), realOrigin_(real_->now()) {}

TimePoint ScaledMainLoop::now() const { return realOrigin_ + (real_->now() - realOrigin_) * scale_; }

void ScaledMainLoop::post(std::function<void()> action) { real_->post(std::move(action)); }

std::shared_ptr<TimerToken> ScaledMainLoop::schedule(TimePoint at, Duration tolerance, std::function<void()> action) {
  return real_->schedule(realOrigin_ + (at - realOrigin_) / scale_, tolerance / scale_, std::move(action));
}

struct SimulationDriver::Services {
  std::shared_ptr<PretendLockState> lockState = std::make_shared<PretendLockState>();
  std::shared_ptr<ReelScanner> scanner;
  std::shared_ptr<PretendTypist> typist;
  std::shared_ptr<PrintingPresenter> presenter;
  std::shared_ptr<PrintingSpaceKeys> spaceKeys;
  std::shared_ptr<PrintingActivity> activity;
  std::shared_ptr<AnnouncingClock> clock;
};

SimulationDriver::SimulationDriver(std::ostream& out, PretendWorld world, PasswordHealth health, double timeScale,
                                   std::shared_ptr<UnlockPresenting> overlay)
    : out_(out), world_(std::move(world)), savedHealth_(health) {
  auto real = std::make_shared<QtMainLoop>();
  loop_ = timeScale == 1.0 ? std::shared_ptr<MainLoop>(real) : std::make_shared<ScaledMainLoop>(real, timeScale);
  origin_ = loop_->now();

  services_ = std::make_unique<Services>();
  services_->lockState->locked = world_.isLocked;
  services_->scanner = std::make_shared<ReelScanner>(*this);
  services_->typist = std::make_shared<PretendTypist>(
      *this, [this] { ++passwordsTyped_; },
      [this] {
        world_.isLocked = false;
        services_->lockState->locked = false;
        print("> the lock screen accepts the password");
        coordinator_->lockEvent(LockEvent::screenUnlocked, world_.isSleeping);
      });
  services_->presenter = std::make_shared<PrintingPresenter>(*this, overlay);
  services_->spaceKeys = std::make_shared<PrintingSpaceKeys>(*this);
  services_->activity = std::make_shared<PrintingActivity>(*this);
  services_->clock = std::make_shared<AnnouncingClock>(*this, loop_);

  coordinator_ =
      UnlockCoordinator::make(services_->lockState, services_->scanner, services_->typist, services_->presenter,
                              services_->spaceKeys, services_->activity, services_->clock, health, [this] {
                                UnlockReadiness r;
                                r.isEnabled = world_.isEnabled;
                                r.triggers = world_.triggers;
                                r.showsUI = world_.showsUI;
                                r.scanDuration = world_.scanDuration;
                                r.vaultUnlocked = world_.vaultUnlocked;
                                r.passwordSaved = world_.passwordSaved;
                                r.accessibilityTrusted = world_.accessibilityTrusted;
                                r.spaceKeyAccess = world_.spaceKeyAccess;
                                if (world_.hasFace) {
                                  FaceIdentity owner;
                                  owner.name = "Ada";
                                  owner.samples.push_back(FaceSample{});
                                  r.scan.identities.push_back(owner);
                                }
                                return r;
                              });
  // The coordinator hands its request for a look to the presenter it was given; pass it on.
  if (overlay) overlay->onActivate = services_->presenter->onActivate;
  coordinator_->onLog = [this](const std::string& line) {
    logLines_.push_back(line);
    print("  " + describe(Effect::log(line)));
  };
  coordinator_->onHealthChange = [this](const PasswordHealth& h) {
    savedHealth_ = h;
    print("  " + describe(Effect::passwordHealth(h)));
  };
  coordinator_->onAskToUpdatePassword = [this] {
    ++askedToUpdate_;
    print("  " + describe(Effect::askToUpdatePassword()));
  };
}

SimulationDriver::~SimulationDriver() {
  // The application's exit: the coordinator shuts its services down, then nothing may call back.
  quiet_ = true;
  coordinator_->stop();
  for (const auto& timer : timers_) {
    if (timer) timer->cancel();
  }
  coordinator_.reset();
}

void SimulationDriver::at(TimePoint at, Step step) {
  timers_.push_back(loop_->schedule(origin_ + at, 0, [this, step = std::move(step)] { step(*this); }));
}

void SimulationDriver::later(Duration delay, std::function<void()> action) {
  timers_.push_back(loop_->schedule(loop_->now() + delay, 0, std::move(action)));
}

void SimulationDriver::runUntil(TimePoint end) {
  QEventLoop events;
  auto stop = loop_->schedule(origin_ + end, 0, [&events] { events.quit(); });
  events.exec();
}

void SimulationDriver::setCameraReel(std::vector<ScanObservation> frames, Duration interval) {
  if (frames.empty()) frames.push_back(ScanObservation::noFace());
  reel_ = std::move(frames);
  frameInterval_ = interval;
}

TimePoint SimulationDriver::now() const { return loop_->now() - origin_; }

bool SimulationDriver::isLocked() const { return services_->lockState->isLocked(); }

bool SimulationDriver::cameraOn() const { return services_->scanner->isRunning(); }

void SimulationDriver::lockScreen() {
  world_.isLocked = true;
  services_->lockState->locked = true;
  print("> the screen locks");
  coordinator_->lockEvent(LockEvent::screenLocked, world_.isSleeping);
}

void SimulationDriver::unlockByHand() {
  world_.isLocked = false;
  services_->lockState->locked = false;
  print("> the owner types the password by hand");
  coordinator_->lockEvent(LockEvent::screenUnlocked, world_.isSleeping);
}

void SimulationDriver::input(Duration quietFor) {
  const std::string label = fmt::format("input after {:.1f} s of quiet", quietFor);
  if (!services_->activity->running) {
    print(fmt::format("> {} (nobody is watching)", label));
    return;
  }
  print("> " + label);
  services_->activity->onActivity(InputActivity{loop_->now(), quietFor});
}

void SimulationDriver::pressSpace() {
  if (!services_->spaceKeys->running) {
    print("> Space (nobody is listening)");
    return;
  }
  print("> Space");
  services_->spaceKeys->onSpace();
}

void SimulationDriver::sleep() {
  world_.isSleeping = true;
  print("> the computer goes to sleep");
  coordinator_->lockEvent(LockEvent::willSleep, true);
}

void SimulationDriver::wake() {
  world_.isSleeping = false;
  print("> the computer wakes");
  coordinator_->lockEvent(LockEvent::wake, false);
}

void SimulationDriver::print(std::string_view text) {
  if (quiet_) return;
  out_ << fmt::format("[t+{:.1f}s] {}\n", now(), text);
  out_.flush();
}

}  // namespace quorvale
