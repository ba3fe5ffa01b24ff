#pragma once
// The two set-up permissions on Linux. Neither has a system prompt: the camera is allowed when
// the chosen device node opens (a refusal means the account is not in the `video` group), and
// typing access is the XTest extension on X11 or write access to /dev/uinput on Wayland (granted
// by a udev rule the user chooses to put in place as root). Where nothing can be opened for the user, the step
// says what to do instead.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/system/AccessibilityAccess.h"
#include "QuorvaleKit/system/AccessibilityWatcher.h"
#include "QuorvaleUnlock/onboarding/VideoDeviceWatch.h"
#include "QuorvaleUnlock/onboarding/WelcomeServices.h"

namespace quorvale {

class V4L2CaptureBackend;

namespace WelcomePermissionTexts {
// What the camera step says when the account may not open the camera.
std::string cameraAdvice(const std::string& userName);
// What it says when there is no camera at all.
inline constexpr const char* noCamera = "No camera found.";
// What the typing step says while typing access is missing; none when it is there.
std::optional<std::string> typingAdvice(const AccessibilityAccess::TypingSession& session, bool allowed);
// Where the user's own opt-in puts the udev rule; no install does.
inline constexpr const char* udevRulePath = "/etc/udev/rules.d/70-quorvale-unlock-uinput.rules";
// The command that turns the rule on or off, run as root by the user's choice. It is installed under
// the same prefix as the program (`bin/`, `lib/quorvale-unlock/`), so a ~/.local install names its own.
std::string typingAccessCommand(const std::filesystem::path& program);
// The rule the command writes, as an administrator would save it by hand where no copy of the command is
// root's alone.
inline constexpr const char* uinputRule =
    R"(SUBSYSTEM=="misc", KERNEL=="uinput", OPTIONS+="static_node=uinput", TAG+="uaccess")";
// Whether root owns the file and every folder above it, none of them open to its group or others: the
// test the command itself makes before it runs as root, since root must not run what the user may change.
bool onlyRootMayChange(const std::filesystem::path& path);
// How to turn the rule on with `command` (as typingAccessCommand gives it): run it with sudo when only
// root may change it; else the rule itself, for an administrator to read and save, since root must never
// run or copy a file the user may change.
std::string typingAccessSteps(const std::string& command, bool onlyRoot);
}  // namespace WelcomePermissionTexts

// Granted when the node opens for reading and writing, denied when the system refuses it, no camera
// without a node; granted for any other error, so that starting the camera tells what is wrong.
CameraPermission cameraPermissionOf(const std::optional<std::filesystem::path>& node);
// The node of the chosen camera, else of the default one; none without a camera.
std::optional<std::filesystem::path> chosenCameraNode(const V4L2CaptureBackend& cameras,
                                                      const std::optional<std::string>& chosenID);

class LinuxWelcomePermissions final : public WelcomePermissions {
 public:
  struct Options {
    MainLoop& loop;
    AccessibilityWatcher& watcher;
    std::function<std::optional<std::filesystem::path>()> cameraNode;
    AccessibilityAccess::TypingSession typingSession = AccessibilityAccess::sessionFor();
    std::string userName;
    // A recorded camera stands in for the real ones: always there, always allowed.
    bool recordedCamera = false;
    // Where camera nodes appear; the device folder unless a test watches its own.
    std::filesystem::path deviceFolder = "/dev";
    // Whether the lock screen ends the lock when the session asks (the engine's knowledge); none: never.
    std::function<bool()> sessionLiftsLock = nullptr;
  };

  explicit LinuxWelcomePermissions(Options options);

  CameraPermission cameraPermission() override;
  void requestCameraAccess(std::function<void(bool granted)> done) override;
  std::optional<std::string> openCameraSettings() override;
  Subscription cameraChanges(std::function<void()> observer) override;
  // Typing access, or a lock screen that needs none.
  bool typingAllowed() override;
  bool sessionLiftsLock() override;
  void startWatchingTyping() override;
  void requestTypingAccess() override;
  std::optional<std::string> openTypingSettings() override;
  Subscription typingChanges(std::function<void(bool)> observer) override;

  // This process's user name, for the camera advice.
  static std::string currentUserName();

 private:
  Options options_;
  VideoDeviceWatch devices_;
};

}  // namespace quorvale
