#include "QuorvaleUnlock/app/UnlockModel.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cmath>

#include "QuorvaleUnlockCore/faces/FaceMatcher.h"
#include "QuorvaleUnlockCore/storage/UnlockDataEraser.h"
#include "QuorvaleUnlockCore/unlock/StoredPasswordTyper.h"

namespace quorvale {

namespace {

bool ownerCheckCancelled(const VaultUnlockError& error) {
  const auto* owner = std::get_if<OwnerCheckError>(&error.error);
  return owner && owner->kind == OwnerCheckError::Kind::cancelled;
}

// The sentence for a failed opening: the system's own words ("Authentication failure") say less
// than what happened to the user.
std::string openingProblem(const VaultUnlockError& error) {
  const auto* owner = std::get_if<OwnerCheckError>(&error.error);
  if (owner && owner->kind == OwnerCheckError::Kind::failed) return UnlockModelTexts::ownerCheckTurnedDown;
  return error.message();
}

// Zeroes the bytes and frees them, whatever path the operation takes.
struct WipedBytes {
  std::vector<std::uint8_t> bytes;
  ~WipedBytes() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

}  // namespace

std::shared_ptr<UnlockModel> UnlockModel::make(std::shared_ptr<UnlockPlatform> platform, std::shared_ptr<MainLoop> loop,
                                               std::shared_ptr<DefaultsStore> defaults, std::filesystem::path folder) {
  return std::make_shared<UnlockModel>(std::move(platform), std::move(loop), std::move(defaults), std::move(folder));
}

UnlockModel::UnlockModel(std::shared_ptr<UnlockPlatform> platform, std::shared_ptr<MainLoop> loop,
                         std::shared_ptr<DefaultsStore> defaults, std::filesystem::path folder)
    : platform_(std::move(platform)),
      loop_(std::move(loop)),
      defaults_(std::move(defaults)),
      folder_(std::move(folder)) {
  lockMonitor_ = platform_->makeLockMonitor();
  const auto facesFile = folder_ / "Faces.sealed";
  const auto passwordFile = folder_ / "Password.sealed";
  auto keyStore = platform_->makeKeyStore(std::string(fallbackBundleIdentifier) + ".vault", keyAccount);
  auto ownerCheck = platform_->makeOwnerCheck();
  auto sharedLoop = loop_;
  vault_ = std::make_unique<Vault>(
      std::move(keyStore), std::move(ownerCheck),
      [facesFile, passwordFile] {
        std::error_code ec;
        return std::filesystem::exists(facesFile, ec) || std::filesystem::exists(passwordFile, ec);
      },
      [sharedLoop] { return sharedLoop->now(); });
  faces_ = std::make_unique<FaceStore>(facesFile, *vault_, [sharedLoop] { return sharedLoop->now(); });
  password_ = std::make_shared<CredentialStore>(passwordFile, *vault_, platform_->makeKeystrokeInjector());
  UnlockSettings::migrateTriggers(*defaults_);
  UnlockSettings::migrateLivenessMode(*defaults_);
  settings_ = UnlockSettings::load(*defaults_);
  // The vault may change on its attempt thread: it tells the model on the main loop.
  vaultWatch_ = vault_->observeChanges(*loop_, guard_.guarded([this](Vault&) { vaultDidChange(); }));
  // Told on any thread; each report keeps the loop it posts to.
  auto storeTrust = guard_.posted(*loop_, [this](bool trusted) { accessibilityDidChange(trusted); });
  accessWatch_ =
      platform_->observeAccessibility([loop = loop_, store = std::move(storeTrust)](bool trusted) { store(trusted); });
}

UnlockModel::~UnlockModel() {
  for (auto& token : pending_) token->cancel();
}

// MARK: - Start-up and system events

void UnlockModel::vaultDidChange() {
  refresh();
  tellCoordinator();
}

void UnlockModel::accessibilityDidChange(bool trusted) {
  accessibilityTrusted_ = trusted;
  publish();
  tellCoordinator();
}

void UnlockModel::tellCoordinator() {
  if (coordinator_) coordinator_->settingsChanged();
}

void UnlockModel::refresh() {
  isEnrolled_ = faces_->hasSavedFaces();
  hasPassword_ = password_->hasSavedPassword();
  vaultUnlocked_ = vault_->isUnlocked();
  cameraPermission_ = platform_->cameraPermission();
  accessibilityTrusted_ = platform_->accessibilityGranted();
  if (faces_->isLoaded()) identities_ = faces_->identities();
  if (settings_.isEnabled && (!isEnrolled_ || !hasPassword_)) {
    const UnlockSettings before = settings_;
    settings_.isEnabled = false;
    settingsDidChange(before);
  }
  publish();
}

void UnlockModel::refreshCachedAccess() {
  cachedCameraIDs_ = platform_->cameraIDs();
  cachedSpaceAccess_ = platform_->hasInputMonitoringAccess() || platform_->accessibilityGranted();
}

void UnlockModel::startServices() {
  if (coordinator_) return;
  scanner_ = platform_->makeScanner();
  auto presenter = platform_->makePresenter();
  auto spaceKeys = platform_->makeSpaceKeyMonitor();
  auto activity = platform_->makeActivityMonitor();
  auto clock = platform_->makeClock();
  typer_ = platform_->makeLastStep(std::make_shared<StoredPasswordTyper>(password_, *loop_), clock);
  const PasswordHealth health = settings_.passwordHealth;
  // The coordinator lives no longer than the model.
  coordinator_ =
      UnlockCoordinator::make(platform_->makeLockState(), scanner_, typer_, std::move(presenter), std::move(spaceKeys),
                              std::move(activity), std::move(clock), health, [this] { return readiness(); });
  coordinator_->onHealthChange = guard_.guarded([this](const PasswordHealth& next) { healthDidChange(next); });
  coordinator_->onAskToUpdatePassword = guard_.guarded([this] { askToUpdatePassword(); });
  cachedSpaceAccess_ = platform_->hasInputMonitoringAccess() || platform_->accessibilityGranted();
  auto handle = guard_.guarded([this](LockEvent event) { handleLockEvent(event); });
  lockMonitor_->onEvent = [scanner = scanner_, handle = std::move(handle)](LockEvent event) mutable { handle(event); };
  lockMonitor_->start();
  autoLocker_ = std::make_unique<VaultAutoLocker>(*vault_, *loop_, [this] { return autoLockLimit(); });
  autoLocker_->start(autoLockCheckInterval);
}

void UnlockModel::healthDidChange(const PasswordHealth& health) {
  UnlockSettings next = settings_;
  next.passwordHealth = health;
  setSettings(next);
}

void UnlockModel::askToUpdatePassword() {
  pending_.push_back(loop_->schedule(loop_->now() + updatePasswordDelay, 0.05, guard_.guarded([this] {
    platform_->windows().beginWelcome(UnlockOnboardingMode::updatePassword);
    platform_->windows().showWelcome();
  })));
}

void UnlockModel::handleLockEvent(LockEvent event) {
  refreshCachedAccess();
  lockEvents_.notify(event);
  if (event == LockEvent::screenLocked) {
    const UnlockReadiness ready = readiness();
    if (ready.isEnabled && ready.vaultUnlocked && isEnrolled_ && hasPassword_ && scanner_) scanner_->preload();
  }
  pending_.push_back(
      loop_->schedule(loop_->now() + lockEventDelay, 0.05, guard_.guarded([this, event] { forwardLockEvent(event); })));
  // Tokens of timers that already ran are of no further use.
  if (pending_.size() > 16) pending_.erase(pending_.begin(), pending_.end() - 8);
}

void UnlockModel::forwardLockEvent(LockEvent event) {
  if (coordinator_) coordinator_->lockEvent(event, lockMonitor_->isSleeping());
  if ((event == LockEvent::screenUnlocked || event == LockEvent::wake) && autoLocker_) {
    autoLocker_->check(loop_->now());
  }
  if (event == LockEvent::screenUnlocked) openVaultIfReady();
}

void UnlockModel::openVaultIfReady() {
  if (!settings_.isEnabled || !isEnrolled_ || !hasPassword_ || vault_->isUnlocked() ||
      settings_.passwordHealth.suspended) {
    return;
  }
  openVault();
}

// MARK: - Readiness and settings

UnlockReadiness UnlockModel::readiness() const {
  UnlockReadiness r;
  r.isEnabled = settings_.isEnabled;
  r.triggers = settings_.triggers;
  r.showsUI = settings_.showsAnimation;
  r.scanDuration = static_cast<Duration>(settings_.scanSeconds);
  r.vaultUnlocked = vault_->isUnlocked();
  r.passwordSaved = hasPassword_;
  r.accessibilityTrusted = accessibilityTrusted_;
  r.spaceKeyAccess = cachedSpaceAccess_;
  r.scan.cameraID = CameraChoice::pick(platform_->onBuiltInDisplay(), settings_.builtInDisplayCameraID,
                                       settings_.externalDisplayCameraID, cachedCameraIDs_);
  if (faces_->isLoaded()) r.scan.identities = faces_->enabledIdentities();
  r.scan.strictness = settings_.strictness;
  r.scan.livenessMode = settings_.livenessMode;
  r.faceModel = platform_->embedderIdentifier();
  return r;
}

UnlockStatus UnlockModel::status() const {
  UnlockStatusFacts facts;
  facts.faceSaved = isEnrolled_;
  facts.facesNeedCapture = isEnrolled_ && onlyFacesOfAnotherModel();
  facts.passwordSaved = hasPassword_;
  facts.passwordNeedsUpdate = settings_.passwordHealth.suspended;
  facts.isEnabled = settings_.isEnabled;
  facts.camera = cameraPermission_;
  facts.accessibilityAllowed = accessibilityTrusted_;
  facts.touchIDDone = vaultUnlocked_;
  return UnlockStatus(facts);
}

void UnlockModel::setSettings(UnlockSettings settings) {
  const UnlockSettings old = settings_;
  settings_ = std::move(settings);
  settingsDidChange(old);
}

void UnlockModel::settingsDidChange(const UnlockSettings& old) {
  if (settings_.isEnabled && (!isEnrolled_ || !hasPassword_)) {
    const UnlockSettings remembered = settings_;
    settings_.isEnabled = false;
    settingsDidChange(remembered);
  }
  if (settings_ != old) {
    settings_.save(*defaults_);
    tellCoordinator();
  }
  publish();
}

void UnlockModel::setEnabled(bool enabled) {
  UnlockSettings next = settings_;
  next.isEnabled = enabled;
  setSettings(next);
}

void UnlockModel::apply(UnlockStatusFix fix) {
  auto& windows = platform_->windows();
  switch (fix) {
    case UnlockStatusFix::setUp:
      windows.beginWelcome(UnlockOnboardingMode::setUp);
      windows.showWelcome();
      return;
    case UnlockStatusFix::captureAgain:
      windows.beginWelcome(UnlockOnboardingMode::addLook);
      windows.showWelcome();
      return;
    case UnlockStatusFix::savePassword:
    case UnlockStatusFix::updatePassword:
      windows.beginWelcome(UnlockOnboardingMode::updatePassword);
      windows.showWelcome();
      return;
    case UnlockStatusFix::allowCamera:
      platform_->requestCameraAccess();
      refresh();
      return;
    case UnlockStatusFix::openCameraSettings:
      platform_->openCameraSettings();
      return;
    case UnlockStatusFix::openAccessibilitySettings:
      platform_->openAccessibilitySettings();
      return;
    case UnlockStatusFix::touchID:
      openVault();
      return;
    case UnlockStatusFix::checkCamera:
      refresh();
      return;
  }
}

// MARK: - Actions

void UnlockModel::openVaultAndLoad(const std::string& reason, Done done, bool ownerConfirmed) {
  auto opened = guard_.posted(*loop_, [this, done = std::move(done)](const Vault::UnlockResult& result,
                                                                     std::optional<FaceStore::Reading> read) {
    if (!result) {
      if (!done) return;
      const auto* owner = std::get_if<OwnerCheckError>(&result.error().error);
      if (owner && owner->kind == OwnerCheckError::Kind::tooManyAttempts) {
        done(std::unexpected(UnlockActionError{false, result.error().message(),
                                               UnlockActionError::Wait{owner->retryAfter, owner->text}}));
      } else {
        done(std::unexpected(ownerCheckCancelled(result.error())
                                 ? UnlockActionError::cancel()
                                 : UnlockActionError::because(openingProblem(result.error()))));
      }
      return;
    }
    if (!faces_->isLoaded()) {
      if (auto loaded = read ? faces_->adopt(std::move(*read)) : faces_->load(); !loaded) {
        if (done) done(std::unexpected(UnlockActionError::because(message(loaded.error()))));
        return;
      }
    }
    identities_ = faces_->identities();
    refresh();
    tellCoordinator();
    if (done) done({});
  });
  // The faces file is read and decrypted on the vault's worker, right after the opening, not here.
  vault_->unlock(reason, ownerConfirmed,
                 [opened, file = faces_->file(), vault = vault_.get(),
                  wanted = !faces_->isLoaded()](const Vault::UnlockResult& result) {
                   std::optional<FaceStore::Reading> read;
                   if (result && wanted) read = FaceStore::read(file, *vault);
                   opened(result, std::move(read));
                 });
}

void UnlockModel::openVault(std::function<void()> done) {
  openVaultAndLoad(UnlockModelTexts::openVaultReason, [this, alive = guard_.liveness(), done = std::move(done)](
                                                          std::expected<void, UnlockActionError> result) {
    if (alive()) {
      if (result) {
        problem_.reset();
        waitEnds_.reset();
      } else if (const auto& wait = result.error().wait) {
        showWait(wait->left, wait->note);
      } else if (!result.error().cancelled) {
        problem_ = result.error().message;
        waitEnds_.reset();
      }
      publish();
    }
    if (done) done();
  });
}

std::expected<void, std::string> UnlockModel::addFace(const std::string& name, std::vector<FaceSample> samples) {
  auto stamp = platform_->embedderStamp();
  if (!stamp) return std::unexpected(stamp.error());
  auto added = faces_->add(std::nullopt, name, std::move(samples), stamp->modelIdentifier, stamp->dimension);
  if (!added) return std::unexpected(message(added.error()));
  identities_ = faces_->identities();
  refresh();
  tellCoordinator();
  return {};
}

void UnlockModel::saveFace(const std::string& name, std::vector<FaceSample> samples, Done done) {
  auto shared = std::make_shared<std::vector<FaceSample>>(std::move(samples));
  openVaultAndLoad(
      UnlockModelTexts::saveFaceReason,
      guard_.guarded([this, name, shared, done = std::move(done)](std::expected<void, UnlockActionError> opened) {
        if (!opened) {
          if (done) done(opened);
          return;
        }
        auto added = addFace(name, std::move(*shared));
        if (done) {
          done(added ? std::expected<void, UnlockActionError>{}
                     : std::unexpected(UnlockActionError::because(added.error())));
        }
      }));
}

void UnlockModel::saveFaceAndPassword(const std::string& name, std::optional<std::vector<FaceSample>> samples,
                                      std::vector<std::uint8_t>& password,
                                      std::function<void(PasswordCheckResult)> done) {
  // Only this operation holds the password from here on.
  auto taken = std::make_shared<WipedBytes>();
  taken->bytes.swap(password);
  if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
  password.clear();
  password.shrink_to_fit();
  auto finish = [taken, done](PasswordCheckResult result) {
    OPENSSL_cleanse(taken->bytes.data(), taken->bytes.size());
    taken->bytes.clear();
    if (done) done(std::move(result));
  };
  if (taken->bytes.empty()) {
    finish(PasswordCheckResult::incorrect());
    return;
  }
  auto verifier = platform_->makePasswordVerifier();
  auto checked = guard_.posted(*loop_, [this, alive = guard_.liveness(), name, samples = std::move(samples), taken,
                                        finish](const PasswordCheckResult& verdict) mutable {
    if (!alive()) {
      finish(PasswordCheckResult::unavailable("The application is closing."));
      return;
    }
    if (verdict.kind != PasswordCheckResult::Kind::correct) {
      finish(verdict);
      return;
    }
    const std::string reason =
        samples ? UnlockModelTexts::saveFaceAndPasswordReason : UnlockModelTexts::savePasswordReason;
    // The check just passed asked the system for the login password as the owner check would: it
    // serves as the owner check too, so the password is asked once.
    openVaultAndLoad(
        reason,
        [this, alive, name, samples = std::move(samples), taken,
         finish](std::expected<void, UnlockActionError> opened) mutable {
          if (!alive()) {
            finish(PasswordCheckResult::unavailable("The application is closing."));
            return;
          }
          if (!opened) {
            finish(PasswordCheckResult::unavailable(opened.error().cancelled ? UnlockModelTexts::cancelledWhileSaving
                                                                             : opened.error().message));
            return;
          }
          // The password first: its save overwrites, so a retry after any failure here adds the face
          // once, where a face added before a failed password save would be added again.
          // The store seals the buffer and zeroes it whatever happens.
          if (auto saved = password_->save(taken->bytes); !saved) {
            finish(PasswordCheckResult::unavailable(message(saved.error())));
            return;
          }
          UnlockSettings next = settings_;
          next.passwordHealth = PasswordHealth{};
          setSettings(next);
          if (coordinator_) coordinator_->passwordSaved();
          if (samples) {
            if (auto added = addFace(name, std::move(*samples)); !added) {
              refresh();
              finish(PasswordCheckResult::unavailable(added.error()));
              return;
            }
          }
          refresh();
          finish(PasswordCheckResult::correct());
        },
        true);
  });
  passwordChecks_.post([verifier, taken, checked] { checked(verifier->verify(taken->bytes)); });
}

void UnlockModel::faceEdited(const std::expected<void, StorageError>& done) {
  if (done) {
    identities_ = faces_->identities();
    problem_.reset();
  } else {
    problem_ = message(done.error());
  }
  refresh();
  tellCoordinator();
}

void UnlockModel::setFace(const Uuid& id, bool enabled) { faceEdited(faces_->setEnabled(enabled, id)); }

void UnlockModel::renameFace(const Uuid& id, const std::string& name) { faceEdited(faces_->rename(id, name)); }

void UnlockModel::removeFace(const Uuid& id) {
  faceEdited(faces_->remove(id));
  if (faces_->identities().empty() && faces_->isLoaded()) {
    (void)faces_->removeAll();
    UnlockSettings next = settings_;
    next.isEnabled = false;
    setSettings(next);
  }
  refresh();
}

void UnlockModel::deleteAllData() {
  const auto report = UnlockDataEraser::eraseAll(*faces_, *password_, *vault_, folder_);
  UnlockSettings next = settings_;
  next.clearAfterErase();
  setSettings(next);
  settings_.save(*defaults_);
  identities_.clear();
  if (report.isClean()) {
    problem_.reset();
  } else {
    std::string joined;
    for (const auto& line : report.problems) joined += (joined.empty() ? "" : " ") + line;
    problem_ = joined;
  }
  refresh();
  tellCoordinator();
}

bool UnlockModel::onlyFacesOfAnotherModel() const {
  if (!faces_->isLoaded() || identities_.empty()) return false;
  const std::string model = platform_->embedderIdentifier();
  return std::ranges::all_of(identities_, [&](const FaceIdentity& face) { return face.isFromAnotherModel(model); });
}

void UnlockModel::clearProblem() {
  if (!problem_) return;
  problem_.reset();
  waitEnds_.reset();
  waitTick_.reset();
  publish();
}

void UnlockModel::showWait(Duration left, std::string note) {
  waitEnds_ = loop_->now() + std::max(left, 0.0);
  waitNote_ = std::move(note);
  countDownWait();
}

void UnlockModel::countDownWait() {
  waitTick_.reset();
  if (!waitEnds_) return;
  const Duration left = *waitEnds_ - loop_->now();
  if (left <= 0) {
    waitEnds_.reset();
    problem_.reset();
    publish();
    return;
  }
  waitText_ = OwnerCheckError::tooManyAttempts(left, waitNote_).message();
  problem_ = waitText_;
  publish();
  // The text changes when the whole seconds left do.
  waitTick_ = loop_->schedule(loop_->now() + left - std::ceil(left) + 1, 0.05, guard_.guarded([this] {
    // Another problem took the card meanwhile: the wait no longer shows.
    if (problemIsWait()) {
      countDownWait();
    } else {
      waitEnds_.reset();
    }
  }));
}

void UnlockModel::addNotice(std::string text) {
  notices_.push_back(std::move(text));
  publish();
}

void UnlockModel::clearNotices() {
  if (notices_.empty()) return;
  notices_.clear();
  publish();
}

void UnlockModel::setLoginItem(bool registered) {
  if (auto done = platform_->loginItem().setRegistered(registered); !done) {
    problem_ = done.error();
    publish();
  }
}

void UnlockModel::setUpLoginItemOnce() {
  if (defaults_->boolean(loginItemSetUpKey).value_or(false)) return;
  defaults_->setBoolean(loginItemSetUpKey, true);
  if (!platform_->loginItem().isRegistered()) setLoginItem(true);
}

}  // namespace quorvale
