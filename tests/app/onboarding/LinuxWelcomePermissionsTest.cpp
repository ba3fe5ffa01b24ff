// The set-up permissions on Linux: real device nodes made in the test, the kit's typing-access
// watcher over a hand-driven loop, and the welcome flow walking its permission steps over them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "QuorvaleUnlock/onboarding/LinuxWelcomePermissions.h"
#include "QuorvaleUnlock/onboarding/UnlockWelcome.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

std::filesystem::path makeNode(const test::TempDir& dir, const std::string& name, mode_t mode) {
  const auto path = dir / name;
  std::ofstream(path) << "";
  ::chmod(path.c_str(), mode);
  return path;
}

// The answer as an account outside the node's group sees it: as root, asked in a child that
// became nobody, since root opens every node.
CameraPermission permissionAsOutsider(const std::function<CameraPermission()>& ask) {
  if (::geteuid() != 0) return ask();
  const auto status = test::exitStatusAsOutsider([&] { return static_cast<int>(ask()); });
  if (!status || *status > 3) {
    ADD_FAILURE() << "the child could not become nobody";
    return CameraPermission::notDetermined;
  }
  return static_cast<CameraPermission>(*status);
}

TEST(CameraPermissionTest, TheCameraIsAllowedWhenItsNodeOpens) {
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(cameraPermissionOf(std::nullopt), CameraPermission::noCamera)
      << "no camera is neither allowed nor refused: it is its own answer";
  const auto open = makeNode(dir, "video0", 0666);
  EXPECT_EQ(permissionAsOutsider([&] { return cameraPermissionOf(open); }), CameraPermission::granted);
  const auto missing = dir / "gone";
  EXPECT_EQ(permissionAsOutsider([&] { return cameraPermissionOf(missing); }), CameraPermission::granted)
      << "a missing node is the camera's own failure";
  const auto groupOnly = makeNode(dir, "video1", 0660);
  EXPECT_EQ(permissionAsOutsider([&] { return cameraPermissionOf(groupOnly); }), CameraPermission::denied);
}

class LinuxPermissionsTest : public ::testing::Test {
 protected:
  test::ManualMainLoop loop;
  std::atomic<bool> typing{false};
  test::TempDir dir;
  std::optional<std::filesystem::path> node = makeNode(dir, "video0", 0660);
  AccessibilityWatcher watcher{loop, AccessibilityWatcher::Options{[this] { return typing.load(); }, 2.0, {}, {}, {}}};
  AccessibilityAccess::TypingSession wayland{AccessibilityAccess::TypingRoute::uinput, {}, "/dev/uinput"};
  // The device folder is the test's own: the camera appears in it as a file the test makes.
  LinuxWelcomePermissions permissions{{loop, watcher, [this] { return node; }, wayland, "alice", false, dir.path()}};
};

TEST_F(LinuxPermissionsTest, TheCameraAnswerComesOnALaterTurnWithoutAPrompt) {
  std::optional<bool> answer;
  permissions.requestCameraAccess([&](bool granted) { answer = granted; });
  EXPECT_FALSE(answer);
  loop.runPending();
  EXPECT_EQ(answer, true);

  ::chmod(dir.path().c_str(), 0755);
  node = makeNode(dir, "video1", 0660);
  EXPECT_EQ(permissionAsOutsider([&] { return permissions.cameraPermission(); }), CameraPermission::denied);
  const auto advice = permissions.openCameraSettings();
  ASSERT_TRUE(advice);
  EXPECT_NE(advice->find("video group"), std::string::npos);
  EXPECT_NE(advice->find("usermod -aG video alice"), std::string::npos);
}

// The command is the one installed beside the program, whatever the prefix, pasted safely into a shell.
TEST(TypingAccessCommandTest, NamesTheCopyInstalledBesideTheProgram) {
  const struct {
    const char* program;
    const char* command;
  } cases[] = {
      {"/usr/bin/quorvale-unlock", "/usr/lib/quorvale-unlock/quorvale-unlock-typing-access"},
      {"/home/ann/.local/bin/quorvale-unlock", "/home/ann/.local/lib/quorvale-unlock/quorvale-unlock-typing-access"},
      {"/opt/q/bin/quorvale-unlock", "/opt/q/lib/quorvale-unlock/quorvale-unlock-typing-access"},
      {"/home/Ann Lee/.local/bin/quorvale-unlock",
       "'/home/Ann Lee/.local/lib/quorvale-unlock/quorvale-unlock-typing-access'"},
      {"/home/o'neil/.local/bin/quorvale-unlock",
       "'/home/o'\\''neil/.local/lib/quorvale-unlock/quorvale-unlock-typing-access'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WelcomePermissionTexts::typingAccessCommand(c.program), c.command) << c.program;
  }
}

// Root runs the command only from a copy nobody else may change; for any other copy, such as one in
// ~/.local, the advice is the rule itself for an administrator to read, never a command that has root
// run or copy the user's file.
TEST(TypingAccessCommandTest, OnlyACopyRootAloneMayChangeIsRunAsRoot) {
  using WelcomePermissionTexts::onlyRootMayChange;
  using WelcomePermissionTexts::typingAccessSteps;
  EXPECT_EQ(typingAccessSteps("/usr/lib/quorvale-unlock/quorvale-unlock-typing-access", true),
            "run \u201Csudo /usr/lib/quorvale-unlock/quorvale-unlock-typing-access enable\u201D, which adds a rule "
            "(/etc/udev/rules.d/70-quorvale-unlock-uinput.rules)");
  const std::string mine = "'/home/Ann Lee/.local/lib/quorvale-unlock/quorvale-unlock-typing-access'";
  const auto steps = typingAccessSteps(mine, false);
  EXPECT_NE(steps.find(std::string("save it as ") + WelcomePermissionTexts::udevRulePath), std::string::npos) << steps;
  EXPECT_NE(steps.find(R"(TAG+="uaccess")"), std::string::npos) << steps;
  for (const std::string& forbidden : std::vector<std::string>{"sudo", "install", mine, "/.local/"}) {
    EXPECT_EQ(steps.find(forbidden), std::string::npos) << forbidden << " in " << steps;
  }
  // The rule shown is the one the command writes.
  std::ifstream script(test::sourceDir() / "data" / "udev" / "quorvale-unlock-typing-access");
  const std::string text{std::istreambuf_iterator<char>(script), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find(std::string("rule='") + WelcomePermissionTexts::uinputRule + "'"), std::string::npos);

  test::TempDir dir;
  const auto file = dir / "quorvale-unlock-typing-access";
  std::ofstream(file) << "#!/bin/sh\n";
  ::chmod(file.c_str(), 0775);
  const struct {
    std::filesystem::path path;
    bool onlyRoot;
  } cases[] = {
      {"/", true},
      {"/usr/bin", true},
      {"/tmp", false},  // root's, but open to all, sticky or not
      {file, false},    // open to its group
      {"relative/quorvale-unlock-typing-access", false},
      {dir / "missing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(onlyRootMayChange(c.path), c.onlyRoot) << c.path;
}

// Where the lock screen opens when the session asks, the step is done without typing access and gives
// no advice; elsewhere the same session still needs it.
TEST_F(LinuxPermissionsTest, ALockScreenThatObeysTheSessionNeedsNoTypingAccess) {
  bool lifts = true;
  LinuxWelcomePermissions::Options options{loop, watcher, [this] { return node; }, wayland, "alice", false, dir.path()};
  options.sessionLiftsLock = [&lifts] { return lifts; };
  LinuxWelcomePermissions obeying{options};
  EXPECT_TRUE(obeying.sessionLiftsLock());
  EXPECT_TRUE(obeying.typingAllowed());
  EXPECT_FALSE(obeying.openTypingSettings());
  lifts = false;  // a first unlock showed the locker ignores it
  EXPECT_FALSE(obeying.typingAllowed());
  EXPECT_TRUE(obeying.openTypingSettings());
  EXPECT_FALSE(permissions.sessionLiftsLock()) << "without the engine's knowledge nothing is presumed";
}

TEST_F(LinuxPermissionsTest, TypingAccessIsExplainedUntilItWorksAndChangesArePublished) {
  const auto advice = permissions.openTypingSettings();
  ASSERT_TRUE(advice);
  EXPECT_NE(advice->find("/dev/uinput"), std::string::npos);
  EXPECT_NE(advice->find(WelcomePermissionTexts::udevRulePath), std::string::npos);
  // Nothing installs the rule. The helper beside this test program is a copy others may change, so the
  // text gives the rule itself for an administrator to save, and no command that has root run or copy it.
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec);
  const std::string helper =
      (self.parent_path().parent_path() / "lib/quorvale-unlock/quorvale-unlock-typing-access").string();
  EXPECT_NE(advice->find(std::string("save it as ") + WelcomePermissionTexts::udevRulePath), std::string::npos)
      << *advice;
  EXPECT_NE(advice->find(R"(TAG+="uaccess")"), std::string::npos) << *advice;
  for (const std::string& forbidden : {std::string("sudo"), std::string("install -o root"), helper}) {
    EXPECT_EQ(advice->find(forbidden), std::string::npos) << forbidden << " in " << *advice;
  }
  EXPECT_NE(advice->find("every program"), std::string::npos);

  std::vector<bool> seen;
  auto watch = permissions.typingChanges([&](bool allowed) { seen.push_back(allowed); });
  typing = true;
  permissions.requestTypingAccess();
  EXPECT_EQ(seen, std::vector<bool>{true});
  EXPECT_TRUE(permissions.typingAllowed());
  EXPECT_FALSE(permissions.openTypingSettings());

  // On X11 typing goes through XTest: the advice is about the X server, not the device or a rule.
  const AccessibilityAccess::TypingSession x11{AccessibilityAccess::TypingRoute::xtest, ":0", "/dev/uinput"};
  const auto x11Advice = WelcomePermissionTexts::typingAdvice(x11, false);
  ASSERT_TRUE(x11Advice);
  EXPECT_NE(x11Advice->find("XTest"), std::string::npos) << *x11Advice;
  EXPECT_EQ(x11Advice->find("/dev/uinput"), std::string::npos) << *x11Advice;
  EXPECT_EQ(x11Advice->find("sudo"), std::string::npos) << *x11Advice;
  EXPECT_FALSE(WelcomePermissionTexts::typingAdvice(x11, true));
}

struct QuietWindow final : WelcomeWindow {
  int shows = 0;
  void show() override { ++shows; }
  void close() override {}
};
struct QuietGuide final : WelcomeSettingsGuide {
  int shows = 0, granted = 0;
  void show(const Texts&) override { ++shows; }
  void markGranted() override { ++granted; }
  void dismiss() override {}
};
struct QuietEngine final : WelcomeEngine {
  UnlockSettings saved;
  UnlockSettings settings() const override { return saved; }
  void changeSettings(const UnlockSettings& settings) override { saved = settings; }
  bool isEnrolled() const override { return false; }
  bool hasPassword() const override { return false; }
  void refresh() override {}
  void setUpLoginItemOnce() override {}
  std::optional<std::string> chosenCameraID() override { return std::nullopt; }
  void saveFace(const std::string&, const std::vector<FaceSample>&,
                std::function<void(std::expected<void, LookSaveFailure>)>) override {}
  void saveFaceAndPassword(const std::optional<std::string>&, const std::optional<std::vector<FaceSample>>&,
                           const std::shared_ptr<SecretBytes>& holder,
                           std::function<void(PasswordCheckResult)>) override {
    *holder = SecretBytes();
  }
};
struct IdleCapture final : WelcomeCapture {
  EnrollmentSession current{0};
  void stop() override {}
  void reset() override {}
  const EnrollmentSession& session() const override { return current; }
  void setOnComplete(std::function<void()>) override {}
};

// A set-up run over the Linux answers, brought to its camera step.
struct SetUpRig {
  QuietWindow window;
  QuietGuide guide;
  QuietEngine engine;
  IdleCapture capture;
  UnlockWelcome welcome;

  SetUpRig(test::ManualMainLoop& loop, LinuxWelcomePermissions& permissions)
      : welcome({loop, engine, window, guide, permissions, capture, [] { return std::string("Alice"); }}) {
    welcome.begin(UnlockOnboardingMode::setUp);
    welcome.next();
    welcome.setUnderstood(true);
    welcome.next();
  }
};

TEST_F(LinuxPermissionsTest, TheWelcomeWalksBothPermissionStepsOverTheLinuxAnswers) {
  SetUpRig rig(loop, permissions);
  auto& welcome = rig.welcome;
  auto& guide = rig.guide;
  auto& window = rig.window;
  ASSERT_EQ(welcome.flow().step, UnlockOnboardingStep::camera);

  welcome.allowCamera();
  loop.advance(UnlockWelcome::cameraPause + 0.01);
  EXPECT_EQ(welcome.flow().step, UnlockOnboardingStep::accessibility);

  welcome.allowAccessibility();
  ASSERT_TRUE(welcome.permissionAdvice());
  EXPECT_NE(welcome.permissionAdvice()->find("/dev/uinput"), std::string::npos);
  EXPECT_EQ(guide.shows, 0) << "no settings list for a guide to point at";
  typing = true;
  loop.advance(2.0);  // the watcher's poll sees the rule take effect
  EXPECT_EQ(guide.granted, 0);
  loop.advance(UnlockWelcome::accessibilityPause);
  EXPECT_EQ(welcome.flow().step, UnlockOnboardingStep::enrol);
  EXPECT_EQ(window.shows, 1);
  EXPECT_FALSE(welcome.permissionAdvice());
}

TEST_F(LinuxPermissionsTest, WithNoCameraTheCameraStepSaysSoAndGoesOnWhenOneIsPluggedIn) {
  test::qtApplication();
  node.reset();
  std::filesystem::remove(dir / "video0");
  EXPECT_EQ(permissions.cameraPermission(), CameraPermission::noCamera);
  EXPECT_EQ(permissions.openCameraSettings(), std::optional<std::string>("No camera found."));

  SetUpRig rig(loop, permissions);
  auto& welcome = rig.welcome;
  ASSERT_EQ(welcome.flow().step, UnlockOnboardingStep::camera);
  EXPECT_FALSE(welcome.facts().cameraAllowed);

  welcome.allowCamera();
  loop.advance(UnlockWelcome::cameraPause + 0.01);
  EXPECT_EQ(welcome.flow().step, UnlockOnboardingStep::camera);
  EXPECT_FALSE(welcome.facts().cameraAllowed);
  welcome.next();
  EXPECT_EQ(welcome.flow().step, UnlockOnboardingStep::camera) << "no camera, no moving on";

  // Another device node coming is not a camera.
  makeNode(dir, "ttyS9", 0666);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  loop.advance(UnlockWelcome::cameraPause + 0.01);
  EXPECT_EQ(welcome.flow().step, UnlockOnboardingStep::camera);

  // A camera plugged in: udev makes its node in the device folder, and the step goes on by itself.
  node = makeNode(dir, "video0", 0666);
  bool noticed = false;
  for (int i = 0; i < 400 && !noticed; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    noticed = welcome.facts().cameraAllowed;
  }
  ASSERT_TRUE(noticed) << "the new node was not noticed";
  EXPECT_FALSE(welcome.permissionAdvice());
  loop.advance(UnlockWelcome::cameraPause + 0.01);
  EXPECT_EQ(welcome.flow().step, UnlockOnboardingStep::accessibility);
}

}  // namespace
}  // namespace quorvale
