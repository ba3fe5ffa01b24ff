// The set-up window walked through on the offscreen platform: every page, Back and Continue,
// Return routing and the keyboard's way through every page, the enrolment ring over the file
// camera with a scripted recognizer (and over a real recording with the real face models), the
// password checked through real PAM (pam_wrapper), the face and password sealed in real files, the
// triggers saved at the end, and a restart in the middle resumed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "QuorvaleUnlock/onboarding/views/AppWelcome.h"
#include "QuorvaleUnlockCore/camera/FileCaptureBackend.h"
#include "QuorvaleUnlockCore/storage/SealedFile.h"
#include "QuorvaleUnlockCore/unlock/linux/OpenDirectoryPasswordVerifier.h"
#include "tests/app/unlock/PretendUnlockPlatform.h"
#include "tests/support/EnrolmentFrames.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/PamSandbox.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

const std::string kService = "quorvale-unlock-welcome";
const std::string kPassword = "Harbour l\u00e4mps at 7";

// Finds one face held in the pose the test asks for.
class ScriptedRecognizer final : public EnrolmentRecognizer {
 public:
  std::expected<std::vector<DetectedFace>, FaceModelError> detect(const cv::Mat&) override {
    std::lock_guard lock(lock_);
    if (!pose_) return std::vector<DetectedFace>{};
    const auto [yaw, pitch] = test::anglesFor(*pose_);
    DetectedFace face;
    face.normalizedBoundingBox = {0.3, 0.3, 0.4, 0.4};
    face.boundingBox = {100, 100, 256, 256};
    face.yaw = yaw;
    face.pitch = pitch;
    face.quality = 0.8F;
    return std::vector<DetectedFace>{face};
  }
  std::expected<FaceRecognition, FaceRecognizerFailure> recognize(const DetectedFace& face, const cv::Mat&) override {
    FaceRecognition recognition;
    recognition.embedding = std::vector<float>(8, 0.35F);
    recognition.face = face;
    return recognition;
  }
  void hold(std::optional<EnrollmentPose> pose) {
    std::lock_guard lock(lock_);
    pose_ = pose;
  }

 private:
  std::mutex lock_;
  std::optional<EnrollmentPose> pose_;
};

// No system prompt: the camera opens, typing access arrives when the test says so.
class TestPermissions final : public WelcomePermissions {
 public:
  explicit TestPermissions(MainLoop& loop) : loop_(loop) {}
  CameraPermission cameraPermission() override { return camera; }
  // Asked once, the answer is a grant.
  void requestCameraAccess(std::function<void(bool)> done) override {
    ++cameraRequests;
    camera = CameraPermission::granted;
    loop_.post([done = std::move(done)] { done(true); });
  }
  std::optional<std::string> openCameraSettings() override { return "Join the video group."; }
  bool typingAllowed() override { return typing; }
  void startWatchingTyping() override {}
  void requestTypingAccess() override {}
  std::optional<std::string> openTypingSettings() override { return std::nullopt; }
  Subscription typingChanges(std::function<void(bool)> observer) override { return changes.add(std::move(observer)); }
  Subscription cameraChanges(std::function<void()> observer) override { return cameras.add(std::move(observer)); }
  // A camera plugged in: it opens from now on, and the device folder says something changed.
  void plugCamera() {
    camera = CameraPermission::granted;
    cameras.notify();
  }
  void grantTyping() {
    typing = true;
    changes.notify(true);
  }

  CameraPermission camera = CameraPermission::notDetermined;
  bool typing = false;
  int cameraRequests = 0;
  ObserverList<bool> changes;
  ObserverList<> cameras;

 private:
  MainLoop& loop_;
};

class RecordingGuide final : public WelcomeSettingsGuide {
 public:
  void show(const Texts&) override { calls.push_back("show"); }
  void markGranted() override { calls.push_back("granted"); }
  void dismiss() override { calls.push_back("dismiss"); }
  std::vector<std::string> calls;
};

// Counts how often PAM is asked, and asks it for real.
class CountingVerifier final : public MacPasswordVerifying {
 public:
  explicit CountingVerifier(std::shared_ptr<MacPasswordVerifying> inner) : inner_(std::move(inner)) {}
  PasswordCheckResult verify(std::span<const std::uint8_t> password) override {
    ++checks;
    return inner_->verify(password);
  }
  std::atomic<int> checks{0};

 private:
  std::shared_ptr<MacPasswordVerifying> inner_;
};

// The pretend engine parts, with the real password check and the welcome as its windows.
class WalkPlatform final : public UnlockPlatform {
 public:
  WalkPlatform(std::shared_ptr<MacPasswordVerifying> verifier, UnlockWindows& windows)
      : verifier_(std::move(verifier)), windows_(windows) {
    inner.stamp = EmbedderStamp{"walk-embedder", 8};
  }
  std::unique_ptr<LockEventSource> makeLockMonitor() override { return inner.makeLockMonitor(); }
  std::shared_ptr<VaultKeyStore> makeKeyStore(const std::string& s, const std::string& a) override {
    return inner.makeKeyStore(s, a);
  }
  std::shared_ptr<OwnerCheck> makeOwnerCheck() override { return inner.makeOwnerCheck(); }
  std::shared_ptr<KeystrokeInjecting> makeKeystrokeInjector() override { return inner.makeKeystrokeInjector(); }
  std::shared_ptr<PreloadingScanner> makeScanner() override { return inner.makeScanner(); }
  std::shared_ptr<UnlockPresenting> makePresenter() override { return nullptr; }
  std::shared_ptr<SpaceKeyListening> makeSpaceKeyMonitor() override { return inner.makeSpaceKeyMonitor(); }
  std::shared_ptr<ActivityWatching> makeActivityMonitor() override { return inner.makeActivityMonitor(); }
  std::shared_ptr<UnlockClock> makeClock() override { return inner.makeClock(); }
  std::shared_ptr<LockStateReading> makeLockState() override { return inner.makeLockState(); }
  CameraPermission cameraPermission() override { return inner.cameraPermission(); }
  std::vector<std::string> cameraIDs() override { return inner.cameraIDs(); }
  bool hasInputMonitoringAccess() override { return true; }
  bool accessibilityGranted() override { return true; }
  Subscription observeAccessibility(std::function<void(bool)> o) override {
    return inner.observeAccessibility(std::move(o));
  }
  bool onBuiltInDisplay() override { return true; }
  std::shared_ptr<MacPasswordVerifying> makePasswordVerifier() override { return verifier_; }
  std::expected<EmbedderStamp, std::string> embedderStamp() override { return inner.embedderStamp(); }
  std::string embedderIdentifier() override { return inner.embedderIdentifier(); }
  LoginItem& loginItem() override { return inner.loginItem(); }
  UnlockWindows& windows() override { return windows_; }

  test::PretendPlatform inner;

 private:
  std::shared_ptr<MacPasswordVerifying> verifier_;
  UnlockWindows& windows_;
};

TEST(WelcomeWindow, WalkRunsUnderRealPam) {
  if (test::PamSandbox::serviceDirectory()) GTEST_SKIP() << "already inside the sandbox";
  test::PamSandbox sandbox(kService, {{currentUserName(), kPassword}});
  QUORVALE_REQUIRE(sandbox.ok(), "pam_wrapper and pam_matrix (libpam-wrapper)");
  // Generous: one walk plays a recording in real time through the real face models.
  EXPECT_EQ(sandbox.runSelf("WelcomeWalk.*", 840), 0);
}

class WelcomeWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::PamSandbox::serviceDirectory()) GTEST_SKIP() << "runs inside the pam_wrapper sandbox";
    const auto faces = test::faceFixturesDir();
    QUORVALE_REQUIRE(faces, "the face photographs in the shared fixtures");
    test::offscreenApplication();
    verifier = std::make_shared<CountingVerifier>(std::make_shared<OpenDirectoryPasswordVerifier>(
        currentUserName(), PamService{kService, {*test::PamSandbox::serviceDirectory()}}));
    AppWelcome::Options options;
    options.loop = loop;
    options.camera = std::make_shared<FileCaptureBackend>(*faces / "person-a", 30);
    options.loadRecognizer = [this]() -> std::expected<std::shared_ptr<EnrolmentRecognizer>, FaceModelError> {
      return recognizer;
    };
    options.makePermissions = [this](std::function<std::optional<std::string>()>) {
      auto made = std::make_unique<TestPermissions>(*loop);
      permissions = made.get();
      return made;
    };
    options.guide = guide;
    options.fullName = [] { return std::string("Robin Example"); };
    options.progressFile = folder.path() / "config" / "progress.json";
    start(std::move(options));
  }

  // The application's start: the welcome and the model over the same files as before.
  void start(AppWelcome::Options options) {
    startedWith = options;
    welcome = std::make_shared<AppWelcome>(std::move(options));
    platform = std::make_shared<WalkPlatform>(verifier, *welcome);
    model = UnlockModel::make(platform, loop, defaults, folder.path() / "support");
    welcome->attach(model);
  }
  // The process ends with set-up open (nothing is closed or saved by a quit) and starts again.
  void restart() {
    TearDown();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    start(startedWith);
  }

  void TearDown() override {
    welcome.reset();
    model.reset();
  }

  // Moves the model's clock and Qt's events on in small steps until the condition holds.
  bool pumpUntil(const std::function<bool()>& condition, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      loop->advance(0.05);
      QApplication::processEvents();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void settle() {
    pumpUntil([] { return false; }, 0.05);
  }

  WelcomePageView* page() { return welcome->root() ? welcome->root()->page() : nullptr; }
  UnlockOnboardingStep step() { return welcome->welcome()->flow().step; }
  bool at(UnlockOnboardingStep wanted) {
    // The page is in place once the step transition has ended.
    return pumpUntil(
        [&] {
          return step() == wanted && page() && page()->description().step == wanted &&
                 !welcome->root()->pages()->isTransitioning() && page()->isVisible();
        },
        5);
  }
  // Return as the window gets it when nothing in it has the focus.
  void pressReturn() {
    QTest::keyClick(welcome->controller()->window(), Qt::Key_Return);
    settle();
  }
  void click(QAbstractButton* button) {
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
  }
  void typeIntoField(const QString& text) {
    QLineEdit* edit = page()->field()->edit();
    edit->setFocus();
    // Key by key, with the characters as typed (also those beyond ASCII).
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    settle();
  }
  void returnInField() {
    QTest::keyClick(page()->field()->edit(), Qt::Key_Return);
    settle();
  }

  std::shared_ptr<test::ManualMainLoop> loop = std::make_shared<test::ManualMainLoop>();
  std::shared_ptr<InMemoryDefaultsStore> defaults = std::make_shared<InMemoryDefaultsStore>();
  test::TempDir folder;
  std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
  std::shared_ptr<RecordingGuide> guide = std::make_shared<RecordingGuide>();
  std::shared_ptr<CountingVerifier> verifier;
  TestPermissions* permissions = nullptr;
  AppWelcome::Options startedWith;
  std::shared_ptr<AppWelcome> welcome;
  std::shared_ptr<WalkPlatform> platform;
  std::shared_ptr<UnlockModel> model;
};

TEST_F(WelcomeWalk, FromHelloToASealedFaceAndPasswordAndSavedTriggers) {
  welcome->beginWelcome(UnlockOnboardingMode::setUp);
  welcome->showWelcome();
  ASSERT_TRUE(at(UnlockOnboardingStep::welcome));
  ASSERT_TRUE(welcome->controller()->window());
  EXPECT_EQ(welcome->controller()->window()->windowTitle(), QStringLiteral("Welcome to Quorvale Unlock"));
  EXPECT_EQ(welcome->controller()->window()->cornerRadius(), 22);
  EXPECT_TRUE(pumpUntil([&] { return welcome->controller()->window()->windowOpacity() > 0.99; }, 3)) << "fades in";
  EXPECT_EQ(welcome->controller()->contentSize().width(), 560);
  EXPECT_FALSE(page()->backButton()->isVisible());
  EXPECT_EQ(welcome->root()->dots()->count(), 9);

  // Hello: Return goes on.
  pressReturn();
  ASSERT_TRUE(at(UnlockOnboardingStep::security));
  EXPECT_EQ(welcome->root()->dots()->index(), 1);

  // Security: held until ticked; Back keeps the tick.
  EXPECT_FALSE(page()->button()->isEnabled());
  pressReturn();
  EXPECT_EQ(step(), UnlockOnboardingStep::security) << "Return does nothing while unticked";
  click(page()->acknowledgement());
  EXPECT_TRUE(welcome->welcome()->facts().understood);
  EXPECT_TRUE(page()->button()->isEnabled());
  ASSERT_TRUE(page()->backButton()->isVisible());
  click(page()->backButton());
  ASSERT_TRUE(at(UnlockOnboardingStep::welcome));
  pressReturn();
  ASSERT_TRUE(at(UnlockOnboardingStep::security));
  EXPECT_TRUE(page()->acknowledgement()->isChecked());
  click(page()->button());
  ASSERT_TRUE(at(UnlockOnboardingStep::camera));

  // Camera: the allow press asks, and the grant moves on by itself after its pause.
  EXPECT_FALSE(page()->button()->isEnabled());
  click(page()->lineButton());
  EXPECT_EQ(permissions->cameraRequests, 1);
  ASSERT_TRUE(at(UnlockOnboardingStep::accessibility));

  // Typing: waiting, then granted; the window carries on by itself.
  click(page()->lineButton());
  EXPECT_TRUE(page()->status()->isVisible());
  EXPECT_TRUE(page()->description().line->waiting);
  permissions->grantTyping();
  ASSERT_TRUE(at(UnlockOnboardingStep::enrol));
  EXPECT_EQ(guide->calls, (std::vector<std::string>{"show", "granted", "dismiss"}));

  // Enrol: nothing starts by itself; Start runs the capture through all nine turns.
  EXPECT_FALSE(welcome->capture()->running());
  EXPECT_EQ(page()->button()->description().title, "Start");
  EXPECT_EQ(page()->ring()->accessibleName(), QStringLiteral("Face capture, 0 percent"));
  click(page()->button());
  ASSERT_TRUE(pumpUntil([&] { return welcome->capture()->running(); })) << welcome->capture()->problem().value_or("");
  EXPECT_EQ(page()->button()->description().title, "Stop");
  bool sawPreview = false;
  ASSERT_TRUE(pumpUntil(
      [&] {
        recognizer->hold(welcome->capture()->session().currentPose());
        sawPreview = sawPreview || page()->ring()->state().showsPreview();
        return welcome->welcome()->facts().enrolmentComplete;
      },
      60));
  EXPECT_TRUE(sawPreview) << "the disc showed the camera while it ran";
  EXPECT_EQ(page()->ring()->accessibleName(), QStringLiteral("Face captured"));
  EXPECT_EQ(page()->description().title, "Got your face");
  ASSERT_TRUE(page()->lineButton()->isVisible());
  EXPECT_EQ(page()->button()->description().title, "Continue");
  pressReturn();
  ASSERT_TRUE(at(UnlockOnboardingStep::name));

  // Name: filled from the account's full name; Return in the field goes on.
  EXPECT_EQ(page()->field()->edit()->text(), QStringLiteral("Robin"));
  page()->field()->edit()->clear();
  typeIntoField(QStringLiteral("Robin at home"));
  EXPECT_EQ(welcome->welcome()->facts().name, "Robin at home");
  returnInField();
  ASSERT_TRUE(at(UnlockOnboardingStep::password));

  // Password: a wrong one is turned down by PAM, the field empties at once and Return submits once.
  EXPECT_FALSE(page()->button()->isEnabled()) << "nothing typed";
  EXPECT_EQ(page()->field()->edit()->echoMode(), QLineEdit::Password);
  typeIntoField(QStringLiteral("not it"));
  EXPECT_TRUE(page()->button()->isEnabled());
  returnInField();
  EXPECT_TRUE(page()->field()->edit()->text().isEmpty()) << "the typed text leaves the widget on submission";
  returnInField();
  ASSERT_TRUE(
      pumpUntil([&] { return welcome->welcome()->passwordState().kind == UnlockWelcome::PasswordState::Kind::wrong; }));
  EXPECT_EQ(verifier->checks, 1) << "one submission, one check";
  ASSERT_EQ(step(), UnlockOnboardingStep::password) << "a second Return while checking does not go back";
  EXPECT_EQ(page()->description().field->mark, WelcomeFieldDescription::Mark::cross);
  EXPECT_TRUE(page()->field()->edit()->hasFocus()) << "the field keeps the keyboard after a wrong password";
  EXPECT_FALSE(model->hasPassword());

  typeIntoField(QString::fromStdString(kPassword));
  EXPECT_EQ(welcome->welcome()->passwordState().kind, UnlockWelcome::PasswordState::Kind::idle)
      << "typing again clears the problem";
  QTest::mouseClick(page()->button(), Qt::LeftButton, {}, page()->button()->rect().center());
  EXPECT_TRUE(page()->field()->edit()->text().isEmpty());
  EXPECT_EQ(welcome->welcome()->passwordState().kind, UnlockWelcome::PasswordState::Kind::checking);
  ASSERT_TRUE(pumpUntil(
      [&] { return welcome->welcome()->passwordState().kind == UnlockWelcome::PasswordState::Kind::saved; }, 15))
      << welcome->welcome()->passwordState().message;
  // Back inside the pause, then on again: the saved password is not asked twice, and Continue goes on.
  ASSERT_EQ(step(), UnlockOnboardingStep::password);
  click(page()->backButton());
  ASSERT_TRUE(at(UnlockOnboardingStep::name));
  pressReturn();
  ASSERT_TRUE(at(UnlockOnboardingStep::password));
  EXPECT_EQ(page()->button()->description().title, "Continue");
  EXPECT_TRUE(page()->button()->isEnabled());
  EXPECT_FALSE(page()->field()->edit()->isEnabled());
  pressReturn();
  ASSERT_TRUE(at(UnlockOnboardingStep::triggers));
  EXPECT_EQ(verifier->checks, 2);
  EXPECT_TRUE(model->hasPassword());
  EXPECT_TRUE(model->isEnrolled());
  ASSERT_EQ(model->identities().size(), 1U);
  EXPECT_EQ(model->identities().front().name, "Robin at home");
  const fs::path support = folder.path() / "support";
  EXPECT_TRUE(fs::exists(support / kFacesFileName));
  EXPECT_TRUE(fs::exists(support / kPasswordFileName));
  const auto saved = model->password().withSavedPassword(
      [](std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); });
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, kPassword);
  // Sealed: the password is nowhere in the file as it was typed.
  std::ifstream sealed(support / kPasswordFileName, std::ios::binary);
  const std::string contents((std::istreambuf_iterator<char>(sealed)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents.find("Harbour"), std::string::npos);

  // Triggers: no Back; a click anywhere on the Space row ticks it.
  ASSERT_TRUE(at(UnlockOnboardingStep::triggers));
  EXPECT_FALSE(page()->backButton()->isVisible());
  ASSERT_EQ(page()->rows().size(), 2U);
  click(page()->rows()[1]);
  EXPECT_EQ(page()->rows()[1]->row().ticked, std::optional<bool>(true));
  pressReturn();
  ASSERT_TRUE(at(UnlockOnboardingStep::done));

  // Done: Return turns it on, saves the choices and closes the window.
  pressReturn();
  EXPECT_FALSE(welcome->welcomeShowing());
  const auto settings = model->settings();
  EXPECT_EQ(settings.triggers, (UnlockTriggerSet{UnlockTrigger::onReturn, UnlockTrigger::onSpace}));
  EXPECT_TRUE(settings.hasFinishedWelcome);
  EXPECT_TRUE(settings.isEnabled);
  EXPECT_EQ(welcome->controller()->window(), nullptr);
  EXPECT_EQ(welcome->controller()->contentSize(), QSizeF(0, 0));
}

TEST_F(WelcomeWalk, CaptureAgainAndTheCloseRequestSaveNothing) {
  welcome->beginWelcome(UnlockOnboardingMode::addLook);
  welcome->showWelcome();
  ASSERT_TRUE(at(UnlockOnboardingStep::enrol));
  EXPECT_FALSE(page()->backButton()->isVisible()) << "the first step of adding a look";
  EXPECT_EQ(page()->description().title, "Another look");
  click(page()->button());
  ASSERT_TRUE(pumpUntil(
      [&] {
        recognizer->hold(welcome->capture()->session().currentPose());
        return welcome->welcome()->facts().enrolmentComplete;
      },
      60));
  click(page()->lineButton());
  EXPECT_FALSE(welcome->welcome()->facts().enrolmentComplete);
  EXPECT_FALSE(welcome->capture()->running()) << "the camera waits for Start";
  EXPECT_TRUE(welcome->capture()->session().capturedPoses().empty());
  for (const auto& sector :
       EnrolmentRingGeometry::sectors(page()->ring()->state().captured, 0, false, page()->ring()->state().done)) {
    EXPECT_EQ(sector.state, EnrolmentRingGeometry::SectorState::track);
  }
  EXPECT_EQ(page()->button()->description().title, "Start");

  // The window manager's close: nothing saved, the window fades and goes.
  welcome->controller()->window()->close();
  EXPECT_FALSE(welcome->welcomeShowing());
  EXPECT_EQ(welcome->controller()->window(), nullptr);
  EXPECT_FALSE(model->isEnrolled());
}

// Closing while the camera runs ends the look there and then: no hidden window, no camera left on.
TEST_F(WelcomeWalk, ClosingWhileTheCameraRunsStopsIt) {
  welcome->beginWelcome(UnlockOnboardingMode::addLook);
  welcome->showWelcome();
  ASSERT_TRUE(at(UnlockOnboardingStep::enrol));
  click(page()->button());
  ASSERT_TRUE(pumpUntil([&] { return welcome->capture()->running(); })) << welcome->capture()->problem().value_or("");
  QPointer<UnlockWelcomeWindow> window = welcome->controller()->window();
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(welcome->welcomeShowing());
  EXPECT_FALSE(welcome->capture()->running());
  EXPECT_TRUE(pumpUntil([&] { return window.isNull(); }, 5)) << "the closed window goes, it is not kept hidden";
  EXPECT_FALSE(model->isEnrolled());
}

// With no camera the set-up still has a way out on every page, and a way on once one is plugged in.
TEST_F(WelcomeWalk, WithNoCameraEveryPageClosesAndAPluggedCameraMovesOn) {
  permissions->camera = CameraPermission::noCamera;
  const auto window = [&] { return welcome->controller()->window(); };
  const auto closed = [&] { return !welcome->welcomeShowing() && window() == nullptr; };
  // Opens set-up, which resumes on the page it was closed on, and walks on to the step as the user would.
  UnlockOnboardingStep closedOn = UnlockOnboardingStep::welcome;
  const auto openAt = [&](UnlockOnboardingStep wanted) {
    welcome->beginWelcome(UnlockOnboardingMode::setUp);
    welcome->showWelcome();
    ASSERT_TRUE(at(closedOn)) << "set-up resumes where it was closed";
    if (wanted == step()) return;
    if (step() == UnlockOnboardingStep::welcome) {
      pressReturn();
      ASSERT_TRUE(at(UnlockOnboardingStep::security));
      if (wanted == UnlockOnboardingStep::security) return;
    }
    click(page()->acknowledgement());
    pressReturn();
    ASSERT_TRUE(at(UnlockOnboardingStep::camera));
  };
  struct Case {
    const char* how;
    UnlockOnboardingStep step;
    std::function<void()> close;
  };
  const Case cases[] = {
      {"Escape", UnlockOnboardingStep::welcome, [&] { QTest::keyClick(window(), Qt::Key_Escape); }},
      {"the close button", UnlockOnboardingStep::security, [&] { click(window()->closeButton()); }},
      {"Ctrl+W", UnlockOnboardingStep::camera, [&] { QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier); }},
      {"Set Up Later", UnlockOnboardingStep::camera, [&] { click(page()->lineButton()); }},
      {"Escape", UnlockOnboardingStep::camera, [&] { QTest::keyClick(window(), Qt::Key_Escape); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " at step " + std::to_string(int(c.step)));
    openAt(c.step);
    ASSERT_TRUE(window()->closeButton()->isVisible());
    ASSERT_TRUE(window()->minimiseButton()->isVisible());
    c.close();
    EXPECT_TRUE(pumpUntil(closed, 3));
    closedOn = c.step;
  }

  // The update window (Update your login password) closes too: Escape with its field focused, its
  // Cancel, and the window's close button; nothing is checked or saved.
  const std::pair<const char*, std::function<void()>> updateCloses[] = {
      {"Escape in the field",
       [&] {
         page()->field()->edit()->setFocus();
         QTest::keyClick(page()->field()->edit(), Qt::Key_Escape);
       }},
      {"Cancel",
       [&] {
         ASSERT_TRUE(page()->secondButton()->isVisible());
         EXPECT_EQ(page()->secondButton()->description().title, "Cancel");
         click(page()->secondButton());
       }},
      {"the close button", [&] { click(window()->closeButton()); }},
  };
  for (const auto& [how, close] : updateCloses) {
    SCOPED_TRACE(how);
    welcome->beginWelcome(UnlockOnboardingMode::updatePassword);
    welcome->showWelcome();
    ASSERT_TRUE(at(UnlockOnboardingStep::password));
    typeIntoField(QStringLiteral("half typed"));
    close();
    EXPECT_TRUE(pumpUntil(closed, 3));
  }
  EXPECT_EQ(verifier->checks, 0);
  EXPECT_FALSE(model->hasPassword());

  // The no-camera page says what to do and waits; a camera plugged in moves it on by itself.
  openAt(UnlockOnboardingStep::camera);
  EXPECT_EQ(page()->description().title, "Connect a camera");
  EXPECT_TRUE(page()->description().line->waiting);
  EXPECT_FALSE(page()->button()->isEnabled());
  pumpUntil([] { return false; }, 1.0);
  EXPECT_EQ(step(), UnlockOnboardingStep::camera) << "nothing moves without a camera";
  permissions->plugCamera();
  ASSERT_TRUE(at(UnlockOnboardingStep::accessibility));
  EXPECT_EQ(permissions->cameraRequests, 0) << "plugging it in was enough";
}

// The application quits (or the session ends) in the middle of set-up; started again, it opens set-up
// on the page it was on, with "I understand" still ticked.
TEST_F(WelcomeWalk, ARestartInTheMiddleOfSetUpResumesWhereItWas) {
  welcome->beginWelcome(UnlockOnboardingMode::setUp);
  welcome->showWelcome();
  ASSERT_TRUE(at(UnlockOnboardingStep::welcome));
  pressReturn();
  ASSERT_TRUE(at(UnlockOnboardingStep::security));
  click(page()->acknowledgement());
  pressReturn();
  ASSERT_TRUE(at(UnlockOnboardingStep::camera));

  restart();
  welcome->beginWelcome(UnlockOnboardingMode::setUp);
  welcome->showWelcome();
  ASSERT_TRUE(at(UnlockOnboardingStep::camera)) << "set-up resumes on its page after a restart";
  EXPECT_EQ(welcome->root()->dots()->index(), 2);
  click(page()->backButton());
  ASSERT_TRUE(at(UnlockOnboardingStep::security));
  EXPECT_TRUE(page()->acknowledgement()->isChecked()) << "\"I understand\" stays ticked";
  EXPECT_TRUE(page()->button()->isEnabled());
}

// With the keyboard alone: Tab reaches every control of a page and rings the one it is on; Space
// ticks "I understand" and Return then goes on, as it does after a click on it.
TEST_F(WelcomeWalk, TheKeyboardReachesRingsAndPressesEveryControl) {
  welcome->beginWelcome(UnlockOnboardingMode::setUp);
  welcome->showWelcome();
  ASSERT_TRUE(at(UnlockOnboardingStep::welcome));
  QWidget* window = welcome->controller()->window();
  ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window; }));
  // Whether the focused control looks different from the same control without the focus.
  const auto ringed = [&](QWidget* control) {
    const QImage focused = control->grab().toImage();
    page()->setFocus(Qt::OtherFocusReason);
    settle();
    const QImage plain = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    settle();
    return focused != plain;
  };
  // Tabs round the page once; every control it lands on, in order.
  const auto tabRound = [&] {
    std::vector<QWidget*> reached;
    for (int i = 0; i < 12; ++i) {
      QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : window;
      QTest::keyClick(from, Qt::Key_Tab);
      settle();
      QWidget* now = QApplication::focusWidget();
      if (!now || (!reached.empty() && now == reached.front())) break;
      reached.push_back(now);
    }
    return reached;
  };
  const auto expectRingedRound = [&](const std::vector<QWidget*>& wanted) {
    const auto reached = tabRound();
    for (QWidget* control : wanted) {
      SCOPED_TRACE(control->accessibleName().toStdString());
      const auto found = std::find(reached.begin(), reached.end(), control);
      ASSERT_NE(found, reached.end()) << "not reached by Tab";
      control->setFocus(Qt::TabFocusReason);
      settle();
      EXPECT_TRUE(ringed(control)) << "no focus ring";
    }
    for (QWidget* control : reached) EXPECT_TRUE(control->isVisible() && control->isEnabled());
  };

  // The first page: the very first Tab rings what it lands on, and the window's own buttons are in
  // the round too.
  QTest::keyClick(window, Qt::Key_Tab);
  settle();
  ASSERT_TRUE(QApplication::focusWidget());
  EXPECT_TRUE(ringed(QApplication::focusWidget())) << "the first Tab shows no ring";
  auto* frame = welcome->controller()->window();
  expectRingedRound({page()->button(), frame->closeButton(), frame->minimiseButton()});
  page()->button()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(page()->button(), Qt::Key_Return);
  ASSERT_TRUE(at(UnlockOnboardingStep::security));

  expectRingedRound({page()->acknowledgement(), page()->backButton()});
  page()->acknowledgement()->setFocus(Qt::TabFocusReason);
  settle();
  QTest::keyClick(page()->acknowledgement(), Qt::Key_Space);
  settle();
  ASSERT_TRUE(welcome->welcome()->facts().understood) << "Space ticks it";
  expectRingedRound({page()->acknowledgement(), page()->button(), page()->backButton()});
  page()->acknowledgement()->setFocus(Qt::TabFocusReason);
  settle();
  QTest::keyClick(page()->acknowledgement(), Qt::Key_Return);
  ASSERT_TRUE(at(UnlockOnboardingStep::camera)) << "Return goes on; it does not untick";
  EXPECT_TRUE(welcome->welcome()->facts().understood);

  // Back, then a click on the tick and Return: the click leaves Return to the page.
  click(page()->backButton());
  ASSERT_TRUE(at(UnlockOnboardingStep::security));
  click(page()->acknowledgement());
  click(page()->acknowledgement());
  ASSERT_TRUE(welcome->welcome()->facts().understood);
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Return);
  ASSERT_TRUE(at(UnlockOnboardingStep::camera));
  EXPECT_TRUE(welcome->welcome()->facts().understood);

  // The camera page's own button beside its line, and Back.
  ASSERT_TRUE(page()->lineButton()->isVisible());
  expectRingedRound({page()->lineButton(), page()->backButton(), frame->closeButton()});

  // Return presses the ringed control: Back goes back, not on.
  page()->backButton()->setFocus(Qt::TabFocusReason);
  settle();
  QTest::keyClick(page()->backButton(), Qt::Key_Return);
  ASSERT_TRUE(at(UnlockOnboardingStep::security)) << "Return with Back ringed went elsewhere";
  // The ringed close button closes the window, as its click does.
  frame = welcome->controller()->window();
  frame->closeButton()->setFocus(Qt::TabFocusReason);
  settle();
  QTest::keyClick(frame->closeButton(), Qt::Key_Return);
  settle();
  EXPECT_FALSE(welcome->welcome()->isShowing()) << "Return on the ringed close button";
}

// Set-up from a recording (--camera): the real face models over the real clip, through the capture.
// The clip never looks up, so the nine guided turns could never be done; the recording's enrolment
// takes the turns it shows, says so, and ends.
TEST_F(WelcomeWalk, FromARecordingTheEnrolmentTakesTheTurnsItShowsAndEnds) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "the face model files (scripts/bootstrap installs them)");
  const auto clips = test::livenessFixturesDir();
  QUORVALE_REQUIRE(clips && std::filesystem::exists(*clips / "live-d12.mp4"), "the live clips in the shared fixtures");
  auto options = startedWith;
  options.camera = std::make_shared<FileCaptureBackend>(*clips / "live-d12.mp4", 25, true);
  options.recordedCamera = true;
  options.loadRecognizer = EnrolmentCapture::loaderFrom(test::buildModelFolder());
  TearDown();
  start(options);

  welcome->beginWelcome(UnlockOnboardingMode::setUp);
  welcome->showWelcome();
  ASSERT_TRUE(at(UnlockOnboardingStep::welcome));
  pressReturn();
  ASSERT_TRUE(at(UnlockOnboardingStep::security));
  click(page()->acknowledgement());
  pressReturn();
  ASSERT_TRUE(at(UnlockOnboardingStep::camera));
  click(page()->lineButton());
  ASSERT_TRUE(at(UnlockOnboardingStep::accessibility));
  click(page()->lineButton());
  permissions->grantTyping();
  ASSERT_TRUE(at(UnlockOnboardingStep::enrol));
  EXPECT_NE(page()->description().text.find("recording"), std::string::npos) << page()->description().text;

  click(page()->button());
  // The model's clock follows real time here, as the recording plays in real time.
  auto last = std::chrono::steady_clock::now();
  const auto end = last + std::chrono::seconds(240);
  std::set<std::string> prompts;
  while (!welcome->welcome()->facts().enrolmentComplete && std::chrono::steady_clock::now() < end) {
    const auto now = std::chrono::steady_clock::now();
    loop->advance(std::chrono::duration<double>(now - last).count());
    last = now;
    QApplication::processEvents();
    if (welcome->capture()->running()) prompts.insert(welcome->capture()->session().prompt());
    ASSERT_FALSE(welcome->capture()->problem()) << *welcome->capture()->problem();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(welcome->welcome()->facts().enrolmentComplete);
  const auto& session = welcome->capture()->session();
  std::string taken;
  for (const auto pose : session.takenPoses()) taken += std::string(sampleLabel(pose)) + " ";
  SCOPED_TRACE("taken: " + taken);
  EXPECT_GE(session.takenPoses().size(), std::size_t(EnrollmentSession::recordingMinimumPoses));
  EXPECT_LT(session.takenPoses().size(), 9U) << "the clip never looks up";
  EXPECT_FALSE(prompts.contains(std::string(instruction(EnrollmentPose::left)))) << "no turn is asked of a recording";
  EXPECT_EQ(page()->description().title, "Got your face");
  ASSERT_TRUE(page()->description().line);
  EXPECT_EQ(page()->description().line->text,
            std::to_string(session.takenPoses().size()) + " of nine turns taken from the recording");
  EXPECT_EQ(page()->button()->description().title, "Continue");
  pressReturn();
  ASSERT_TRUE(at(UnlockOnboardingStep::name));
}

}  // namespace
}  // namespace quorvale
