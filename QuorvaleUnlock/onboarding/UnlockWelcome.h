#pragma once
// The model behind the welcome window: where the user is in the set-up, what they have done or
// allowed, the password and look saving, and the waits after a permission or a save. Everything it
// learns goes to the engine model; only where an unfinished set-up stands is kept in a file of its
// own, so a restart resumes it. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleUnlock/onboarding/SetUpProgress.h"
#include "QuorvaleUnlock/onboarding/WelcomeServices.h"
#include "QuorvaleUnlockCore/unlock/UnlockOnboardingFlow.h"

namespace quorvale {

class UnlockWelcome {
 public:
  struct PasswordState {
    enum class Kind { failed, idle, checking, wrong, saved };
    Kind kind = Kind::idle;
    std::string message;  // failed only

    static PasswordState failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static PasswordState idle() { return {Kind::idle, {}}; }
    static PasswordState checking() { return {Kind::checking, {}}; }
    static PasswordState wrong() { return {Kind::wrong, {}}; }
    static PasswordState saved() { return {Kind::saved, {}}; }
    friend bool operator==(const PasswordState&, const PasswordState&) = default;
  };

  // What the password step's main button does.
  enum class PasswordAction { save, busy, continueOn };

  static constexpr Duration cameraPause = 0.7;
  static constexpr Duration accessibilityPause = 0.9;
  static constexpr Duration passwordPause = 0.9;
  static constexpr const char* productName = "Quorvale Unlock";

  struct Services {
    MainLoop& loop;
    WelcomeEngine& engine;
    WelcomeWindow& window;
    WelcomeSettingsGuide& guide;
    WelcomePermissions& permissions;
    WelcomeCapture& capture;
    // The account's full name as the system reports it; empty when there is none.
    std::function<std::string()> fullName;
    // Where an unfinished set-up is kept across restarts; none keeps it for this run only.
    const SetUpProgressFile* progress = nullptr;
  };

  explicit UnlockWelcome(Services services);
  ~UnlockWelcome();
  UnlockWelcome(const UnlockWelcome&) = delete;
  UnlockWelcome& operator=(const UnlockWelcome&) = delete;

  const UnlockOnboardingFlow& flow() const { return flow_; }
  const UnlockOnboardingFacts& facts() const { return facts_; }
  bool isShowing() const { return isShowing_; }
  const PasswordState& passwordState() const { return passwordState_; }
  bool savingLook() const { return savingLook_; }
  const std::optional<std::string>& lookProblem() const { return lookProblem_; }
  bool waitingForAccessibility() const { return waitingForAccessibility_; }
  // What the camera or typing step says when the system has no page or prompt to offer.
  const std::optional<std::string>& permissionAdvice() const { return permissionAdvice_; }
  WelcomeCapture& capture() { return services_.capture; }

  // The views change these two facts directly.
  void setUnderstood(bool understood);
  void setName(std::string name);
  // Throws the captured face away: the enrolment is not complete and the capture starts afresh
  // (its camera stays off until it is started again).
  void captureAgain();

  // Called after every change of a published field.
  Subscription observe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

  // A set-up closed before its end resumes where it was, its face and choices kept (after a restart
  // too, at the face capture when the face was not saved yet); everything else begins afresh.
  void begin(UnlockOnboardingMode mode);
  void next();
  void back();
  void finish();
  // The close box: ends the onboarding without saving anything.
  void closeWithoutSaving();
  // Set Up Later, Escape: the same, and the window goes.
  void close();
  // A camera came or went: the camera step reads its access again and goes on once there is one.
  void camerasChanged();
  void refreshFacts();
  void toggleTrigger(UnlockTrigger trigger);
  std::string defaultLookName() const;

  void allowCamera();
  void allowAccessibility();
  void accessibilityChanged(bool trusted);

  // Takes the typed text and wipes it in place, whatever happens next.
  void savePassword(std::string& typed);
  void applyPasswordResult(const PasswordCheckResult& result);
  void clearPasswordProblem();
  PasswordAction passwordAction() const;
  void saveLook();

  // The first word of a full name (split at spaces only), or "Me".
  static std::string lookNameFrom(const std::string& fullName);

 private:
  void changed() {
    keepProgress();
    observers_.notify();
  }
  // Writes where an unfinished set-up stands when that changed.
  void keepProgress();
  void restoreProgress();
  void cameraRequestFinished();
  void finishCameraWait();
  void finishAccessibilityWait();
  void advanceWhenAllowed();
  void after(Duration pause, std::function<void(UnlockWelcome&)> work);
  // Says again how long the wait after too many wrong passwords still lasts, each second, and
  // clears it at its end.
  void countDown();

  Services services_;
  UnlockOnboardingFlow flow_{UnlockOnboardingMode::setUp};
  UnlockOnboardingFacts facts_;
  bool isShowing_ = false;
  PasswordState passwordState_;
  bool savingLook_ = false;
  std::optional<std::string> lookProblem_;
  bool waitingForAccessibility_ = false;
  // Whether the floating guide is up for typing access; it only is where the system has a list to
  // switch it on in.
  bool guideShown_ = false;
  std::optional<std::string> permissionAdvice_;
  // Set once a password save also saved the enrolled look, so a later save of the password alone
  // does not add the same face a second time.
  bool lookSavedWithPassword_ = false;
  // Where a set-up closed before its end stood, for the next set-up to go on from.
  struct Paused {
    UnlockOnboardingFlow flow;
    UnlockOnboardingFacts facts;
    bool lookSavedWithPassword = false;
  };
  std::optional<Paused> paused_;
  // What the progress file holds now.
  std::optional<SetUpProgress> kept_;
  std::vector<Subscription> watches_;
  // When a check may be made again after too many wrong passwords; none while there is no wait.
  std::optional<TimePoint> retryAt_;
  // Counted up by every begin, so a save that ends after the onboarding began again changes nothing.
  std::uint64_t run_ = 0;
  // Counts steps back, so a pause's move on is dropped once the user went back meanwhile.
  std::uint64_t backs_ = 0;
  ObserverList<> observers_;
  // Delayed work and completions do nothing once the model is gone.
  LifetimeGuard guard_;
};

}  // namespace quorvale
