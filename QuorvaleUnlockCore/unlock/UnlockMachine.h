#pragma once
// The engine's decision core: a plain value that takes one event and a snapshot of the
// world and returns the ordered effects to carry out. It never touches the system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Uuid.h"
#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"
#include "QuorvaleUnlockCore/session/LockEvent.h"
#include "QuorvaleUnlockCore/unlock/UnlockTriggerPolicy.h"

namespace quorvale {

struct MatchedFace {
  Uuid id;
  std::string name;
  float similarity = 0;
  friend bool operator==(const MatchedFace&, const MatchedFace&) = default;
};

struct ScanObservation {
  struct Face {
    std::optional<MatchedFace> match;
    LivenessDecision liveness;
    friend bool operator==(const Face&, const Face&) = default;
  };
  struct NoFace {
    friend bool operator==(const NoFace&, const NoFace&) = default;
  };
  std::variant<Face, NoFace> value = NoFace{};
  // When the camera took the frame; none: as it is handed over. Its analysis may end after the look's deadline.
  std::optional<TimePoint> capturedAt;

  static ScanObservation face(std::optional<MatchedFace> match, LivenessDecision liveness) {
    return {Face{std::move(match), liveness}, std::nullopt};
  }
  static ScanObservation noFace() { return {NoFace{}, std::nullopt}; }
  ScanObservation takenAt(TimePoint at) const {
    ScanObservation taken = *this;
    taken.capturedAt = at;
    return taken;
  }
  friend bool operator==(const ScanObservation&, const ScanObservation&) = default;
};

struct UnlockFailure {
  enum class Kind { cameraUnavailable, typingFailed, notRecognised, notLive, passwordRejected, needsAccessibility };
  Kind kind = Kind::notRecognised;
  std::string text;  // the scanner's reason or the typer's message; empty for the other kinds

  static UnlockFailure cameraUnavailable(std::string reason) { return {Kind::cameraUnavailable, std::move(reason)}; }
  static UnlockFailure typingFailed(std::string message) { return {Kind::typingFailed, std::move(message)}; }
  static UnlockFailure notRecognised() { return {Kind::notRecognised, {}}; }
  static UnlockFailure notLive() { return {Kind::notLive, {}}; }
  static UnlockFailure passwordRejected() { return {Kind::passwordRejected, {}}; }
  static UnlockFailure needsAccessibility() { return {Kind::needsAccessibility, {}}; }

  // The overlay's failure text, also the log line written when the failure is entered.
  std::string_view title() const;
  friend bool operator==(const UnlockFailure&, const UnlockFailure&) = default;
};

struct OverlayPhase {
  enum class Kind { failure, hidden, closed, scanning, prompt, success, leaving };
  Kind kind = Kind::hidden;
  std::optional<UnlockFailure> failure;  // set for failure
  std::optional<LivenessPrompt> prompt;  // set for prompt

  static OverlayPhase makeFailure(UnlockFailure f) { return {Kind::failure, std::move(f), std::nullopt}; }
  static OverlayPhase hidden() { return {Kind::hidden, std::nullopt, std::nullopt}; }
  static OverlayPhase closed() { return {Kind::closed, std::nullopt, std::nullopt}; }
  static OverlayPhase scanning() { return {Kind::scanning, std::nullopt, std::nullopt}; }
  static OverlayPhase makePrompt(LivenessPrompt p) { return {Kind::prompt, std::nullopt, p}; }
  static OverlayPhase success() { return {Kind::success, std::nullopt, std::nullopt}; }
  static OverlayPhase leaving() { return {Kind::leaving, std::nullopt, std::nullopt}; }
  friend bool operator==(const OverlayPhase&, const OverlayPhase&) = default;
};

// How the last step went: the password typed, typing stopped as the lock ended, a failure, or the
// lock lifted by the locker itself when the session asked it to (nothing typed).
struct TypingOutcome {
  enum class Kind { failed, typed, stopped, unlocked };
  Kind kind = Kind::typed;
  // failed: the sentence to show; typed: why it came to typing, logged first (empty: nothing to say).
  std::string message;

  static TypingOutcome failed(std::string message) { return {Kind::failed, std::move(message)}; }
  static TypingOutcome typed(std::string why = {}) { return {Kind::typed, std::move(why)}; }
  static TypingOutcome stopped() { return {Kind::stopped, {}}; }
  static TypingOutcome unlocked() { return {Kind::unlocked, {}}; }
  friend bool operator==(const TypingOutcome&, const TypingOutcome&) = default;
};

struct UnlockSnapshot {
  TimePoint now = 0;
  bool isLocked = false;
  bool isSleeping = false;
  bool isEnabled = false;
  UnlockTriggerSet triggers;
  bool showsUI = true;
  Duration scanDuration = 5.0;
  bool vaultUnlocked = false;
  bool passwordSaved = false;
  bool hasFace = false;
  bool accessibilityTrusted = false;
  bool spaceKeyAccess = false;
  // Whether the lock screen still holds the keyboard; none when it cannot be told or was not asked
  // (asked only while a typed password is checked, see UnlockMachine::wantsLockerCheck).
  std::optional<bool> lockerShowing;
};

struct PasswordHealth {
  static constexpr std::int64_t rejectionLimit = 2;

  std::int64_t failures = 0;
  bool suspended = false;
  bool needsNotice = false;

  void recordRejection();
  void clearFailures() { failures = 0; }
  friend bool operator==(const PasswordHealth&, const PasswordHealth&) = default;
};

class UnlockMachine {
 public:
  enum class LookReason { wake, activity, space, hover };
  static std::string_view rawValue(LookReason reason);

  struct Scan {
    int id = 0;
    TimePoint startedAt = 0;
    TimePoint deadline = 0;
    LookReason reason = LookReason::activity;
    bool sawFace = false;
    std::optional<TimePoint> wrongFaceSince;
    std::optional<MatchedFace> match;
    bool sawMatch = false;
    bool livenessConfirmed = false;
    std::optional<LivenessPrompt> prompt;
    // Someone pressed a key while it looked: the locker may have taken it (or, being busy with it,
    // dropped ours), so a refusal of the password after this look proves nothing about it.
    bool keysPressed = false;
    // The deadline has passed, but a frame taken before it may still be in analysis.
    bool overtime = false;
    friend bool operator==(const Scan&, const Scan&) = default;
  };

  struct Phase {
    enum class Kind { scanning, verifying, failed, idle, armed, typing };
    Kind kind = Kind::idle;
    std::optional<Scan> scan;              // scanning
    TimePoint since = 0;                   // verifying
    std::optional<UnlockFailure> failure;  // failed
    TimePoint until = 0;                   // failed

    static Phase idle() { return {}; }
    static Phase armed() { return {Kind::armed, std::nullopt, 0, std::nullopt, 0}; }
    static Phase typing() { return {Kind::typing, std::nullopt, 0, std::nullopt, 0}; }
    static Phase scanning(Scan s) { return {Kind::scanning, std::move(s), 0, std::nullopt, 0}; }
    static Phase verifying(TimePoint since) { return {Kind::verifying, std::nullopt, since, std::nullopt, 0}; }
    static Phase failed(UnlockFailure f, TimePoint until) {
      return {Kind::failed, std::nullopt, 0, std::move(f), until};
    }
    friend bool operator==(const Phase&, const Phase&) = default;
  };

  struct Event {
    struct Lock {
      LockEvent event;
      friend bool operator==(const Lock&, const Lock&) = default;
    };
    struct Activity {
      InputActivity activity;
      friend bool operator==(const Activity&, const Activity&) = default;
    };
    struct CameraFailed {
      std::string reason;
      friend bool operator==(const CameraFailed&, const CameraFailed&) = default;
    };
    struct Frame {
      int scanID = 0;
      ScanObservation observation;
      friend bool operator==(const Frame&, const Frame&) = default;
    };
    struct Typed {
      TypingOutcome outcome;
      friend bool operator==(const Typed&, const Typed&) = default;
    };
    struct SpaceKey {
      friend bool operator==(const SpaceKey&, const SpaceKey&) = default;
    };
    // A key other than Space pressed by someone at the keyboard.
    struct OtherKey {
      friend bool operator==(const OtherKey&, const OtherKey&) = default;
    };
    struct Activate {
      friend bool operator==(const Activate&, const Activate&) = default;
    };
    struct SettingsChanged {
      friend bool operator==(const SettingsChanged&, const SettingsChanged&) = default;
    };
    struct Tick {
      friend bool operator==(const Tick&, const Tick&) = default;
    };

    std::variant<Lock, Activity, CameraFailed, Frame, Typed, SpaceKey, OtherKey, Activate, SettingsChanged, Tick> value;

    static Event lock(LockEvent e) { return {Lock{e}}; }
    static Event activity(InputActivity a) { return {Activity{a}}; }
    static Event cameraFailed(std::string reason) { return {CameraFailed{std::move(reason)}}; }
    static Event frame(int scanID, ScanObservation o) { return {Frame{scanID, std::move(o)}}; }
    static Event typed(TypingOutcome o) { return {Typed{std::move(o)}}; }
    static Event spaceKey() { return {SpaceKey{}}; }
    static Event otherKey() { return {OtherKey{}}; }
    static Event activate() { return {Activate{}}; }
    static Event settingsChanged() { return {SettingsChanged{}}; }
    static Event tick() { return {Tick{}}; }
    friend bool operator==(const Event&, const Event&) = default;
  };

  struct Effect {
    struct Overlay {
      OverlayPhase phase;
      friend bool operator==(const Overlay&, const Overlay&) = default;
    };
    struct StartCamera {
      int scanID = 0;
      friend bool operator==(const StartCamera&, const StartCamera&) = default;
    };
    // The key monitor: Space, and the other keys pressed during a look.
    struct ListenForSpace {
      bool on = false;
      friend bool operator==(const ListenForSpace&, const ListenForSpace&) = default;
    };
    struct WatchActivity {
      bool on = false;
      friend bool operator==(const WatchActivity&, const WatchActivity&) = default;
    };
    struct Health {
      PasswordHealth health;
      friend bool operator==(const Health&, const Health&) = default;
    };
    struct Log {
      std::string text;
      friend bool operator==(const Log&, const Log&) = default;
    };
    struct StopCamera {
      friend bool operator==(const StopCamera&, const StopCamera&) = default;
    };
    struct TypePassword {
      friend bool operator==(const TypePassword&, const TypePassword&) = default;
    };
    struct AskToUpdatePassword {
      friend bool operator==(const AskToUpdatePassword&, const AskToUpdatePassword&) = default;
    };

    std::variant<Overlay, StartCamera, ListenForSpace, WatchActivity, Health, Log, StopCamera, TypePassword,
                 AskToUpdatePassword>
        value;

    static Effect overlay(OverlayPhase p) { return {Overlay{std::move(p)}}; }
    static Effect startCamera(int scanID) { return {StartCamera{scanID}}; }
    static Effect listenForSpace(bool on) { return {ListenForSpace{on}}; }
    static Effect watchActivity(bool on) { return {WatchActivity{on}}; }
    static Effect passwordHealth(PasswordHealth h) { return {Health{h}}; }
    static Effect log(std::string text) { return {Log{std::move(text)}}; }
    static Effect stopCamera() { return {StopCamera{}}; }
    static Effect typePassword() { return {TypePassword{}}; }
    static Effect askToUpdatePassword() { return {AskToUpdatePassword{}}; }
    friend bool operator==(const Effect&, const Effect&) = default;
  };

  UnlockMachine(PasswordHealth health, UnlockTriggerSet triggers);

  std::vector<Effect> handle(const Event& event, const UnlockSnapshot& snapshot);

  std::optional<TimePoint> deadline() const;
  void resetPasswordHealth() { health_ = PasswordHealth{}; }
  bool isScanning() const { return phase_.kind == Phase::Kind::scanning; }

  const Phase& phase() const { return phase_; }
  const UnlockTriggerPolicy& policy() const { return policy_; }
  const PasswordHealth& health() const { return health_; }
  const OverlayPhase& overlay() const { return overlay_; }
  bool listeningForSpace() const { return listeningForSpace_; }
  bool watchingActivity() const { return watchingActivity_; }
  int emptyActivityLooks() const { return emptyActivityLooks_; }
  // Whether the next tick needs the snapshot's lockerShowing: a typed password is being checked.
  bool wantsLockerCheck() const;

  Duration wrongFaceGrace = 2.0;
  // How long a look waits past its deadline for the frame taken before it; a frame taken later ends it sooner.
  Duration lateFrameAllowance = 1.0;
  Duration failureHold = 5.0;
  Duration passwordCheckDelay = 4.0;
  int maxEmptyActivityLooks = 3;

 private:
  bool canArm(const UnlockSnapshot& s) const;
  bool isReady(const UnlockSnapshot& s) const;
  bool isIdleAndHidden() const;

  void show(const OverlayPhase& p, const UnlockSnapshot& s, std::vector<Effect>& out);
  void standDown(std::string_view reason, const UnlockSnapshot& s, std::vector<Effect>& out);
  void screenUnlocked(std::vector<Effect>& out);
  void startLook(LookReason reason, const UnlockSnapshot& s, std::vector<Effect>& out);
  void syncWatchers(const UnlockSnapshot& s, std::vector<Effect>& out);
  void fail(UnlockFailure failure, const UnlockSnapshot& s, std::vector<Effect>& out);
  void endLook(const UnlockSnapshot& s, std::vector<Effect>& out);
  void tryUnlock(const Scan& scan, const UnlockSnapshot& s, std::vector<Effect>& out);

  void handleLock(LockEvent event, const UnlockSnapshot& s, std::vector<Effect>& out);
  void handleActivity(const InputActivity& activity, const UnlockSnapshot& s, std::vector<Effect>& out);
  void handleSpaceKey(const UnlockSnapshot& s, std::vector<Effect>& out);
  void keyDuringLook();
  void handleActivate(const UnlockSnapshot& s, std::vector<Effect>& out);
  void handleSettingsChanged(const UnlockSnapshot& s, std::vector<Effect>& out);
  void handleFrame(int scanID, const ScanObservation& observation, const UnlockSnapshot& s, std::vector<Effect>& out);
  void handleCameraFailed(const std::string& reason, const UnlockSnapshot& s, std::vector<Effect>& out);
  void handleTyped(const TypingOutcome& outcome, const UnlockSnapshot& s, std::vector<Effect>& out);
  void handleTick(const UnlockSnapshot& s, std::vector<Effect>& out);

  Phase phase_;
  UnlockTriggerPolicy policy_;
  PasswordHealth health_;
  OverlayPhase overlay_ = OverlayPhase::hidden();
  bool listeningForSpace_ = false;
  bool watchingActivity_ = false;
  int emptyActivityLooks_ = 0;
  int scanCount_ = 0;
  std::optional<TimePoint> loggedRefusalFor_;
  // The password being typed, or checked, followed a look during which keys were pressed.
  bool typedAfterKeys_ = false;
  // The health before the last turn-down was counted, while the lock's end could still prove the
  // password right (the failure that followed it is shown).
  std::optional<PasswordHealth> beforeRejection_;
};

// A readable one-line form of an effect, for logs and the simulation.
std::string describe(const UnlockMachine::Effect& effect);

}  // namespace quorvale
