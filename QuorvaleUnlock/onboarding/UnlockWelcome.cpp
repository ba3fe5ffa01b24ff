#include "QuorvaleUnlock/onboarding/UnlockWelcome.h"

#include <cmath>
#include <span>
#include <utility>

#include "QuorvaleUnlockCore/storage/Vault.h"

namespace quorvale {

namespace {
void wipeText(std::string& text) {
  wipeBytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  text.clear();
}
}  // namespace

UnlockWelcome::UnlockWelcome(Services services) : services_(std::move(services)) {
  watches_.push_back(
      services_.permissions.typingChanges(guard_.guarded([this](bool trusted) { accessibilityChanged(trusted); })));
  watches_.push_back(services_.permissions.cameraChanges(guard_.guarded([this] { camerasChanged(); })));
  services_.capture.setOnComplete(guard_.guarded([this] {
    facts_.enrolmentComplete = true;
    changed();
  }));
  restoreProgress();
}

void UnlockWelcome::restoreProgress() {
  if (!services_.progress) return;
  auto saved = services_.progress->load();
  if (!saved) return;
  if (services_.engine.settings().hasFinishedWelcome) {
    // Finished meanwhile (by another copy, or before the file could go).
    services_.progress->clear();
    return;
  }
  kept_ = saved;
  // A face and password said saved must still be there; a face not saved went with the last run.
  if (saved->faceAndPasswordSaved && !(services_.engine.isEnrolled() && services_.engine.hasPassword()))
    saved->faceAndPasswordSaved = false;
  Paused paused{UnlockOnboardingFlow(UnlockOnboardingMode::setUp), UnlockOnboardingFacts(),
                saved->faceAndPasswordSaved};
  paused.flow.step = saved->step;
  if (!saved->faceAndPasswordSaved && paused.flow.step > UnlockOnboardingStep::enrol)
    paused.flow.step = UnlockOnboardingStep::enrol;
  paused.facts.understood = saved->understood;
  paused.facts.name = saved->name;
  paused.facts.triggers = saved->triggers;
  paused.facts.enrolmentComplete = saved->faceAndPasswordSaved;
  paused.facts.passwordSaved = saved->faceAndPasswordSaved;
  paused_ = std::move(paused);
}

void UnlockWelcome::keepProgress() {
  if (!services_.progress) return;
  const auto progressOf = [](const UnlockOnboardingFlow& flow, const UnlockOnboardingFacts& facts, bool saved) {
    SetUpProgress progress;
    progress.step = flow.step;
    progress.understood = facts.understood;
    progress.name = facts.name;
    progress.triggers = facts.triggers;
    progress.faceAndPasswordSaved = saved;
    return progress;
  };
  std::optional<SetUpProgress> now;
  if (isShowing_ && flow_.mode == UnlockOnboardingMode::setUp && !flow_.isFinished) {
    now = progressOf(flow_, facts_, lookSavedWithPassword_);
  } else if (paused_) {
    now = progressOf(paused_->flow, paused_->facts, paused_->lookSavedWithPassword);
  }
  if (!now || now == kept_) return;
  services_.progress->save(*now);
  kept_ = std::move(now);
}

UnlockWelcome::~UnlockWelcome() = default;

void UnlockWelcome::after(Duration pause, std::function<void(UnlockWelcome&)> work) {
  services_.loop.schedule(services_.loop.now() + pause, 0,
                          guard_.guarded([this, work = std::move(work)] { work(*this); }));
}

void UnlockWelcome::setUnderstood(bool understood) {
  facts_.understood = understood;
  changed();
}

void UnlockWelcome::setName(std::string name) {
  facts_.name = std::move(name);
  changed();
}

void UnlockWelcome::captureAgain() {
  facts_.enrolmentComplete = false;
  services_.capture.reset();
  if (lookSavedWithPassword_) {
    // The saved look is not the one now being captured: the password step asks again so the new
    // look goes with it.
    lookSavedWithPassword_ = false;
    facts_.passwordSaved = false;
    passwordState_ = PasswordState::idle();
  }
  changed();
}

void UnlockWelcome::begin(UnlockOnboardingMode mode) {
  // A set-up still up (the settings' Welcome row, opened from its own window) goes on where it is:
  // starting it over would throw away the choices made and the answer it waits for.
  if (mode == UnlockOnboardingMode::setUp && isShowing_ && flow_.mode == UnlockOnboardingMode::setUp &&
      !flow_.isFinished) {
    refreshFacts();
    return;
  }
  ++run_;
  if (mode == UnlockOnboardingMode::setUp && paused_) {
    // The captured face stays with the capture, which a close only stopped.
    flow_ = paused_->flow;
    flow_.forward = true;
    facts_ = paused_->facts;
    lookSavedWithPassword_ = paused_->lookSavedWithPassword;
    paused_.reset();
  } else {
    if (paused_ && paused_->facts.enrolmentComplete && !paused_->lookSavedWithPassword) {
      // The face the paused set-up captured goes with this reset: it resumes at the enrolment.
      paused_->facts.enrolmentComplete = false;
      paused_->flow.step = UnlockOnboardingStep::enrol;
    }
    services_.capture.reset();
    flow_ = UnlockOnboardingFlow(mode);
    facts_ = UnlockOnboardingFacts();
    facts_.triggers = services_.engine.settings().triggers;
    facts_.name = mode == UnlockOnboardingMode::addLook ? std::string() : defaultLookName();
    lookSavedWithPassword_ = false;
  }
  passwordState_ = facts_.passwordSaved ? PasswordState::saved() : PasswordState::idle();
  retryAt_.reset();
  lookProblem_.reset();
  savingLook_ = false;
  waitingForAccessibility_ = false;
  guideShown_ = false;
  permissionAdvice_.reset();
  refreshFacts();
  isShowing_ = true;
  changed();
}

void UnlockWelcome::refreshFacts() {
  facts_.cameraAllowed = services_.permissions.cameraPermission() == CameraPermission::granted;
  changed();
  facts_.lockerLiftsLock = services_.permissions.sessionLiftsLock();
  facts_.accessibilityAllowed = services_.permissions.typingAllowed();
  changed();
}

void UnlockWelcome::next() {
  if (flow_.step == UnlockOnboardingStep::name && flow_.mode == UnlockOnboardingMode::addLook) {
    saveLook();
    return;
  }
  const UnlockOnboardingStep leaving = flow_.step;
  UnlockOnboardingFlow moved = flow_;
  if (!moved.next(facts_)) return;
  if (leaving == UnlockOnboardingStep::enrol) services_.capture.stop();
  flow_ = moved;
  changed();
  if (flow_.isFinished) finish();
}

void UnlockWelcome::back() {
  ++backs_;
  if (flow_.step == UnlockOnboardingStep::enrol) services_.capture.stop();
  flow_.back();
  changed();
}

void UnlockWelcome::finish() {
  services_.capture.stop();
  if (flow_.mode == UnlockOnboardingMode::setUp) {
    paused_.reset();
    if (services_.progress) services_.progress->clear();
    kept_.reset();
    WelcomeEngine& engine = services_.engine;
    UnlockSettings settings = engine.settings();
    settings.triggers = facts_.triggers;
    engine.changeSettings(settings);
    settings = engine.settings();
    settings.hasFinishedWelcome = true;
    engine.changeSettings(settings);
    engine.refresh();
    settings = engine.settings();
    settings.isEnabled = engine.isEnrolled() && engine.hasPassword();
    engine.changeSettings(settings);
    engine.setUpLoginItemOnce();
  }
  services_.capture.stop();
  services_.guide.dismiss();
  isShowing_ = false;
  changed();
  services_.window.close();
}

void UnlockWelcome::closeWithoutSaving() {
  if (isShowing_ && flow_.mode == UnlockOnboardingMode::setUp && !flow_.isFinished) {
    paused_ = Paused{flow_, facts_, lookSavedWithPassword_};
  }
  services_.capture.stop();
  services_.guide.dismiss();
  isShowing_ = false;
  changed();
}

void UnlockWelcome::close() {
  closeWithoutSaving();
  services_.window.close();
}

void UnlockWelcome::camerasChanged() {
  if (!isShowing_) return;
  const bool wasAllowed = facts_.cameraAllowed;
  refreshFacts();
  if (wasAllowed || !facts_.cameraAllowed || flow_.step != UnlockOnboardingStep::camera) return;
  permissionAdvice_.reset();
  changed();
  after(cameraPause, [](UnlockWelcome& welcome) { welcome.finishCameraWait(); });
}

void UnlockWelcome::toggleTrigger(UnlockTrigger trigger) {
  if (!facts_.triggers.erase(trigger)) facts_.triggers.insert(trigger);
  changed();
}

std::string UnlockWelcome::lookNameFrom(const std::string& fullName) {
  const auto start = fullName.find_first_not_of(' ');
  if (start == std::string::npos) return "Me";
  const auto end = fullName.find(' ', start);
  return fullName.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string UnlockWelcome::defaultLookName() const {
  return lookNameFrom(services_.fullName ? services_.fullName() : std::string());
}

// Permissions.

void UnlockWelcome::allowCamera() {
  switch (services_.permissions.cameraPermission()) {
    case CameraPermission::denied:
    case CameraPermission::restricted:
    case CameraPermission::noCamera:
      permissionAdvice_ = services_.permissions.openCameraSettings();
      changed();
      return;
    case CameraPermission::granted:
      cameraRequestFinished();
      return;
    case CameraPermission::notDetermined: {
      services_.permissions.requestCameraAccess(guard_.guarded([this](bool granted) {
        UnlockWelcome& welcome = *this;
        // A request that was not granted says why where the system can tell (no camera at all).
        if (!granted && welcome.flow_.step == UnlockOnboardingStep::camera) {
          welcome.permissionAdvice_ = welcome.services_.permissions.openCameraSettings();
        }
        welcome.cameraRequestFinished();
      }));
      return;
    }
  }
}

void UnlockWelcome::cameraRequestFinished() {
  services_.engine.refresh();
  refreshFacts();
  if (facts_.cameraAllowed) {
    permissionAdvice_.reset();
    changed();
  }
  if (facts_.cameraAllowed && flow_.step == UnlockOnboardingStep::camera) {
    after(cameraPause, [](UnlockWelcome& welcome) { welcome.finishCameraWait(); });
  }
}

void UnlockWelcome::finishCameraWait() {
  if (flow_.step == UnlockOnboardingStep::camera) advanceWhenAllowed();
}

void UnlockWelcome::allowAccessibility() {
  waitingForAccessibility_ = true;
  changed();
  WelcomePermissions& permissions = services_.permissions;
  permissions.startWatchingTyping();
  permissions.requestTypingAccess();
  permissionAdvice_ = permissions.openTypingSettings();
  changed();
  // Advice means there is no settings list to switch it on in, so nothing for a guide to point at.
  if (permissionAdvice_) return;
  guideShown_ = true;
  services_.guide.show({productName, std::string("Turn on ") + productName,
                        "Switch it on in the list above. Not there? Drag this icon in.",
                        std::string(productName) + " is on", WelcomeSettingsGuide::returnText});
}

void UnlockWelcome::accessibilityChanged(bool trusted) {
  // The change is the typing access's; a lock screen that needs none keeps the step done.
  facts_.lockerLiftsLock = services_.permissions.sessionLiftsLock();
  trusted = trusted || facts_.lockerLiftsLock;
  facts_.accessibilityAllowed = trusted;
  changed();
  services_.engine.refresh();
  if (!trusted || !isShowing_ || flow_.step != UnlockOnboardingStep::accessibility) return;
  if (waitingForAccessibility_ && guideShown_) services_.guide.markGranted();
  after(accessibilityPause, [](UnlockWelcome& welcome) { welcome.finishAccessibilityWait(); });
}

void UnlockWelcome::finishAccessibilityWait() {
  if (flow_.step != UnlockOnboardingStep::accessibility) return;
  services_.guide.dismiss();
  guideShown_ = false;
  if (waitingForAccessibility_) services_.window.show();
  waitingForAccessibility_ = false;
  permissionAdvice_.reset();
  changed();
  advanceWhenAllowed();
}

void UnlockWelcome::advanceWhenAllowed() {
  const bool allowed = (flow_.step == UnlockOnboardingStep::camera && facts_.cameraAllowed) ||
                       (flow_.step == UnlockOnboardingStep::accessibility && facts_.accessibilityAllowed);
  if (!allowed) return;
  UnlockOnboardingFlow moved = flow_;
  if (moved.next(facts_)) {
    flow_ = moved;
    changed();
  }
}

// Password and look.

void UnlockWelcome::savePassword(std::string& typed) {
  if (passwordState_.kind == PasswordState::Kind::checking) {
    wipeText(typed);
    return;
  }
  auto holder = std::make_shared<SecretBytes>(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()));
  wipeText(typed);
  if (holder->empty()) return;

  passwordState_ = PasswordState::checking();
  changed();

  std::optional<std::vector<FaceSample>> samples;
  std::optional<std::string> name;
  const EnrollmentSession& session = services_.capture.session();
  if (flow_.mode == UnlockOnboardingMode::setUp && session.isComplete() && !lookSavedWithPassword_) {
    samples = session.samples();
    name = facts_.name;
  }
  const bool withLook = samples.has_value();
  services_.engine.saveFaceAndPassword(
      name, samples, holder, guard_.guarded([this, withLook, run = run_](PasswordCheckResult result) {
        if (run_ != run) return;
        UnlockWelcome& welcome = *this;
        welcome.applyPasswordResult(result);
        if (result.kind != PasswordCheckResult::Kind::correct) return;
        if (withLook) welcome.lookSavedWithPassword_ = true;
        welcome.after(passwordPause, [run, backs = welcome.backs_](UnlockWelcome& later) {
          if (later.run_ == run && later.backs_ == backs && later.flow_.step == UnlockOnboardingStep::password)
            later.next();
        });
      }));
  // The engine takes the bytes before it returns; whatever it left is wiped here.
  *holder = SecretBytes();
}

void UnlockWelcome::applyPasswordResult(const PasswordCheckResult& result) {
  switch (result.kind) {
    case PasswordCheckResult::Kind::correct:
      passwordState_ = PasswordState::saved();
      facts_.passwordSaved = true;
      break;
    case PasswordCheckResult::Kind::incorrect:
      passwordState_ = PasswordState::wrong();
      break;
    case PasswordCheckResult::Kind::unavailable:
      passwordState_ = PasswordState::failed(result.message);
      if (result.retryAfter > 0) {
        const bool counting = retryAt_.has_value();
        retryAt_ = services_.loop.now() + result.retryAfter;
        changed();
        if (!counting) countDown();
        return;
      }
      break;
  }
  retryAt_.reset();
  changed();
}

void UnlockWelcome::countDown() {
  if (!retryAt_ || passwordState_.kind != PasswordState::Kind::failed) {
    retryAt_.reset();
    return;
  }
  const Duration left = *retryAt_ - services_.loop.now();
  if (left <= 0) {
    retryAt_.reset();
    passwordState_ = PasswordState::idle();
    changed();
    return;
  }
  passwordState_ = PasswordState::failed(OwnerCheckError::tooManyAttempts(left).message());
  changed();
  // The text changes when the whole seconds left do.
  after(left - std::ceil(left) + 1, [](UnlockWelcome& welcome) { welcome.countDown(); });
}

void UnlockWelcome::clearPasswordProblem() {
  // The wait after too many wrong passwords goes on counting down while the user types.
  if (retryAt_) return;
  if (passwordState_.kind == PasswordState::Kind::wrong || passwordState_.kind == PasswordState::Kind::failed) {
    passwordState_ = PasswordState::idle();
    changed();
  }
}

UnlockWelcome::PasswordAction UnlockWelcome::passwordAction() const {
  if (passwordState_.kind == PasswordState::Kind::checking) return PasswordAction::busy;
  if (facts_.passwordSaved) return PasswordAction::continueOn;
  return PasswordAction::save;
}

void UnlockWelcome::saveLook() {
  if (!facts_.hasName()) return;
  const EnrollmentSession& session = services_.capture.session();
  if (!session.isComplete()) return;
  if (savingLook_) return;
  savingLook_ = true;
  lookProblem_.reset();
  changed();
  services_.engine.saveFace(facts_.name, session.samples(),
                            guard_.guarded([this, run = run_](std::expected<void, LookSaveFailure> outcome) {
                              if (run_ != run) return;
                              UnlockWelcome& welcome = *this;
                              welcome.savingLook_ = false;
                              if (!outcome) {
                                if (!outcome.error().ownerCancelled) welcome.lookProblem_ = outcome.error().message;
                                welcome.changed();
                                return;
                              }
                              const bool moved = welcome.flow_.next(welcome.facts_);
                              welcome.changed();
                              if (moved && welcome.flow_.isFinished) welcome.finish();
                            }));
}

}  // namespace quorvale
