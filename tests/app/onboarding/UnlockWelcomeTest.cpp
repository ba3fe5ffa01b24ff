// The welcome flow walked in its three modes against pretend neighbours and a hand-driven loop.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "QuorvaleUnlock/onboarding/AccountName.h"
#include "QuorvaleUnlock/onboarding/UnlockWelcome.h"
#include "QuorvaleUnlockCore/storage/Vault.h"
#include "tests/support/EnrolmentFrames.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Step = UnlockOnboardingStep;
using Mode = UnlockOnboardingMode;
using State = UnlockWelcome::PasswordState;

struct PretendEngine final : WelcomeEngine {
  UnlockSettings saved;
  int settingsChanges = 0;
  bool enrolled = true;
  bool password = true;
  int refreshes = 0;
  int loginItemSetUps = 0;
  bool takesBytes = true;

  struct PasswordCall {
    std::optional<std::string> name;
    std::optional<std::vector<FaceSample>> samples;
    std::string bytes;
    std::shared_ptr<SecretBytes> holder;
    std::function<void(PasswordCheckResult)> done;
  };
  std::vector<PasswordCall> passwordCalls;
  struct FaceCall {
    std::string name;
    std::size_t samples = 0;
    std::function<void(std::expected<void, LookSaveFailure>)> done;
  };
  std::vector<FaceCall> faceCalls;

  UnlockSettings settings() const override { return saved; }
  void changeSettings(const UnlockSettings& settings) override {
    saved = settings;
    ++settingsChanges;
  }
  bool isEnrolled() const override { return enrolled; }
  bool hasPassword() const override { return password; }
  void refresh() override { ++refreshes; }
  void setUpLoginItemOnce() override { ++loginItemSetUps; }
  std::optional<std::string> chosenCameraID() override { return std::nullopt; }
  void saveFace(const std::string& name, const std::vector<FaceSample>& samples,
                std::function<void(std::expected<void, LookSaveFailure>)> done) override {
    faceCalls.push_back({name, samples.size(), std::move(done)});
  }
  void saveFaceAndPassword(const std::optional<std::string>& name,
                           const std::optional<std::vector<FaceSample>>& samples,
                           const std::shared_ptr<SecretBytes>& holder,
                           std::function<void(PasswordCheckResult)> done) override {
    std::string bytes(reinterpret_cast<const char*>(holder->data()), holder->size());
    if (takesBytes) SecretBytes taken = std::move(*holder);
    passwordCalls.push_back({name, samples, bytes, holder, std::move(done)});
  }
};

struct PretendWindow final : WelcomeWindow {
  int shows = 0, closes = 0;
  void show() override { ++shows; }
  void close() override { ++closes; }
};

struct PretendGuide final : WelcomeSettingsGuide {
  std::optional<Texts> shown;
  int granted = 0, dismissals = 0;
  void show(const Texts& texts) override { shown = texts; }
  void markGranted() override { ++granted; }
  void dismiss() override { ++dismissals; }
};

struct PretendPermissions final : WelcomePermissions {
  CameraPermission camera = CameraPermission::notDetermined;
  bool typing = false;
  std::vector<std::function<void(bool)>> cameraRequests;
  int watchStarts = 0, typingRequests = 0, cameraPages = 0;
  ObserverList<bool> typingObservers;

  CameraPermission cameraPermission() override { return camera; }
  void requestCameraAccess(std::function<void(bool)> done) override { cameraRequests.push_back(std::move(done)); }
  std::optional<std::string> openCameraSettings() override {
    ++cameraPages;
    return "Add yourself to the video group.";
  }
  bool typingAllowed() override { return typing || lifts; }
  bool sessionLiftsLock() override { return lifts; }
  bool lifts = false;  // the lock screen opens when the session asks
  void startWatchingTyping() override { ++watchStarts; }
  void requestTypingAccess() override { ++typingRequests; }
  // What the typing step is told; none where the system has a settings list to switch it on in.
  std::optional<std::string> typingAdvice = "Install the uinput rule.";
  std::optional<std::string> openTypingSettings() override { return typingAdvice; }
  Subscription typingChanges(std::function<void(bool)> observer) override {
    return typingObservers.add(std::move(observer));
  }
  ObserverList<> cameraObservers;
  Subscription cameraChanges(std::function<void()> observer) override {
    return cameraObservers.add(std::move(observer));
  }
  void changeTyping(bool allowed) {
    typing = allowed;
    typingObservers.notify(allowed);
  }
};

struct PretendCapture final : WelcomeCapture {
  EnrollmentSession current{0};
  std::function<void()> onComplete;
  int stops = 0, resets = 0;
  void stop() override { ++stops; }
  void reset() override {
    ++resets;
    current = EnrollmentSession(0);
  }
  const EnrollmentSession& session() const override { return current; }
  void setOnComplete(std::function<void()> callback) override { onComplete = std::move(callback); }
  void complete() {
    current = test::completedSession();
    ++stops;
    onComplete();
  }
};

class UnlockWelcomeTest : public ::testing::Test {
 protected:
  test::ManualMainLoop loop;
  PretendEngine engine;
  PretendWindow window;
  PretendGuide guide;
  PretendPermissions permissions;
  PretendCapture capture;
  std::string fullName = "  Ada  Lovelace";
  std::unique_ptr<UnlockWelcome> welcome = std::make_unique<UnlockWelcome>(
      UnlockWelcome::Services{loop, engine, window, guide, permissions, capture, [this] { return fullName; }});

  void submit(std::string text) { welcome->savePassword(text); }
  // Walks a set-up to the given step with every permission and the enrolment in place.
  void setUpTo(Step step) {
    permissions.camera = CameraPermission::granted;
    permissions.typing = true;
    welcome->begin(Mode::setUp);
    welcome->setUnderstood(true);
    while (welcome->flow().step != step) {
      if (welcome->flow().step == Step::enrol && !welcome->facts().enrolmentComplete) capture.complete();
      if (welcome->flow().step == Step::password && !welcome->facts().passwordSaved) {
        submit("hunter2");
        engine.passwordCalls.back().done(PasswordCheckResult::correct());
        loop.advance(UnlockWelcome::passwordPause);
        continue;
      }
      welcome->next();
    }
  }
};

TEST_F(UnlockWelcomeTest, SetUpWalksEveryStepAndSavesTheResultsAtTheEnd) {
  engine.saved.triggers = {UnlockTrigger::onSpace};
  welcome->begin(Mode::setUp);
  EXPECT_TRUE(welcome->isShowing());
  EXPECT_EQ(capture.resets, 1);
  EXPECT_EQ(welcome->facts().name, "Ada");
  EXPECT_EQ(welcome->facts().triggers, UnlockTriggerSet{UnlockTrigger::onSpace});
  EXPECT_EQ(welcome->flow().step, Step::welcome);

  welcome->next();
  EXPECT_EQ(welcome->flow().step, Step::security);
  welcome->next();
  EXPECT_EQ(welcome->flow().step, Step::security) << "Continue needs the acknowledgement";
  welcome->setUnderstood(true);
  welcome->next();
  EXPECT_EQ(welcome->flow().step, Step::camera);

  // The camera: undecided, then allowed in the system's answer, then the pause.
  welcome->next();
  EXPECT_EQ(welcome->flow().step, Step::camera);
  welcome->allowCamera();
  ASSERT_EQ(permissions.cameraRequests.size(), 1U);
  permissions.camera = CameraPermission::granted;
  permissions.cameraRequests[0](true);
  EXPECT_TRUE(welcome->facts().cameraAllowed);
  EXPECT_EQ(engine.refreshes, 1);
  loop.advance(0.69);
  EXPECT_EQ(welcome->flow().step, Step::camera);
  loop.advance(0.02);
  EXPECT_EQ(welcome->flow().step, Step::accessibility);
  EXPECT_TRUE(welcome->flow().forward);

  // Typing access through the system's advice: no list to point a guide at.
  welcome->allowAccessibility();
  EXPECT_TRUE(welcome->waitingForAccessibility());
  EXPECT_EQ(permissions.watchStarts, 1);
  EXPECT_EQ(permissions.typingRequests, 1);
  EXPECT_EQ(welcome->permissionAdvice(), "Install the uinput rule.");
  EXPECT_FALSE(guide.shown);
  permissions.changeTyping(true);
  EXPECT_TRUE(welcome->facts().accessibilityAllowed);
  EXPECT_EQ(guide.granted, 0);
  loop.advance(0.89);
  EXPECT_EQ(welcome->flow().step, Step::accessibility);
  loop.advance(0.02);
  EXPECT_EQ(welcome->flow().step, Step::enrol);
  EXPECT_EQ(window.shows, 1);
  EXPECT_GE(guide.dismissals, 1);
  EXPECT_FALSE(welcome->waitingForAccessibility());
  EXPECT_FALSE(welcome->permissionAdvice());

  // Enrolment: Continue waits for the nine poses; leaving the step stops the camera.
  welcome->next();
  EXPECT_EQ(welcome->flow().step, Step::enrol);
  capture.complete();
  EXPECT_TRUE(welcome->facts().enrolmentComplete);
  EXPECT_EQ(welcome->flow().step, Step::enrol) << "completing the enrolment does not move on";
  const int stopsBefore = capture.stops;
  welcome->next();
  EXPECT_EQ(welcome->flow().step, Step::name);
  EXPECT_EQ(capture.stops, stopsBefore + 1);
  welcome->next();
  EXPECT_EQ(welcome->flow().step, Step::password);

  // The password goes with the look in one save.
  submit("hunter2");
  EXPECT_EQ(welcome->passwordState(), State::checking());
  submit("again");
  ASSERT_EQ(engine.passwordCalls.size(), 1U) << "a submission while checking is ignored";
  EXPECT_EQ(engine.passwordCalls[0].bytes, "hunter2");
  EXPECT_EQ(engine.passwordCalls[0].name, "Ada");
  ASSERT_TRUE(engine.passwordCalls[0].samples);
  EXPECT_EQ(engine.passwordCalls[0].samples->size(), 18U);
  engine.passwordCalls[0].done(PasswordCheckResult::correct());
  EXPECT_EQ(welcome->passwordState(), State::saved());
  EXPECT_TRUE(welcome->facts().passwordSaved);
  loop.advance(0.89);
  EXPECT_EQ(welcome->flow().step, Step::password);
  loop.advance(0.02);
  EXPECT_EQ(welcome->flow().step, Step::triggers);

  welcome->back();
  EXPECT_EQ(welcome->flow().step, Step::triggers) << "no way back from the triggers in set-up";
  welcome->toggleTrigger(UnlockTrigger::onSpace);
  EXPECT_TRUE(welcome->facts().triggers.empty());
  welcome->next();
  EXPECT_EQ(welcome->flow().step, Step::done);
  welcome->back();
  EXPECT_EQ(welcome->flow().step, Step::done);
  EXPECT_EQ(engine.settingsChanges, 0) << "nothing is saved before the end";

  welcome->next();
  EXPECT_TRUE(welcome->flow().isFinished);
  EXPECT_FALSE(welcome->isShowing());
  EXPECT_TRUE(engine.saved.triggers.empty());
  EXPECT_TRUE(engine.saved.hasFinishedWelcome);
  EXPECT_TRUE(engine.saved.isEnabled);
  EXPECT_EQ(engine.loginItemSetUps, 1);
  EXPECT_EQ(window.closes, 1);
}

TEST_F(UnlockWelcomeTest, TheGuideShowsOnlyWhereTheSystemHasAListToSwitchItOnIn) {
  permissions.typingAdvice.reset();
  setUpTo(Step::accessibility);
  permissions.changeTyping(false);
  welcome->allowAccessibility();
  EXPECT_FALSE(welcome->permissionAdvice());
  ASSERT_TRUE(guide.shown);
  EXPECT_EQ(guide.shown->title, "Turn on Quorvale Unlock");
  EXPECT_EQ(guide.shown->grantedTitle, "Quorvale Unlock is on");
  EXPECT_EQ(guide.shown->grantedDetail, "Taking you back\u2026");
  permissions.changeTyping(true);
  EXPECT_EQ(guide.granted, 1);
  loop.advance(UnlockWelcome::accessibilityPause);
  EXPECT_EQ(welcome->flow().step, Step::enrol);
  EXPECT_GE(guide.dismissals, 1);
}

TEST_F(UnlockWelcomeTest, CaptureAgainForgetsTheFaceAndHoldsTheFlowAtTheEnrolment) {
  setUpTo(Step::enrol);
  capture.complete();
  ASSERT_TRUE(welcome->facts().enrolmentComplete);
  int changes = 0;
  auto watch = welcome->observe([&] { ++changes; });
  const int resets = capture.resets;
  welcome->captureAgain();
  EXPECT_FALSE(welcome->facts().enrolmentComplete);
  EXPECT_EQ(capture.resets, resets + 1);
  EXPECT_TRUE(capture.session().samples().empty());
  EXPECT_GE(changes, 1);
  welcome->next();
  EXPECT_EQ(welcome->flow().step, Step::enrol) << "no face, no moving on";
}

TEST_F(UnlockWelcomeTest, FinishingASetUpEnablesUnlockingOnlyWithAFaceAndThePassword) {
  for (const auto& [enrolled, password] : {std::pair{true, false}, {false, true}, {false, false}, {true, true}}) {
    engine.enrolled = enrolled;
    engine.password = password;
    setUpTo(Step::done);
    welcome->next();
    EXPECT_EQ(engine.saved.isEnabled, enrolled && password) << enrolled << password;
    EXPECT_TRUE(engine.saved.hasFinishedWelcome);
  }
}

TEST_F(UnlockWelcomeTest, AddLookSavesTheLookFromTheNameStepAndClosesWhenSaved) {
  welcome->begin(Mode::addLook);
  EXPECT_EQ(welcome->flow().step, Step::enrol);
  EXPECT_EQ(welcome->facts().name, "");
  welcome->back();
  EXPECT_EQ(welcome->flow().step, Step::enrol);
  capture.complete();
  welcome->next();
  EXPECT_EQ(welcome->flow().step, Step::name);

  welcome->setName("  \n ");
  welcome->next();
  EXPECT_TRUE(engine.faceCalls.empty()) << "a blank name saves nothing";
  welcome->setName("At work");
  welcome->next();
  EXPECT_TRUE(welcome->savingLook());
  welcome->next();
  ASSERT_EQ(engine.faceCalls.size(), 1U) << "a second Continue while saving is ignored";
  EXPECT_EQ(engine.faceCalls[0].name, "At work");
  EXPECT_EQ(engine.faceCalls[0].samples, 18U);
  EXPECT_EQ(welcome->flow().step, Step::name) << "the flow moves only once the look is saved";

  engine.faceCalls[0].done(std::unexpected(LookSaveFailure{true, {}}));
  EXPECT_FALSE(welcome->savingLook());
  EXPECT_FALSE(welcome->lookProblem()) << "a cancelled owner check says nothing";

  welcome->next();
  engine.faceCalls[1].done(std::unexpected(LookSaveFailure{false, "The vault couldn\u2019t be opened."}));
  EXPECT_EQ(welcome->lookProblem(), "The vault couldn\u2019t be opened.");
  EXPECT_EQ(welcome->flow().step, Step::name);

  welcome->next();
  EXPECT_FALSE(welcome->lookProblem()) << "a new save clears the last problem";
  engine.faceCalls[2].done({});
  EXPECT_FALSE(welcome->savingLook());
  EXPECT_TRUE(welcome->flow().isFinished);
  EXPECT_FALSE(welcome->isShowing());
  EXPECT_EQ(window.closes, 1);
  EXPECT_EQ(engine.settingsChanges, 0) << "adding a look saves no settings";
}

TEST_F(UnlockWelcomeTest, AddLookSavesNothingBeforeTheEnrolmentIsComplete) {
  welcome->begin(Mode::addLook);
  welcome->setName("Glasses");
  welcome->saveLook();
  EXPECT_TRUE(engine.faceCalls.empty());
  EXPECT_FALSE(welcome->savingLook());
}

TEST_F(UnlockWelcomeTest, UpdatePasswordSavesThePasswordAloneAndFinishes) {
  capture.current = test::completedSession();
  welcome->begin(Mode::updatePassword);
  EXPECT_EQ(welcome->flow().step, Step::password);
  EXPECT_EQ(welcome->facts().name, "Ada");
  capture.current = test::completedSession();

  submit("wrong one");
  engine.passwordCalls.back().done(PasswordCheckResult::incorrect());
  EXPECT_EQ(welcome->passwordState(), State::wrong());
  welcome->clearPasswordProblem();
  EXPECT_EQ(welcome->passwordState(), State::idle());

  submit("right one");
  engine.passwordCalls.back().done(
      PasswordCheckResult::unavailable("Your password was cancelled, so nothing was saved."));
  EXPECT_EQ(welcome->passwordState(), State::failed("Your password was cancelled, so nothing was saved."));
  welcome->clearPasswordProblem();
  EXPECT_EQ(welcome->passwordState(), State::idle());

  submit("right one");
  welcome->clearPasswordProblem();
  EXPECT_EQ(welcome->passwordState(), State::checking()) << "an edit while checking changes nothing";
  engine.passwordCalls.back().done(PasswordCheckResult::correct());
  welcome->clearPasswordProblem();
  EXPECT_EQ(welcome->passwordState(), State::saved()) << "an edit while saved changes nothing";
  for (const auto& call : engine.passwordCalls) {
    EXPECT_FALSE(call.samples) << "no face goes with a password update";
    EXPECT_FALSE(call.name);
  }
  loop.advance(UnlockWelcome::passwordPause);
  EXPECT_TRUE(welcome->flow().isFinished);
  EXPECT_FALSE(welcome->isShowing());
  EXPECT_EQ(window.closes, 1);
  EXPECT_EQ(engine.settingsChanges, 0);
}

TEST_F(UnlockWelcomeTest, ThePasswordBytesAreWipedOnEveryPath) {
  struct Case {
    PasswordCheckResult result;
    bool engineTakesBytes;
  };
  const Case cases[] = {
      {PasswordCheckResult::correct(), true},         {PasswordCheckResult::incorrect(), true},
      {PasswordCheckResult::unavailable("no"), true}, {PasswordCheckResult::correct(), false},
      {PasswordCheckResult::incorrect(), false},      {PasswordCheckResult::unavailable("no"), false}};
  for (const Case& c : cases) {
    engine.takesBytes = c.engineTakesBytes;
    engine.passwordCalls.clear();
    welcome->begin(Mode::updatePassword);
    std::string typed = "s3cret pass";
    welcome->savePassword(typed);
    EXPECT_TRUE(typed.empty()) << "the typed text is wiped at once";
    ASSERT_EQ(engine.passwordCalls.size(), 1U);
    EXPECT_EQ(engine.passwordCalls[0].bytes, "s3cret pass");
    EXPECT_TRUE(engine.passwordCalls[0].holder->empty()) << "nothing stays in the holder";
    engine.passwordCalls[0].done(c.result);
    EXPECT_TRUE(engine.passwordCalls[0].holder->empty());
  }

  // Ignored submissions wipe the text too, and an empty one changes nothing.
  welcome->begin(Mode::updatePassword);
  submit("first");
  std::string second = "second";
  welcome->savePassword(second);
  EXPECT_TRUE(second.empty());
  welcome->begin(Mode::updatePassword);
  engine.passwordCalls.clear();
  std::string empty;
  welcome->savePassword(empty);
  EXPECT_TRUE(engine.passwordCalls.empty());
  EXPECT_EQ(welcome->passwordState(), State::idle());
}

// Back and on again inside the pause: the password page then waits for Continue; it does not move
// on by itself under the user's hands.
TEST_F(UnlockWelcomeTest, BackAndOnAgainInsideThePauseWaitsForContinue) {
  setUpTo(Step::password);
  submit("hunter2");
  engine.passwordCalls.back().done(PasswordCheckResult::correct());
  loop.advance(0.1);
  welcome->back();
  welcome->next();
  ASSERT_EQ(welcome->flow().step, Step::password);
  loop.advance(UnlockWelcome::passwordPause + 0.1);
  EXPECT_EQ(welcome->flow().step, Step::password);
  EXPECT_EQ(welcome->passwordAction(), UnlockWelcome::PasswordAction::continueOn);
  welcome->next();
  EXPECT_EQ(welcome->flow().step, Step::triggers);
}

TEST_F(UnlockWelcomeTest, ComingBackToASavedPasswordStillOffersContinue) {
  setUpTo(Step::password);
  EXPECT_EQ(welcome->passwordAction(), UnlockWelcome::PasswordAction::save);
  submit("hunter2");
  EXPECT_EQ(welcome->passwordAction(), UnlockWelcome::PasswordAction::busy);
  engine.passwordCalls.back().done(PasswordCheckResult::correct());
  welcome->back();
  EXPECT_EQ(welcome->flow().step, Step::name);
  loop.advance(UnlockWelcome::passwordPause + 0.1);
  EXPECT_EQ(welcome->flow().step, Step::name) << "the pause keeps the user where they went";

  welcome->next();
  ASSERT_EQ(welcome->flow().step, Step::password);
  EXPECT_EQ(welcome->passwordAction(), UnlockWelcome::PasswordAction::continueOn);
  welcome->next();
  EXPECT_EQ(welcome->flow().step, Step::triggers);
}

TEST_F(UnlockWelcomeTest, ARetriedPasswordSaveSendsTheLookOnlyUntilItWasSaved) {
  setUpTo(Step::enrol);
  capture.complete();
  welcome->next();
  welcome->next();
  ASSERT_EQ(welcome->flow().step, Step::password);

  submit("typo");
  engine.passwordCalls.back().done(PasswordCheckResult::incorrect());
  submit("hunter2");
  engine.passwordCalls.back().done(PasswordCheckResult::correct());
  welcome->back();
  welcome->next();
  submit("hunter2");
  ASSERT_EQ(engine.passwordCalls.size(), 3U);
  EXPECT_TRUE(engine.passwordCalls[0].samples) << "a refused password saved no look";
  EXPECT_TRUE(engine.passwordCalls[1].samples);
  EXPECT_FALSE(engine.passwordCalls[2].samples) << "the saved look is not sent again";
  EXPECT_FALSE(engine.passwordCalls[2].name);
}

TEST_F(UnlockWelcomeTest, AFaceCapturedAgainAfterTheSaveIsSentWithTheNextSave) {
  setUpTo(Step::password);
  submit("hunter2");
  ASSERT_TRUE(engine.passwordCalls.back().samples);
  engine.passwordCalls.back().done(PasswordCheckResult::correct());
  // Back inside the pause, to the enrolment, and a fresh capture.
  welcome->back();
  welcome->back();
  ASSERT_EQ(welcome->flow().step, Step::enrol);
  loop.advance(UnlockWelcome::passwordPause + 0.1);
  welcome->captureAgain();
  capture.complete();
  welcome->next();
  welcome->next();
  ASSERT_EQ(welcome->flow().step, Step::password);
  EXPECT_EQ(welcome->passwordAction(), UnlockWelcome::PasswordAction::save) << "the new look needs a save";
  welcome->next();
  EXPECT_EQ(welcome->flow().step, Step::password) << "no moving on with the new look unsaved";
  const std::size_t calls = engine.passwordCalls.size();
  submit("hunter2");
  ASSERT_EQ(engine.passwordCalls.size(), calls + 1);
  ASSERT_TRUE(engine.passwordCalls.back().samples) << "the look captured again is sent";
  EXPECT_EQ(engine.passwordCalls.back().samples->size(), 18U);
  EXPECT_EQ(engine.passwordCalls.back().name, "Ada");
}

TEST_F(UnlockWelcomeTest, ARefusedCameraExplainsTheStepAndNeverMovesOnByItself) {
  setUpTo(Step::security);
  permissions.camera = CameraPermission::denied;
  welcome->refreshFacts();
  welcome->next();
  ASSERT_EQ(welcome->flow().step, Step::camera);
  welcome->allowCamera();
  EXPECT_EQ(permissions.cameraPages, 1);
  EXPECT_EQ(welcome->permissionAdvice(), "Add yourself to the video group.");
  EXPECT_TRUE(permissions.cameraRequests.empty());
  permissions.camera = CameraPermission::granted;
  loop.advance(5);
  EXPECT_EQ(welcome->flow().step, Step::camera);
  welcome->refreshFacts();
  EXPECT_TRUE(welcome->facts().cameraAllowed);
  welcome->next();
  EXPECT_EQ(welcome->flow().step, Step::accessibility);
}

TEST_F(UnlockWelcomeTest, ACameraAnswerAfterLeavingTheStepMovesNothing) {
  setUpTo(Step::security);
  permissions.camera = CameraPermission::notDetermined;
  welcome->refreshFacts();
  welcome->next();
  welcome->allowCamera();
  permissions.cameraRequests[0](false);
  EXPECT_FALSE(welcome->facts().cameraAllowed);
  EXPECT_EQ(loop.pendingTimers(), 0U) << "a refusal schedules no pause";

  permissions.camera = CameraPermission::granted;
  welcome->allowCamera();
  welcome->back();
  EXPECT_EQ(welcome->flow().step, Step::security);
  loop.advance(1);
  EXPECT_EQ(welcome->flow().step, Step::security);
}

TEST_F(UnlockWelcomeTest, TypingAccessChangesOutsideTheWaitOnlyUpdateTheFacts) {
  setUpTo(Step::camera);
  permissions.changeTyping(false);
  EXPECT_FALSE(welcome->facts().accessibilityAllowed);
  permissions.changeTyping(true);
  EXPECT_TRUE(welcome->facts().accessibilityAllowed);
  loop.advance(2);
  EXPECT_EQ(welcome->flow().step, Step::camera) << "a grant on another step moves nothing";
  EXPECT_EQ(guide.granted, 0);

  // A grant on the step without the allow button: moves on, no guide, no window.
  permissions.typing = false;
  welcome->begin(Mode::setUp);
  welcome->setUnderstood(true);
  for (int i = 0; i < 3; ++i) welcome->next();
  ASSERT_EQ(welcome->flow().step, Step::accessibility);
  permissions.changeTyping(true);
  loop.advance(UnlockWelcome::accessibilityPause);
  EXPECT_EQ(welcome->flow().step, Step::enrol);
  EXPECT_EQ(guide.granted, 0);
  EXPECT_EQ(window.shows, 0);

  // Back to the camera during the pause: the step and the waiting flag stay.
  welcome->back();
  welcome->back();
  ASSERT_EQ(welcome->flow().step, Step::camera);
  welcome->next();
  permissions.typing = false;
  welcome->allowAccessibility();
  permissions.changeTyping(true);
  welcome->back();
  loop.advance(UnlockWelcome::accessibilityPause);
  EXPECT_EQ(welcome->flow().step, Step::camera);
  EXPECT_TRUE(welcome->waitingForAccessibility());
}

// A lock screen that opens when the session asks: the typing step is done as the run begins, and a
// change of the typing access itself (turned off, say) does not undo it.
TEST_F(UnlockWelcomeTest, ALockScreenThatObeysTheSessionLeavesNothingToAllow) {
  permissions.lifts = true;
  setUpTo(Step::accessibility);
  EXPECT_TRUE(welcome->facts().lockerLiftsLock);
  EXPECT_TRUE(welcome->facts().accessibilityAllowed);
  permissions.changeTyping(false);
  EXPECT_TRUE(welcome->facts().accessibilityAllowed);
  welcome->next();
  EXPECT_EQ(welcome->flow().step, Step::enrol);
}

TEST_F(UnlockWelcomeTest, BeginningAgainStartsFreshAndIgnoresTheLastRunsSave) {
  setUpTo(Step::password);
  submit("hunter2");
  welcome->allowAccessibility();
  const int resets = capture.resets;
  welcome->begin(Mode::addLook);
  EXPECT_EQ(capture.resets, resets + 1);
  EXPECT_EQ(welcome->passwordState(), State::idle());
  EXPECT_FALSE(welcome->waitingForAccessibility());
  engine.passwordCalls.back().done(PasswordCheckResult::correct());
  EXPECT_EQ(welcome->passwordState(), State::idle()) << "a late answer belongs to the run that asked";
  EXPECT_FALSE(welcome->facts().passwordSaved);
  EXPECT_EQ(welcome->flow().step, Step::enrol);
}

// Closing the set-up, then opening it again from the applications menu or the settings, goes on
// from the page it was closed on, with the face and choices made so far.
TEST_F(UnlockWelcomeTest, ASetUpClosedBeforeItsEndResumesWhereItWas) {
  for (const Step step : {Step::security, Step::camera, Step::name, Step::password, Step::triggers}) {
    SCOPED_TRACE(std::string(rawValue(step)));
    welcome = std::make_unique<UnlockWelcome>(
        UnlockWelcome::Services{loop, engine, window, guide, permissions, capture, [this] { return fullName; }});
    setUpTo(step);
    welcome->setName("Augusta");
    const auto facts = welcome->facts();
    const int resets = capture.resets;
    welcome->close();
    EXPECT_FALSE(welcome->isShowing());

    welcome->begin(Mode::setUp);
    EXPECT_TRUE(welcome->isShowing());
    EXPECT_EQ(welcome->flow().step, step);
    EXPECT_TRUE(welcome->flow().forward);
    EXPECT_EQ(welcome->facts(), facts);
    EXPECT_EQ(capture.resets, resets) << "the captured face is kept";
    EXPECT_EQ(welcome->passwordState(), facts.passwordSaved ? State::saved() : State::idle());
  }
  // Once finished, the next set-up begins afresh.
  setUpTo(Step::done);
  welcome->next();
  ASSERT_FALSE(welcome->isShowing());
  welcome->begin(Mode::setUp);
  EXPECT_EQ(welcome->flow().step, Step::welcome);
  EXPECT_FALSE(welcome->facts().understood);
}

// Asked to begin the set-up while it is still up (the settings' Welcome row, opened from the set-up's
// own window), it goes on where it is, its tick and choices kept, and an answer it waits for still
// counts; only a finished set-up starts over.
TEST_F(UnlockWelcomeTest, BeginningTheSetUpWhileItIsUpGoesOnWhereItIs) {
  for (const Step step : {Step::welcome, Step::camera, Step::enrol, Step::password, Step::triggers}) {
    SCOPED_TRACE(std::string(rawValue(step)));
    welcome = std::make_unique<UnlockWelcome>(
        UnlockWelcome::Services{loop, engine, window, guide, permissions, capture, [this] { return fullName; }});
    setUpTo(step);
    if (step == Step::password) submit("hunter2");
    const auto facts = welcome->facts();
    const int resets = capture.resets;
    welcome->begin(Mode::setUp);
    EXPECT_TRUE(welcome->isShowing());
    EXPECT_EQ(welcome->flow().step, step);
    EXPECT_TRUE(welcome->facts().understood);
    EXPECT_EQ(welcome->facts(), facts);
    EXPECT_EQ(capture.resets, resets) << "the capture under way is kept";
    if (step == Step::password) {
      engine.passwordCalls.back().done(PasswordCheckResult::correct());
      EXPECT_EQ(welcome->passwordState(), State::saved()) << "the answer belongs to the set-up still up";
    }
  }
}

// A restart (the process gone, nothing closed) resumes the set-up from its file: on its page when
// the face was saved with the password or not needed yet, else at the face capture, whose face went
// with the process. The file goes once the set-up ends.
TEST_F(UnlockWelcomeTest, ARestartResumesTheSetUpFromItsFileUntilItEnds) {
  test::TempDir folder;
  const SetUpProgressFile file(folder / "progress.json");
  const auto restart = [&] {
    welcome.reset();
    capture = PretendCapture();
    welcome = std::make_unique<UnlockWelcome>(
        UnlockWelcome::Services{loop, engine, window, guide, permissions, capture, [this] { return fullName; }, &file});
  };
  const std::pair<Step, Step> cases[] = {
      {Step::welcome, Step::welcome},   {Step::security, Step::security}, {Step::camera, Step::camera},
      {Step::enrol, Step::enrol},       {Step::name, Step::enrol},        {Step::password, Step::enrol},
      {Step::triggers, Step::triggers}, {Step::done, Step::done},
  };
  for (const auto& [step, resumed] : cases) {
    SCOPED_TRACE(std::string(rawValue(step)));
    std::filesystem::remove(file.path());
    restart();
    setUpTo(step);
    welcome->setName("Augusta");
    welcome->toggleTrigger(UnlockTrigger::onSpace);
    const auto facts = welcome->facts();
    restart();
    welcome->begin(Mode::setUp);
    EXPECT_EQ(welcome->flow().step, resumed);
    EXPECT_TRUE(welcome->facts().understood) << "\"I understand\" stays ticked";
    EXPECT_EQ(welcome->facts().name, "Augusta");
    EXPECT_EQ(welcome->facts().triggers, facts.triggers);
    EXPECT_EQ(welcome->facts().passwordSaved, facts.passwordSaved);
    EXPECT_EQ(welcome->facts().enrolmentComplete, facts.passwordSaved);
    EXPECT_EQ(welcome->passwordState(), facts.passwordSaved ? State::saved() : State::idle());
  }
  // Finished: the file goes, and the next start begins afresh.
  welcome->next();
  ASSERT_TRUE(welcome->flow().isFinished);
  EXPECT_FALSE(std::filesystem::exists(file.path()));
  restart();
  welcome->begin(Mode::setUp);
  EXPECT_EQ(welcome->flow().step, Step::welcome);
  EXPECT_FALSE(welcome->facts().understood);
}

// What the file says is checked against what is there: a face and password said saved but gone
// since resume at the face capture; a set-up finished meanwhile begins nothing and the file goes.
TEST_F(UnlockWelcomeTest, TheProgressFileIsCheckedAgainstWhatIsSaved) {
  test::TempDir folder;
  const SetUpProgressFile file(folder / "progress.json");
  SetUpProgress saved;
  saved.step = Step::triggers;
  saved.understood = true;
  saved.name = "Augusta";
  saved.faceAndPasswordSaved = true;
  file.save(saved);
  engine.enrolled = false;
  welcome = std::make_unique<UnlockWelcome>(
      UnlockWelcome::Services{loop, engine, window, guide, permissions, capture, [this] { return fullName; }, &file});
  welcome->begin(Mode::setUp);
  EXPECT_EQ(welcome->flow().step, Step::enrol);
  EXPECT_FALSE(welcome->facts().passwordSaved);

  file.save(saved);
  engine.enrolled = true;
  engine.saved.hasFinishedWelcome = true;
  welcome = std::make_unique<UnlockWelcome>(
      UnlockWelcome::Services{loop, engine, window, guide, permissions, capture, [this] { return fullName; }, &file});
  EXPECT_FALSE(std::filesystem::exists(file.path()));
  welcome->begin(Mode::setUp);
  EXPECT_EQ(welcome->flow().step, Step::welcome);
}

// The file is read as anyone could have written it.
TEST(SetUpProgressFile, ReadsOnlyAPlainSmallFileOfItsOwnShape) {
  test::TempDir folder;
  const SetUpProgressFile file(folder / "progress.json");
  SetUpProgress progress;
  progress.step = Step::camera;
  progress.understood = true;
  progress.name = "Ada \u00e0 la plage";
  progress.triggers = {UnlockTrigger::onSpace};
  file.save(progress);
  EXPECT_EQ(test::fileMode(file.path()), 0600U);
  EXPECT_EQ(file.load(), progress);
  test::expectOutsideFilesRefused({{"the progress file", file.path(), [&] { return file.load().has_value(); },
                                    progress.encode(), SetUpProgress::maxFileBytes}});

  const std::string texts[] = {
      "",
      "not json",
      "[]",
      R"({"step":"nowhere","understood":true,"name":"","triggers":[],"faceAndPasswordSaved":false})",
      R"({"step":"camera","understood":"yes","name":"","triggers":[],"faceAndPasswordSaved":false})",
      R"({"step":"camera","understood":true,"name":7,"triggers":[],"faceAndPasswordSaved":false})",
      R"({"step":"camera","understood":true,"name":"","triggers":["onTap"],"faceAndPasswordSaved":false})",
      R"({"step":"camera","understood":true,"name":"","triggers":[[[]]],"faceAndPasswordSaved":false})",
      R"({"step":"camera","understood":true,"name":"","triggers":[]})",
      R"({"step":"camera","understood":true,"name":")" + std::string(SetUpProgress::maxNameBytes + 1, 'a') +
          R"(","triggers":[],"faceAndPasswordSaved":false})",
      "{\"step\":\"camera\",\"understood\":true,\"name\":\"\xff\",\"triggers\":[],\"faceAndPasswordSaved\":false}",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_FALSE(SetUpProgress::decode(text));
    std::ofstream(file.path(), std::ios::trunc) << text;
    EXPECT_FALSE(file.load());
    EXPECT_FALSE(std::filesystem::exists(file.path())) << "a file that is not ours is not kept";
  }
  // A link is never followed, and what it points at stays.
  const auto target = folder / "elsewhere.json";
  std::ofstream(target) << progress.encode();
  std::filesystem::create_symlink(target, file.path());
  EXPECT_FALSE(file.load());
  file.clear();
  EXPECT_TRUE(std::filesystem::exists(target));
}

// After too many wrong passwords the set-up says how long is left, second by second, and the
// problem clears when the wait is over; typing meanwhile does not hide it.
TEST_F(UnlockWelcomeTest, TheWaitAfterTooManyWrongPasswordsCountsDown) {
  setUpTo(Step::password);
  submit("hunter3");
  engine.passwordCalls.back().done(
      PasswordCheckResult::unavailable(OwnerCheckError::tooManyAttempts(30).message(), 30));
  EXPECT_EQ(welcome->passwordState(), State::failed("Too many wrong passwords. Try again in 30 seconds."));
  loop.advance(1);
  EXPECT_EQ(welcome->passwordState(), State::failed("Too many wrong passwords. Try again in 29 seconds."));
  welcome->clearPasswordProblem();
  loop.advance(27.5);
  EXPECT_EQ(welcome->passwordState(), State::failed("Too many wrong passwords. Try again in 2 seconds."));
  loop.advance(1.5);
  EXPECT_EQ(welcome->passwordState(), State::idle());
  EXPECT_EQ(loop.pendingTimers(), 0U) << "nothing ticks once the wait is over";
}

TEST_F(UnlockWelcomeTest, OtherRoadsThanASetUpNeverResumeAndAreNeverResumed) {
  setUpTo(Step::name);
  welcome->close();
  welcome->begin(Mode::addLook);
  EXPECT_EQ(welcome->flow().step, Step::enrol);
  EXPECT_FALSE(welcome->facts().enrolmentComplete);
  welcome->close();
  // The add-look road left nothing to resume. The set-up goes on, but the face it had went with the
  // other road's fresh capture, so it asks for the face again.
  welcome->begin(Mode::setUp);
  EXPECT_EQ(welcome->flow().mode, Mode::setUp);
  EXPECT_EQ(welcome->flow().step, Step::enrol);
  EXPECT_FALSE(welcome->facts().enrolmentComplete);
  EXPECT_TRUE(welcome->facts().understood);
}

TEST_F(UnlockWelcomeTest, PausesAfterTheModelIsGoneDoNothing) {
  setUpTo(Step::password);
  submit("hunter2");
  engine.passwordCalls.back().done(PasswordCheckResult::correct());
  welcome.reset();
  loop.advance(2);
  permissions.changeTyping(true);
  capture.complete();
  EXPECT_EQ(window.closes, 0);
  EXPECT_EQ(engine.passwordCalls.size(), 1U);
}

TEST_F(UnlockWelcomeTest, BackFromEnrolStopsTheCapture) {
  setUpTo(Step::enrol);
  const int stops = capture.stops;
  welcome->back();
  EXPECT_EQ(welcome->flow().step, Step::accessibility);
  EXPECT_FALSE(welcome->flow().forward);
  EXPECT_EQ(capture.stops, stops + 1);
}

TEST(LookNameTest, TheFirstWordOfTheFullNameOrMe) {
  const std::pair<std::string, std::string> cases[] = {
      {"Ada Lovelace", "Ada"}, {"   Ada    King  Lovelace", "Ada"}, {"", "Me"},
      {"    ", "Me"},          {"Ada\tLovelace", "Ada\tLovelace"},  {"Zoë", "Zoë"}};
  for (const auto& [full, first] : cases) EXPECT_EQ(UnlockWelcome::lookNameFrom(full), first) << full;
}

TEST(LookNameTest, TheFullNameIsTheCommentFieldUpToTheFirstComma) {
  EXPECT_EQ(fullNameFromGecos("Ada Lovelace,Room 4,555-1234,,"), "Ada Lovelace");
  EXPECT_EQ(fullNameFromGecos(",,,"), "");
  EXPECT_EQ(fullNameFromGecos("Ada"), "Ada");
  EXPECT_EQ(UnlockWelcome::lookNameFrom(fullNameFromGecos(" ,Room 4")), "Me");
}

}  // namespace
}  // namespace quorvale
