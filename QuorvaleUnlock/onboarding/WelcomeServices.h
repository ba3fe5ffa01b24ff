#pragma once
// What the welcome flow needs of its neighbours, each as a small interface so that the flow can be
// walked without a window, a camera or a vault: the engine model that saves, the window controller,
// the floating settings guide, the system's permission answers and the enrolment capture.
// Everything here is called on the main thread; completions come back on the main thread.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleUnlockCore/camera/CameraManager.h"
#include "QuorvaleUnlockCore/faces/EnrollmentSession.h"
#include "QuorvaleUnlockCore/storage/SecretBytes.h"
#include "QuorvaleUnlockCore/unlock/PasswordCheck.h"
#include "QuorvaleUnlockCore/unlock/UnlockSettings.h"

namespace quorvale {

// Why saving a look failed: the owner dismissed the check, or any other failure with its text.
struct LookSaveFailure {
  bool ownerCancelled = false;
  std::string message;
  friend bool operator==(const LookSaveFailure&, const LookSaveFailure&) = default;
};

// The application's engine model, as far as the welcome uses it.
class WelcomeEngine {
 public:
  virtual ~WelcomeEngine() = default;
  virtual UnlockSettings settings() const = 0;
  // Replaces the settings, then saves and announces them when they differ from the old value.
  virtual void changeSettings(const UnlockSettings& settings) = 0;
  virtual bool isEnrolled() const = 0;
  virtual bool hasPassword() const = 0;
  virtual void refresh() = 0;
  virtual void setUpLoginItemOnce() = 0;
  // The camera chosen in the settings for the present display; none for the default camera.
  virtual std::optional<std::string> chosenCameraID() = 0;
  virtual void saveFace(const std::string& name, const std::vector<FaceSample>& samples,
                        std::function<void(std::expected<void, LookSaveFailure>)> done) = 0;
  // Takes the bytes out of the holder before it returns (leaving it empty) and wipes its copy on
  // every path. Empty bytes answer incorrect.
  virtual void saveFaceAndPassword(const std::optional<std::string>& name,
                                   const std::optional<std::vector<FaceSample>>& samples,
                                   const std::shared_ptr<SecretBytes>& password,
                                   std::function<void(PasswordCheckResult)> done) = 0;
};

// The one welcome window's controller.
class WelcomeWindow {
 public:
  virtual ~WelcomeWindow() = default;
  // Shows the window (or brings it back in front) and activates the application.
  virtual void show() = 0;
  virtual void close() = 0;
};

// The floating guide beside the desktop's settings window.
class WelcomeSettingsGuide {
 public:
  struct Texts {
    std::string applicationName;
    std::string title;
    std::string detail;
    std::string grantedTitle;
    std::string grantedDetail;
    friend bool operator==(const Texts&, const Texts&) = default;
  };
  static constexpr const char* returnText = "Taking you back\u2026";

  virtual ~WelcomeSettingsGuide() = default;
  virtual void show(const Texts& texts) = 0;
  virtual void markGranted() = 0;
  virtual void dismiss() = 0;
};

// The system's answers about the two permissions the set-up needs.
class WelcomePermissions {
 public:
  virtual ~WelcomePermissions() = default;
  virtual CameraPermission cameraPermission() = 0;
  // Asks once while undecided; the answer comes back on the main thread.
  virtual void requestCameraAccess(std::function<void(bool granted)> done) = 0;
  // Where the system has no page to open, the sentence that tells the user what to do instead.
  virtual std::optional<std::string> openCameraSettings() = 0;
  // Each time a camera may have come or gone (or changed who may open it), on the main thread.
  virtual Subscription cameraChanges(std::function<void()> observer) = 0;

  virtual bool typingAllowed() = 0;
  // Whether this session's lock screen ends the lock when the session asks, so nothing is typed there
  // (known from an unlock, else presumed from the desktop).
  virtual bool sessionLiftsLock() { return false; }
  virtual void startWatchingTyping() = 0;
  virtual void requestTypingAccess() = 0;
  virtual std::optional<std::string> openTypingSettings() = 0;
  // Every change of the typing access (true = gained), delivered on the main thread.
  virtual Subscription typingChanges(std::function<void(bool)> observer) = 0;
};

// The enrolment camera loop as the welcome flow drives it.
class WelcomeCapture {
 public:
  virtual ~WelcomeCapture() = default;
  virtual void stop() = 0;
  virtual void reset() = 0;
  virtual const EnrollmentSession& session() const = 0;
  virtual void setOnComplete(std::function<void()> callback) = 0;
};

}  // namespace quorvale
