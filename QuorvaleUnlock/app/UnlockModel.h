#pragma once
// The application's one model: owns the vault, the saved faces and password, the lock monitor
// and, once started, the coordinator with every service it drives. Windows read its published
// state and change the engine only through its actions. Main thread only; the actions that need
// the owner check or the password check finish later through their completion.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleUnlock/app/UnlockPlatform.h"
#include "QuorvaleUnlockCore/storage/CredentialStore.h"
#include "QuorvaleUnlockCore/storage/FaceStore.h"
#include "QuorvaleUnlockCore/storage/Vault.h"
#include "QuorvaleUnlockCore/unlock/UnlockCoordinator.h"
#include "QuorvaleUnlockCore/unlock/UnlockSettings.h"
#include "QuorvaleUnlockCore/unlock/UnlockStatus.h"
#include "QuorvaleUnlockCore/unlock/VaultAutoLocker.h"

namespace quorvale {

// The texts the model shows, with the platform's words in place of the Mac's.
namespace UnlockModelTexts {
inline constexpr const char* openVaultReason = "open your saved face and login password";
inline constexpr const char* saveFaceReason = "save your face";
inline constexpr const char* savePasswordReason = "save your login password";
inline constexpr const char* saveFaceAndPasswordReason = "save your face and login password";
inline constexpr const char* cancelledWhileSaving = "The password check was cancelled, so nothing was saved.";
inline constexpr const char* ownerCheckTurnedDown =
    "That isn\u2019t your login password, so your saved face and password stay locked.";
}  // namespace UnlockModelTexts

// Why an action that opens the vault failed: the owner check was cancelled, or a sentence.
struct UnlockActionError {
  bool cancelled = false;
  std::string message;
  // The wait after too many wrong passwords, when that is what refused: its length and the vault's
  // own line after the count, to say it again as the wait counts down.
  struct Wait {
    Duration left = 0;
    std::string note;
    friend bool operator==(const Wait&, const Wait&) = default;
  };
  std::optional<Wait> wait;
  static UnlockActionError cancel() { return {true, {}, {}}; }
  static UnlockActionError because(std::string text) { return {false, std::move(text), {}}; }
  friend bool operator==(const UnlockActionError&, const UnlockActionError&) = default;
};

class UnlockModel {
 public:
  using Done = std::function<void(std::expected<void, UnlockActionError>)>;

  static constexpr const char* fallbackBundleIdentifier = "app.kelpmarrows.unlock";
  static constexpr const char* keyAccount = "vault-key";
  static constexpr Duration autoLockCheckInterval = 300.0;
  static constexpr Duration lockEventDelay = 0.3;
  static constexpr Duration updatePasswordDelay = 1.2;
  static constexpr std::string_view loginItemSetUpKey = "unlock.loginItemSetUp";

  // Reads no sealed file, asks for nothing and starts no timer.
  UnlockModel(std::shared_ptr<UnlockPlatform> platform, std::shared_ptr<MainLoop> loop,
              std::shared_ptr<DefaultsStore> defaults, std::filesystem::path folder);
  static std::shared_ptr<UnlockModel> make(std::shared_ptr<UnlockPlatform> platform, std::shared_ptr<MainLoop> loop,
                                           std::shared_ptr<DefaultsStore> defaults, std::filesystem::path folder);
  ~UnlockModel();
  UnlockModel(const UnlockModel&) = delete;
  UnlockModel& operator=(const UnlockModel&) = delete;

  // The published state.
  bool isEnrolled() const { return isEnrolled_; }
  bool hasPassword() const { return hasPassword_; }
  bool vaultUnlocked() const { return vaultUnlocked_; }
  const std::vector<FaceIdentity>& identities() const { return identities_; }
  CameraPermission cameraPermission() const { return cameraPermission_; }
  bool accessibilityTrusted() const { return accessibilityTrusted_; }
  const std::optional<std::string>& problem() const { return problem_; }
  // The problem is the wait after too many wrong passwords: its text counts down and it goes when
  // the wait is over.
  bool problemIsWait() const { return waitEnds_ && problem_ == waitText_; }
  // The user dismissed the problem card.
  void clearProblem();
  // What the start found that the owner should know of (the application's bus name held by a
  // program not shown to be ours, its login item changed by another program): kept, apart from the
  // problems operations set and clear, until the owner dismisses them.
  const std::vector<std::string>& notices() const { return notices_; }
  void addNotice(std::string text);
  void clearNotices();
  // Every saved face was made with another face model: none can match until captured again, so
  // readiness does not count them.
  bool onlyFacesOfAnotherModel() const;
  const UnlockSettings& settings() const { return settings_; }
  // Stores the new value, then saves it and tells the engine when it changed.
  void setSettings(UnlockSettings settings);
  // Told after each change of the published state.
  Subscription observeChanges(std::function<void()> observer) { return changed_.add(std::move(observer)); }
  // Told of each lock event as it arrives, before the engine hears of it.
  Subscription observeLockEvents(std::function<void(LockEvent)> observer) {
    return lockEvents_.add(std::move(observer));
  }

  // What the model owns.
  Vault& vault() { return *vault_; }
  FaceStore& faces() { return *faces_; }
  CredentialStore& password() { return *password_; }
  const std::filesystem::path& folder() const { return folder_; }
  LockEventSource& lockMonitor() { return *lockMonitor_; }
  const std::shared_ptr<UnlockCoordinator>& coordinator() const { return coordinator_; }
  VaultAutoLocker* autoLocker() const { return autoLocker_.get(); }
  const std::shared_ptr<PreloadingScanner>& scanner() const { return scanner_; }
  UnlockPlatform& platform() { return *platform_; }
  DefaultsStore& defaults() { return *defaults_; }

  void refresh();
  void refreshCachedAccess();
  // Builds the engine once and starts the lock monitor and the auto-locker.
  void startServices();
  void openVaultIfReady();

  UnlockReadiness readiness() const;
  UnlockStatus status() const;
  void settingsDidChange(const UnlockSettings& old);
  bool isEnabled() const { return settings_.isEnabled; }
  void setEnabled(bool enabled);
  void apply(UnlockStatusFix fix);

  void openVault(std::function<void()> done = {});
  // `ownerConfirmed`: the login password was just checked through the system (see Vault::unlock).
  void openVaultAndLoad(const std::string& reason, Done done, bool ownerConfirmed = false);
  void saveFace(const std::string& name, std::vector<FaceSample> samples, Done done);
  // Takes the password out of the caller's buffer at once and wipes it on every path.
  void saveFaceAndPassword(const std::string& name, std::optional<std::vector<FaceSample>> samples,
                           std::vector<std::uint8_t>& password, std::function<void(PasswordCheckResult)> done);
  void setFace(const Uuid& id, bool enabled);
  void renameFace(const Uuid& id, const std::string& name);
  void removeFace(const Uuid& id);
  void deleteAllData();
  void setLoginItem(bool registered);
  void setUpLoginItemOnce();

  std::optional<Duration> autoLockLimit() const { return seconds(settings_.autoLock); }
  const std::vector<std::string>& cachedCameraIDs() const { return cachedCameraIDs_; }

 private:
  void vaultDidChange();
  void accessibilityDidChange(bool trusted);
  void handleLockEvent(LockEvent event);
  void forwardLockEvent(LockEvent event);
  void healthDidChange(const PasswordHealth& health);
  void askToUpdatePassword();
  void tellCoordinator();
  // After a face was switched, renamed or removed: the list again, or the failure shown.
  void faceEdited(const std::expected<void, StorageError>& done);
  void publish() { changed_.notify(); }
  void showWait(Duration left, std::string note);
  void countDownWait();
  // Adds the face stamped with the embedder's own identifier and dimension.
  std::expected<void, std::string> addFace(const std::string& name, std::vector<FaceSample> samples);

  std::shared_ptr<UnlockPlatform> platform_;
  std::shared_ptr<MainLoop> loop_;
  std::shared_ptr<DefaultsStore> defaults_;
  std::filesystem::path folder_;
  std::unique_ptr<LockEventSource> lockMonitor_;
  std::unique_ptr<Vault> vault_;
  std::unique_ptr<FaceStore> faces_;
  std::shared_ptr<CredentialStore> password_;

  bool isEnrolled_ = false;
  bool hasPassword_ = false;
  bool vaultUnlocked_ = false;
  std::vector<FaceIdentity> identities_;
  CameraPermission cameraPermission_ = CameraPermission::notDetermined;
  bool accessibilityTrusted_ = false;
  std::optional<std::string> problem_;
  std::optional<TimePoint> waitEnds_;
  std::string waitNote_;  // the vault's own line after the count (a count it could not save)
  std::string waitText_;  // what the wait last showed: another problem in its place ends it
  std::shared_ptr<TimerToken> waitTick_;
  std::vector<std::string> notices_;
  UnlockSettings settings_;

  Vault::Observation vaultWatch_;
  Subscription accessWatch_;
  std::shared_ptr<PreloadingScanner> scanner_;
  std::shared_ptr<PasswordTyping> typer_;
  std::shared_ptr<UnlockCoordinator> coordinator_;
  std::unique_ptr<VaultAutoLocker> autoLocker_;
  std::vector<std::string> cachedCameraIDs_;
  bool cachedSpaceAccess_ = false;
  std::vector<std::shared_ptr<TimerToken>> pending_;
  ObserverList<> changed_;
  ObserverList<LockEvent> lockEvents_;
  // After what its callbacks touch: they go quiet before any of it goes.
  LifetimeGuard guard_;
  // Last, so a check in hand ends before anything it uses goes.
  Worker passwordChecks_{"unlock.password", WorkerPool::waiting};
};

}  // namespace quorvale
