#pragma once
// The one-line readiness of face unlock with its title, detail and fix, and the rule for which
// window opens at launch or reopen. Pure decisions over facts the application's model supplies.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaleKit/system/LaunchReason.h"
#include "QuorvaleUnlockCore/camera/CameraManager.h"

namespace quorvale {

struct UnlockStatusFacts {
  // Camera access as the camera manager reports it.
  using Camera = CameraPermission;

  bool faceSaved = false;
  // Faces are saved, but none by the face model in use, which compares no other model's faces.
  bool facesNeedCapture = false;
  bool passwordSaved = false;
  bool passwordNeedsUpdate = false;  // typing is suspended
  bool isEnabled = false;
  Camera camera = Camera::notDetermined;
  bool accessibilityAllowed = false;
  bool touchIDDone = false;  // the vault is open

  friend bool operator==(const UnlockStatusFacts&, const UnlockStatusFacts&) = default;
};

enum class UnlockStatusFix {
  setUp,
  captureAgain,
  savePassword,
  updatePassword,
  allowCamera,
  openCameraSettings,
  openAccessibilitySettings,
  touchID,
  // Looks for cameras again (one was plugged in or switched on).
  checkCamera
};

namespace UnlockStatusFixes {
inline constexpr std::array<UnlockStatusFix, 9> allCases{UnlockStatusFix::setUp,
                                                         UnlockStatusFix::captureAgain,
                                                         UnlockStatusFix::savePassword,
                                                         UnlockStatusFix::updatePassword,
                                                         UnlockStatusFix::allowCamera,
                                                         UnlockStatusFix::openCameraSettings,
                                                         UnlockStatusFix::openAccessibilitySettings,
                                                         UnlockStatusFix::touchID,
                                                         UnlockStatusFix::checkCamera};
}

std::string_view title(UnlockStatusFix fix);

struct UnlockStatus {
  enum class Kind {
    noCamera,
    cameraNotAllowed,
    notSetUp,
    faceNeedsCapture,
    passwordNotSaved,
    passwordNeedsUpdate,
    off,
    accessibilityOff,
    needsTouchID,
    ready
  };
  Kind kind = Kind::notSetUp;
  bool asked = false;  // cameraNotAllowed only: the system already asked and the answer was no

  static UnlockStatus cameraNotAllowed(bool asked) { return {Kind::cameraNotAllowed, asked}; }
  static UnlockStatus of(Kind kind) { return {kind, false}; }

  explicit UnlockStatus(const UnlockStatusFacts& facts);

  bool isReady() const { return kind == Kind::ready; }
  std::string_view title() const;
  // appName: the application's display name; paneName: the settings page that grants Accessibility.
  std::string detail(std::string_view appName, std::string_view paneName) const;
  std::optional<UnlockStatusFix> fix() const;

  friend bool operator==(const UnlockStatus& a, const UnlockStatus& b) {
    return a.kind == b.kind && (a.kind != Kind::cameraNotAllowed || a.asked == b.asked);
  }

 private:
  UnlockStatus(Kind k, bool a) : kind(k), asked(a) {}
};

namespace UnlockOpening {

struct State {
  bool isReady = false;  // a face and the password are both saved
  bool welcomeOpen = false;
  bool settingsOpen = false;
  friend bool operator==(const State&, const State&) = default;
};

// Only a launch the user asked for opens a window.
LaunchWindow windowAfterLaunch(LaunchReason reason, const State& state);
// The welcome window wins when both are open.
LaunchWindow windowOnReopen(const State& state);

}  // namespace UnlockOpening

}  // namespace quorvale
