#include <gtest/gtest.h>

#include "QuorvaleUnlockCore/unlock/UnlockStatus.h"

namespace quorvale {
namespace {

using Camera = UnlockStatusFacts::Camera;
using Kind = UnlockStatus::Kind;

UnlockStatusFacts allGood() {
  return {.faceSaved = true,
          .passwordSaved = true,
          .isEnabled = true,
          .camera = Camera::granted,
          .accessibilityAllowed = true,
          .touchIDDone = true};
}

TEST(UnlockStatus, FirstReasonThatAppliesWins) {
  struct Row {
    const char* name;
    UnlockStatusFacts facts;
    UnlockStatus expected;
  };
  auto with = [](auto change) {
    auto f = allGood();
    change(f);
    return f;
  };
  const std::vector<Row> rows{
      {"nothing saved", UnlockStatusFacts{}, UnlockStatus::of(Kind::notSetUp)},
      {"no face, rest fine", with([](auto& f) { f.faceSaved = false; }), UnlockStatus::of(Kind::notSetUp)},
      {"faces of another model, no password", with([](auto& f) {
         f.facesNeedCapture = true;
         f.passwordSaved = false;
       }),
       UnlockStatus::of(Kind::faceNeedsCapture)},
      {"no face beats another model's", with([](auto& f) {
         f.faceSaved = false;
         f.facesNeedCapture = true;
       }),
       UnlockStatus::of(Kind::notSetUp)},
      {"no password", with([](auto& f) { f.passwordSaved = false; }), UnlockStatus::of(Kind::passwordNotSaved)},
      {"suspended and off", with([](auto& f) {
         f.passwordNeedsUpdate = true;
         f.isEnabled = false;
       }),
       UnlockStatus::of(Kind::passwordNeedsUpdate)},
      {"off with camera denied", with([](auto& f) {
         f.isEnabled = false;
         f.camera = Camera::denied;
       }),
       UnlockStatus::of(Kind::off)},
      {"camera restricted", with([](auto& f) { f.camera = Camera::restricted; }), UnlockStatus::cameraNotAllowed(true)},
      // No camera is not a camera allowed: it has a status and a fix of its own.
      {"no camera at all", with([](auto& f) { f.camera = Camera::noCamera; }), UnlockStatus::of(Kind::noCamera)},
      {"off with no camera", with([](auto& f) {
         f.isEnabled = false;
         f.camera = Camera::noCamera;
       }),
       UnlockStatus::of(Kind::off)},
      {"camera denied", with([](auto& f) { f.camera = Camera::denied; }), UnlockStatus::cameraNotAllowed(true)},
      {"camera not asked, no accessibility", with([](auto& f) {
         f.camera = Camera::notDetermined;
         f.accessibilityAllowed = false;
       }),
       UnlockStatus::cameraNotAllowed(false)},
      {"accessibility off, vault closed", with([](auto& f) {
         f.accessibilityAllowed = false;
         f.touchIDDone = false;
       }),
       UnlockStatus::of(Kind::accessibilityOff)},
      {"vault closed", with([](auto& f) { f.touchIDDone = false; }), UnlockStatus::of(Kind::needsTouchID)},
      {"everything", allGood(), UnlockStatus::of(Kind::ready)},
  };
  for (const auto& r : rows) EXPECT_EQ(UnlockStatus(r.facts), r.expected) << r.name;
}

TEST(UnlockStatus, TitlesDetailsAndFixes) {
  struct Row {
    UnlockStatus status;
    std::string_view title;
    std::string detail;
    std::optional<UnlockStatusFix> fix;
  };
  const std::vector<Row> rows{
      {UnlockStatus::of(Kind::noCamera), "No camera found",
       "Plug in a camera, or switch on the built-in one, then check again.", UnlockStatusFix::checkCamera},
      {UnlockStatus::cameraNotAllowed(false), "Camera not allowed yet",
       "The desktop asks once. Allow it, so it can look for you at the lock screen.", UnlockStatusFix::allowCamera},
      {UnlockStatus::cameraNotAllowed(true), "Camera not allowed",
       "Turned off: this account isn\u2019t allowed to open the camera.", UnlockStatusFix::openCameraSettings},
      {UnlockStatus::of(Kind::notSetUp), "Not set up yet",
       "Save your face and your login password, and it\u2019s ready.", UnlockStatusFix::setUp},
      {UnlockStatus::of(Kind::faceNeedsCapture), "Capture your face again",
       "Your saved face was made by an earlier face model, which this version no longer compares.",
       UnlockStatusFix::captureAgain},
      {UnlockStatus::of(Kind::passwordNotSaved), "Login password not saved",
       "Your face is saved. Save your login password to finish.", UnlockStatusFix::savePassword},
      {UnlockStatus::of(Kind::passwordNeedsUpdate), "Update your login password",
       "The lock screen turned the saved one down twice, so typing it has stopped.", UnlockStatusFix::updatePassword},
      {UnlockStatus::of(Kind::off), "Off", "The lock screen stays as it is. Turn it on above.", std::nullopt},
      {UnlockStatus::of(Kind::accessibilityOff), "Typing access is off",
       "Needed to type your password at the lock screen: switch Quorvale Unlock on in Typing access.",
       UnlockStatusFix::openAccessibilitySettings},
      {UnlockStatus::of(Kind::needsTouchID), "Needs your password once this session",
       "After a restart, your password once lets it work at the lock screen.", UnlockStatusFix::touchID},
      {UnlockStatus::of(Kind::ready), "Ready",
       "Looks for you when you come back to your locked computer, and unlocks it when it\u2019s you.", std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.status.title(), r.title);
    EXPECT_EQ(r.status.detail("Quorvale Unlock", "Typing access"), r.detail) << r.title;
    EXPECT_EQ(r.status.fix(), r.fix) << r.title;
    EXPECT_EQ(r.status.isReady(), r.status.kind == Kind::ready);
  }
  EXPECT_EQ(UnlockStatus::of(Kind::accessibilityOff).detail("Face", "Device Control and Data Access"),
            "Needed to type your password at the lock screen: switch Face on in Device Control and Data Access.");
}

TEST(UnlockStatus, CameraStatusesDifferByAsked) {
  EXPECT_NE(UnlockStatus::cameraNotAllowed(true), UnlockStatus::cameraNotAllowed(false));
  EXPECT_EQ(UnlockStatus::cameraNotAllowed(true), UnlockStatus::cameraNotAllowed(true));
  EXPECT_NE(UnlockStatus::of(Kind::off), UnlockStatus::of(Kind::ready));
}

TEST(UnlockStatusFix, TitlesEndInOneEllipsis) {
  const std::vector<std::string_view> titles{
      "Set up\u2026",     "Capture again\u2026", "Save\u2026",          "Update\u2026",
      "Allow\u2026",      "Open Settings\u2026", "Open Settings\u2026", "Use your password\u2026",
      "Check again\u2026"};
  ASSERT_EQ(UnlockStatusFixes::allCases.size(), titles.size());
  for (std::size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(title(UnlockStatusFixes::allCases[i]), titles[i]);
}

TEST(UnlockOpening, WindowAfterLaunch) {
  using S = UnlockOpening::State;
  struct Row {
    LaunchReason reason;
    S state;
    LaunchWindow expected;
  };
  const std::vector<Row> rows{
      {LaunchReason::login, {true, false, false}, LaunchWindow::nothing},
      {LaunchReason::login, {false, true, true}, LaunchWindow::nothing},
      {LaunchReason::relaunch, {false, false, false}, LaunchWindow::nothing},
      {LaunchReason::opened, {false, false, false}, LaunchWindow::welcome},
      {LaunchReason::opened, {true, false, false}, LaunchWindow::settings},
  };
  for (const auto& r : rows) EXPECT_EQ(UnlockOpening::windowAfterLaunch(r.reason, r.state), r.expected);
}

TEST(UnlockOpening, WindowOnReopen) {
  using S = UnlockOpening::State;
  struct Row {
    S state;
    LaunchWindow expected;
  };
  const std::vector<Row> rows{
      {{true, true, true}, LaunchWindow::welcome},    {{false, false, true}, LaunchWindow::settings},
      {{true, false, false}, LaunchWindow::settings}, {{false, false, false}, LaunchWindow::welcome},
      {{true, true, false}, LaunchWindow::welcome},
  };
  for (const auto& r : rows) EXPECT_EQ(UnlockOpening::windowOnReopen(r.state), r.expected);
}

}  // namespace
}  // namespace quorvale
