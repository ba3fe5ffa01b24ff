#include "QuorvaleUnlockCore/unlock/UnlockStatus.h"

#include <fmt/format.h>

namespace quorvale {

std::string_view title(UnlockStatusFix fix) {
  switch (fix) {
    case UnlockStatusFix::setUp:
      return "Set up…";
    case UnlockStatusFix::captureAgain:
      return "Capture again…";
    case UnlockStatusFix::savePassword:
      return "Save…";
    case UnlockStatusFix::updatePassword:
      return "Update…";
    case UnlockStatusFix::allowCamera:
      return "Allow…";
    case UnlockStatusFix::openCameraSettings:
      return "Open Settings…";
    case UnlockStatusFix::openAccessibilitySettings:
      return "Open Settings…";
    case UnlockStatusFix::touchID:
      return "Use your password…";
    case UnlockStatusFix::checkCamera:
      return "Check again…";
  }
  return "";
}

UnlockStatus::UnlockStatus(const UnlockStatusFacts& facts) {
  using Camera = UnlockStatusFacts::Camera;
  // The first reason that applies wins; an engine switched off says so before any missing permission.
  if (!facts.faceSaved) {
    kind = Kind::notSetUp;
  } else if (facts.facesNeedCapture) {
    kind = Kind::faceNeedsCapture;
  } else if (!facts.passwordSaved) {
    kind = Kind::passwordNotSaved;
  } else if (facts.passwordNeedsUpdate) {
    kind = Kind::passwordNeedsUpdate;
  } else if (!facts.isEnabled) {
    kind = Kind::off;
  } else if (facts.camera == Camera::noCamera) {
    kind = Kind::noCamera;
  } else if (facts.camera != Camera::granted) {
    kind = Kind::cameraNotAllowed;
    asked = facts.camera != Camera::notDetermined;
  } else if (!facts.accessibilityAllowed) {
    kind = Kind::accessibilityOff;
  } else if (!facts.touchIDDone) {
    kind = Kind::needsTouchID;
  } else {
    kind = Kind::ready;
  }
}

std::string_view UnlockStatus::title() const {
  switch (kind) {
    case Kind::noCamera:
      return "No camera found";
    case Kind::cameraNotAllowed:
      return asked ? "Camera not allowed" : "Camera not allowed yet";
    case Kind::notSetUp:
      return "Not set up yet";
    case Kind::faceNeedsCapture:
      return "Capture your face again";
    case Kind::passwordNotSaved:
      return "Login password not saved";
    case Kind::passwordNeedsUpdate:
      return "Update your login password";
    case Kind::off:
      return "Off";
    case Kind::accessibilityOff:
      return "Typing access is off";
    case Kind::needsTouchID:
      return "Needs your password once this session";
    case Kind::ready:
      return "Ready";
  }
  return "";
}

std::string UnlockStatus::detail(std::string_view appName, std::string_view paneName) const {
  switch (kind) {
    case Kind::noCamera:
      return "Plug in a camera, or switch on the built-in one, then check again.";
    case Kind::cameraNotAllowed:
      return asked ? "Turned off: this account isn’t allowed to open the camera."
                   : "The desktop asks once. Allow it, so it can look for you at the lock screen.";
    case Kind::notSetUp:
      return "Save your face and your login password, and it’s ready.";
    case Kind::faceNeedsCapture:
      return "Your saved face was made by an earlier face model, which this version no longer compares.";
    case Kind::passwordNotSaved:
      return "Your face is saved. Save your login password to finish.";
    case Kind::passwordNeedsUpdate:
      return "The lock screen turned the saved one down twice, so typing it has stopped.";
    case Kind::off:
      return "The lock screen stays as it is. Turn it on above.";
    case Kind::accessibilityOff:
      return fmt::format("Needed to type your password at the lock screen: switch {} on in {}.", appName, paneName);
    case Kind::needsTouchID:
      return "After a restart, your password once lets it work at the lock screen.";
    case Kind::ready:
      return "Looks for you when you come back to your locked computer, and unlocks it when it’s you.";
  }
  return "";
}

std::optional<UnlockStatusFix> UnlockStatus::fix() const {
  switch (kind) {
    case Kind::noCamera:
      return UnlockStatusFix::checkCamera;
    case Kind::cameraNotAllowed:
      return asked ? UnlockStatusFix::openCameraSettings : UnlockStatusFix::allowCamera;
    case Kind::notSetUp:
      return UnlockStatusFix::setUp;
    case Kind::faceNeedsCapture:
      return UnlockStatusFix::captureAgain;
    case Kind::passwordNotSaved:
      return UnlockStatusFix::savePassword;
    case Kind::passwordNeedsUpdate:
      return UnlockStatusFix::updatePassword;
    case Kind::off:
      return std::nullopt;
    case Kind::accessibilityOff:
      return UnlockStatusFix::openAccessibilitySettings;
    case Kind::needsTouchID:
      return UnlockStatusFix::touchID;
    case Kind::ready:
      return std::nullopt;
  }
  return std::nullopt;
}

LaunchWindow UnlockOpening::windowAfterLaunch(LaunchReason reason, const State& state) {
  if (reason != LaunchReason::opened) return LaunchWindow::nothing;
  return state.isReady ? LaunchWindow::settings : LaunchWindow::welcome;
}

LaunchWindow UnlockOpening::windowOnReopen(const State& state) {
  if (state.welcomeOpen) return LaunchWindow::welcome;
  if (state.settingsOpen) return LaunchWindow::settings;
  return state.isReady ? LaunchWindow::settings : LaunchWindow::welcome;
}

}  // namespace quorvale
