#pragma once
// The welcome window as the application reaches it: the engine model seen as the welcome flow's
// engine, the kit's settings guide seen as its guide, and the one object that owns the flow's
// model, its enrolment capture and its window controller for the life of the process.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaleUnlock/app/LockShortcut.h"
#include "QuorvaleUnlock/app/UnlockModel.h"
#include "QuorvaleUnlock/onboarding/EnrolmentCapture.h"
#include "QuorvaleUnlock/onboarding/UnlockWelcome.h"
#include "QuorvaleUnlock/onboarding/views/UnlockWelcomeWindow.h"

namespace quorvale {

class ModelWelcomeEngine final : public WelcomeEngine {
 public:
  explicit ModelWelcomeEngine(std::weak_ptr<UnlockModel> model) : model_(std::move(model)) {}
  UnlockSettings settings() const override;
  void changeSettings(const UnlockSettings& settings) override;
  bool isEnrolled() const override;
  bool hasPassword() const override;
  void refresh() override;
  void setUpLoginItemOnce() override;
  std::optional<std::string> chosenCameraID() override;
  void saveFace(const std::string& name, const std::vector<FaceSample>& samples,
                std::function<void(std::expected<void, LookSaveFailure>)> done) override;
  void saveFaceAndPassword(const std::optional<std::string>& name,
                           const std::optional<std::vector<FaceSample>>& samples,
                           const std::shared_ptr<SecretBytes>& password,
                           std::function<void(PasswordCheckResult)> done) override;

 private:
  std::weak_ptr<UnlockModel> model_;
};

// The kit's floating guide; where the desktop lists no windows it stays put.
class KitWelcomeGuide final : public WelcomeSettingsGuide {
 public:
  void show(const Texts& texts) override;
  void markGranted() override;
  void dismiss() override;
};

class AppWelcome final : public UnlockWindows {
 public:
  struct Options {
    std::shared_ptr<MainLoop> loop;
    std::shared_ptr<CaptureBackend> camera;
    // The camera is a recording (--camera): the enrolment takes the poses it shows.
    bool recordedCamera = false;
    std::shared_ptr<CameraClaims> cameraClaims;  // may be null
    EnrolmentCapture::RecognizerLoader loadRecognizer;
    // Made once the model exists; handed the camera the lock screen would use.
    std::function<std::unique_ptr<WelcomePermissions>(std::function<std::optional<std::string>()> chosenCamera)>
        makePermissions;
    std::shared_ptr<WelcomeSettingsGuide> guide;  // none: the kit's
    std::function<std::string()> fullName;
    std::function<bool()> reduceMotion;
    std::function<void()> poseCompleted;
    // The application's quit (Ctrl+Q in the window).
    std::function<void()> quit;
    // The settings window (Ctrl+,) and hiding the application's windows (Ctrl+H).
    std::function<void()> openSettings;
    std::function<void()> hide;
    // Whose window has the keyboard before the window opens, given back when it closes; may be null.
    std::shared_ptr<WindowActivation> activation;
    // Where an unfinished set-up is kept across restarts; none keeps it for this run only.
    std::optional<std::filesystem::path> progressFile;
    // The desktop's lock keys for the last page; none speaks of "your lock shortcut".
    std::shared_ptr<LockShortcutSource> lockShortcut;
  };

  explicit AppWelcome(Options options);
  ~AppWelcome() override;

  // Builds the flow over the model; before this nothing opens.
  void attach(const std::shared_ptr<UnlockModel>& model);

  bool welcomeShowing() const override;
  void beginWelcome(UnlockOnboardingMode mode) override;
  void showWelcome() override;

  UnlockWelcome* welcome() const { return welcome_.get(); }
  EnrolmentCapture* capture() const { return capture_.get(); }
  UnlockWelcomeWindowController* controller() const { return controller_.get(); }
  // The root of the window now showing; null without one.
  UnlockWelcomeRoot* root() const { return root_; }

 private:
  Options options_;
  std::weak_ptr<UnlockModel> model_;
  std::unique_ptr<ModelWelcomeEngine> engine_;
  std::unique_ptr<WelcomePermissions> permissions_;
  std::unique_ptr<SetUpProgressFile> progress_;
  std::unique_ptr<EnrolmentCapture> capture_;
  std::unique_ptr<UnlockWelcomeWindowController> controller_;
  std::unique_ptr<UnlockWelcome> welcome_;
  QPointer<UnlockWelcomeRoot> root_;
};

}  // namespace quorvale
