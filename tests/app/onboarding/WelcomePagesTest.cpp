// What each page of the set-up window shows, as values: texts, buttons and whether they can be
// pressed, status lines, rows and fields, for every step and state; the enrolment ring's geometry
// and spoken label; and the window's palette.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "QuorvaleKit/foundation/PlatformWords.h"
#include "QuorvaleUnlock/onboarding/views/EnrolmentRing.h"
#include "QuorvaleUnlock/onboarding/views/WelcomePages.h"
#include "QuorvaleUnlock/onboarding/views/WelcomePalette.h"

namespace quorvale {
namespace {

using Step = UnlockOnboardingStep;
using Mode = UnlockOnboardingMode;
using Action = WelcomeAction;
using Line = WelcomeLineDescription;
using State = UnlockWelcome::PasswordState;
using Mark = WelcomeFieldDescription::Mark;

WelcomePageFacts at(Step step, Mode mode = Mode::setUp) {
  WelcomePageFacts facts;
  facts.flow = UnlockOnboardingFlow(mode);
  facts.flow.step = step;
  return facts;
}

const WelcomeButtonDescription& only(const WelcomePageDescription& page) {
  EXPECT_EQ(page.buttons.size(), 1U);
  return page.buttons.front();
}

TEST(WelcomePages, EveryStepHasItsSizeDotsAndBackRule) {
  struct Case {
    Step step;
    double width, minHeight;
    bool showsBack;
  } cases[] = {
      {Step::welcome, 560, 520, false},      {Step::security, 580, 556, true},  {Step::camera, 560, 480, true},
      {Step::accessibility, 580, 480, true}, {Step::enrol, 560, 540, true},     {Step::name, 540, 440, true},
      {Step::password, 560, 480, true},      {Step::triggers, 580, 480, false}, {Step::done, 540, 500, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.step)));
    const auto page = describeWelcomePage(at(c.step));
    EXPECT_EQ(page.width, c.width);
    EXPECT_EQ(page.minHeight, c.minHeight);
    EXPECT_EQ(page.showsBack, c.showsBack);
    EXPECT_EQ(page.dotCount, 9);
    EXPECT_EQ(page.dotIndex, index);
    EXPECT_EQ(page.dotsLabel, "Step " + std::to_string(index + 1) + " of 9");
    EXPECT_FALSE(page.title.empty());
    ++index;
  }
}

TEST(WelcomePages, ShorterModesHaveFewerDotsAndNoBackOnTheirFirstStep) {
  const auto update = describeWelcomePage(at(Step::password, Mode::updatePassword));
  EXPECT_EQ(update.dotCount, 1);
  EXPECT_EQ(update.dotIndex, 0);
  EXPECT_EQ(update.dotsLabel, "Step 1 of 1");
  EXPECT_TRUE(update.backSlot);
  EXPECT_FALSE(update.showsBack) << "the password is the only step of an update";

  const auto enrol = describeWelcomePage(at(Step::enrol, Mode::addLook));
  EXPECT_EQ(enrol.dotCount, 2);
  EXPECT_FALSE(enrol.showsBack);
  EXPECT_EQ(enrol.title, "Another look");
  const auto name = describeWelcomePage(at(Step::name, Mode::addLook));
  EXPECT_TRUE(name.showsBack);
  EXPECT_EQ(name.dotIndex, 1);
}

TEST(WelcomePages, HelloSaysWhatItDoesAndAlwaysGoesOn) {
  const auto page = describeWelcomePage(at(Step::welcome));
  EXPECT_EQ(page.title, "Welcome to Quorvale Unlock");
  EXPECT_EQ(page.header, WelcomeHeader::mark);
  ASSERT_EQ(page.rows.size(), 3U);
  EXPECT_TRUE(page.rows[0].first);
  EXPECT_FALSE(page.rows[1].first);
  EXPECT_EQ(page.rows[0].title, "Look, and it opens");
  EXPECT_EQ(page.rows[0].tint, WelcomeTint::teal);
  EXPECT_EQ(page.rows[2].tint, WelcomeTint::indigo);
  EXPECT_EQ(only(page), (WelcomeButtonDescription{"Continue", WelcomeButtonKind::primary, true, {}, Action::next}));
}

TEST(WelcomePages, SecurityHoldsTheUserUntilTheAcknowledgementIsTicked) {
  auto facts = at(Step::security);
  auto page = describeWelcomePage(facts);
  EXPECT_EQ(page.text, "Quorvale Unlock is a convenience. Here\u2019s what it is and isn\u2019t, plainly.");
  ASSERT_EQ(page.notices.size(), 6U);
  EXPECT_TRUE(page.notices[0].first);
  for (std::size_t i = 1; i < page.notices.size(); ++i) EXPECT_FALSE(page.notices[i].first);
  ASSERT_TRUE(page.acknowledgement);
  EXPECT_FALSE(page.acknowledgement->ticked);
  EXPECT_FALSE(only(page).enabled);

  facts.facts.understood = true;
  page = describeWelcomePage(facts);
  EXPECT_TRUE(page.acknowledgement->ticked);
  EXPECT_TRUE(only(page).enabled);
}

TEST(WelcomePages, CameraPageFollowsTheFactAndThePermission) {
  struct Case {
    const char* what;
    bool allowed;
    CameraPermission permission;
    std::optional<std::string> advice;
    std::string title;
    Line line;
    // The real steps shown where the account may not open the camera (no drawn settings pane).
    std::vector<std::string> steps;
  } cases[] = {
      {"undecided",
       false,
       CameraPermission::notDetermined,
       {},
       "Allow the camera",
       {Line::Kind::note, "Nothing turns the camera on in the background while your computer is unlocked.", false,
        false, false},
       {}},
      {"refused",
       false,
       CameraPermission::denied,
       {},
       "Allow the camera",
       {Line::Kind::note, "Your account isn\u2019t allowed to open the camera yet.", false, false, false},
       {"Join the video group", "Log out and back in"}},
      {"refused, with advice",
       false,
       CameraPermission::restricted,
       "Join the video group.",
       "Allow the camera",
       {Line::Kind::note, "Join the video group.", true, false, false},
       {"Join the video group", "Log out and back in"}},
      // The facts decide the title and Continue; the live permission only the steps and the note.
      {"granted but not yet read",
       false,
       CameraPermission::granted,
       {},
       "Allow the camera",
       {Line::Kind::note, "Nothing turns the camera on in the background while your computer is unlocked.", false,
        false, false},
       {}},
      {"allowed",
       true,
       CameraPermission::granted,
       {},
       "The camera is allowed",
       {Line::Kind::status, "Allowed", false, true, false},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto facts = at(Step::camera);
    facts.facts.cameraAllowed = c.allowed;
    facts.cameraPermission = c.permission;
    facts.permissionAdvice = c.advice;
    const auto page = describeWelcomePage(facts);
    EXPECT_EQ(page.title, c.title);
    EXPECT_FALSE(page.picture) << "no settings pane to draw on this desktop";
    std::vector<std::string> steps;
    for (const auto& row : page.rows) steps.push_back(row.title);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(page.line, c.line);
    EXPECT_EQ(only(page).enabled, c.allowed);
    if (c.allowed) {
      EXPECT_FALSE(page.lineButton);
    } else {
      ASSERT_TRUE(page.lineButton);
      EXPECT_EQ(page.lineButton->title, "Check Again");
      EXPECT_EQ(page.lineButton->action, Action::allowCamera);
    }
  }
}

// With a recording in its place, the camera page says so, whether or not it is allowed.
TEST(WelcomePages, TheCameraPageSaysWhenARecordingStandsIn) {
  for (const bool allowed : {true, false}) {
    auto facts = at(Step::camera);
    facts.facts.cameraAllowed = allowed;
    facts.cameraPermission = allowed ? CameraPermission::granted : CameraPermission::notDetermined;
    EXPECT_EQ(describeWelcomePage(facts).text.find("A recording stands in for the camera"), std::string::npos);
    facts.fromRecording = true;
    EXPECT_NE(describeWelcomePage(facts).text.find("A recording stands in for the camera"), std::string::npos);
  }
}

// No camera at all: the page says what to do, waits, and has a way out that is not Continue.
TEST(WelcomePages, NoCameraPageSaysWhatToDoAndOffersSetUpLater) {
  auto facts = at(Step::camera);
  facts.cameraPermission = CameraPermission::noCamera;
  facts.permissionAdvice = "No camera found.";
  const auto page = describeWelcomePage(facts);
  EXPECT_EQ(page.title, "Connect a camera");
  EXPECT_EQ(page.text, "No camera was found. Quorvale Unlock needs one to see your face.");
  ASSERT_EQ(page.rows.size(), 2U);
  EXPECT_EQ(page.rows[0].title, "Plug in a USB camera");
  EXPECT_EQ(page.rows[1].title, "This page goes on by itself");
  EXPECT_EQ(page.line, (Line{Line::Kind::status, "Waiting for a camera\u2026", false, false, true}));
  ASSERT_TRUE(page.lineButton);
  EXPECT_EQ(*page.lineButton,
            (WelcomeButtonDescription{"Set Up Later", WelcomeButtonKind::plain, true, {}, Action::close}));
  EXPECT_FALSE(only(page).enabled);
  EXPECT_TRUE(page.showsBack);

  // Once the camera is there and opens, the ordinary page is back.
  facts.facts.cameraAllowed = true;
  facts.cameraPermission = CameraPermission::granted;
  EXPECT_EQ(describeWelcomePage(facts).title, "The camera is allowed");
}

TEST(WelcomePages, TypingPageWaitsAndThenSaysAllowed) {
  auto facts = at(Step::accessibility);
  auto page = describeWelcomePage(facts);
  EXPECT_EQ(page.title, "Allow Quorvale Unlock");
  // No system prompt comes on Linux, so the body promises none.
  EXPECT_EQ(page.text,
            "To type your password into the lock screen, Quorvale Unlock needs to be allowed to type. It\u2019s also "
            "how it notices Space at the lock screen. It types nowhere else.");
  EXPECT_EQ(page.line, (Line{Line::Kind::status, "Carries on by itself the moment it\u2019s on", false, false, false}));
  EXPECT_FALSE(only(page).enabled);
  // The real steps, not a drawn settings pane with a switch.
  EXPECT_FALSE(page.picture);
  ASSERT_EQ(page.rows.size(), 2U);
  EXPECT_EQ(page.rows[0].title, "Install the typing rule");
  ASSERT_TRUE(page.lineButton);
  EXPECT_EQ(page.lineButton->action, Action::allowAccessibility);

  facts.waitingForAccessibility = true;
  EXPECT_TRUE(describeWelcomePage(facts).line->waiting);

  facts.permissionAdvice = "Install the udev rule as root.";
  EXPECT_EQ(describeWelcomePage(facts).line,
            (Line{Line::Kind::note, "Install the udev rule as root.", true, false, false}));

  facts.facts.accessibilityAllowed = true;
  page = describeWelcomePage(facts);
  EXPECT_EQ(page.title, "Quorvale Unlock is allowed");
  EXPECT_EQ(page.line, (Line{Line::Kind::status, "Allowed", false, true, false}));
  EXPECT_TRUE(only(page).enabled);
  EXPECT_TRUE(page.rows.empty());
  EXPECT_FALSE(page.lineButton);
}

// A lock screen that opens when the session asks needs no typing access: the page says so and asks for
// nothing, whatever the typing access itself is.
TEST(WelcomePages, TypingPageAsksNothingWhereTheLockScreenObeysTheSession) {
  for (const bool typing : {false, true}) {
    auto facts = at(Step::accessibility);
    facts.facts.lockerLiftsLock = true;
    facts.facts.accessibilityAllowed = true;
    facts.permissionAdvice = typing ? std::nullopt : std::optional<std::string>("Install the udev rule as root.");
    const auto page = describeWelcomePage(facts);
    EXPECT_EQ(page.title, "Nothing to turn on");
    EXPECT_NE(page.text.find("needs no typing access"), std::string::npos) << page.text;
    EXPECT_EQ(page.line, (Line{Line::Kind::status, "Nothing needed", false, true, false}));
    EXPECT_TRUE(page.rows.empty());
    EXPECT_FALSE(page.lineButton);
    EXPECT_TRUE(only(page).enabled);
  }
}

// Every sentence of every page, in the states that change its words, says this desktop's words.
TEST(WelcomePages, EveryPageSpeaksThisDesktopsWords) {
  std::vector<WelcomePageFacts> all;
  for (const auto mode : {Mode::setUp, Mode::addLook, Mode::updatePassword}) {
    for (const auto step : UnlockOnboardingFlow(mode).steps()) {
      for (const auto permission : {CameraPermission::notDetermined, CameraPermission::granted,
                                    CameraPermission::denied, CameraPermission::noCamera}) {
        for (const bool allowed : {false, true}) {
          auto facts = at(step, mode);
          facts.cameraPermission = permission;
          facts.facts.cameraAllowed = allowed;
          facts.facts.accessibilityAllowed = allowed;
          facts.facts.lockerLiftsLock = allowed && step == Step::accessibility;
          facts.passwordSuspended = allowed;
          facts.passwordState = allowed ? State::wrong() : State::idle();
          all.push_back(facts);
        }
      }
    }
  }
  for (const auto& facts : all) {
    const auto page = describeWelcomePage(facts);
    std::vector<std::string> texts{page.title, page.text, page.keyCapsText};
    for (const auto& row : page.rows) texts.insert(texts.end(), {row.title, row.detail});
    for (const auto& notice : page.notices) texts.insert(texts.end(), {notice.title, notice.detail});
    for (const auto& button : page.buttons) texts.push_back(button.title);
    if (page.line) texts.push_back(page.line->text);
    if (page.lineButton) texts.push_back(page.lineButton->title);
    if (page.picture) texts.insert(texts.end(), {page.picture->title, page.picture->accessibleLabel});
    if (page.field) texts.push_back(page.field->placeholder);
    for (const auto& text : texts) {
      const auto word = macWordIn(text);
      EXPECT_FALSE(word) << "step " << int(page.step) << ": \"" << text << "\" says " << word->mac
                         << " where it should say " << word->here;
    }
  }
}

TEST(WelcomePages, EnrolPageStatesDecideTheLineAndTheOneButton) {
  struct Case {
    const char* what;
    bool done, running, starting;
    std::optional<std::string> problem;
    std::string title;
    Line line;
    WelcomeButtonDescription button;
    bool captureAgain;
  } cases[] = {
      {"arrival",
       false,
       false,
       false,
       {},
       "Your face",
       {Line::Kind::note, "The camera\u2019s light comes on while it looks.", false, false, false},
       {"Start", WelcomeButtonKind::primary, true, {}, Action::startCapture},
       false},
      {"starting",
       false,
       false,
       true,
       {},
       "Your face",
       {Line::Kind::note, "The camera\u2019s light comes on while it looks.", false, false, false},
       {"Start", WelcomeButtonKind::primary, false, {}, Action::startCapture},
       false},
      {"running",
       false,
       true,
       false,
       {},
       "Your face",
       {Line::Kind::status, "Tilt your head up a little", false, false, false},
       {"Stop", WelcomeButtonKind::plain, true, {}, Action::stopCapture},
       false},
      {"a failed start",
       false,
       false,
       false,
       "No camera.",
       "Your face",
       {Line::Kind::note, "No camera.", true, false, false},
       {"Start", WelcomeButtonKind::primary, true, {}, Action::startCapture},
       false},
      {"done",
       true,
       false,
       false,
       {},
       "Got your face",
       {Line::Kind::status, "All nine turns captured", false, true, false},
       {"Continue", WelcomeButtonKind::primary, true, {}, Action::next},
       true},
      {"a problem outranks done",
       true,
       false,
       false,
       "Camera lost.",
       "Got your face",
       {Line::Kind::note, "Camera lost.", true, false, false},
       {"Continue", WelcomeButtonKind::primary, true, {}, Action::next},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto facts = at(Step::enrol);
    facts.facts.enrolmentComplete = c.done;
    facts.captureRunning = c.running;
    facts.captureStarting = c.starting;
    facts.captureProblem = c.problem;
    facts.capturePrompt = "Tilt your head up a little";
    const auto page = describeWelcomePage(facts);
    EXPECT_EQ(page.title, c.title);
    EXPECT_EQ(page.header, WelcomeHeader::ring);
    EXPECT_EQ(page.line, c.line);
    EXPECT_EQ(only(page), c.button);
    EXPECT_EQ(page.lineButton.has_value(), c.captureAgain);
    if (c.captureAgain) {
      EXPECT_EQ(page.lineButton->action, Action::captureAgain);
    }
  }
}

TEST(WelcomePages, NamePageNeedsANameAndWaitsForALookSave) {
  auto facts = at(Step::name);
  facts.facts.name = "Robin";
  auto page = describeWelcomePage(facts);
  EXPECT_EQ(page.title, "Name this face");
  EXPECT_EQ(only(page), (WelcomeButtonDescription{"Continue", WelcomeButtonKind::primary, true, {}, Action::next}));
  ASSERT_TRUE(page.field);
  EXPECT_FALSE(page.field->secure);
  EXPECT_EQ(page.field->submit, Action::next);
  EXPECT_FALSE(page.line);

  facts.facts.name = " \n\t ";
  EXPECT_FALSE(only(describeWelcomePage(facts)).enabled) << "blanks and line breaks are no name";

  auto look = at(Step::name, Mode::addLook);
  look.facts.name = "Glasses";
  look.savingLook = true;
  page = describeWelcomePage(look);
  EXPECT_EQ(page.title, "Name this look");
  EXPECT_EQ(only(page).title, "Save");
  EXPECT_FALSE(only(page).enabled);
  EXPECT_TRUE(page.busy);
  look.savingLook = false;
  look.lookProblem = "The keyring is locked.";
  page = describeWelcomePage(look);
  EXPECT_TRUE(only(page).enabled);
  EXPECT_EQ(page.line, (Line{Line::Kind::note, "The keyring is locked.", true, false, false}));
}

TEST(WelcomePages, PasswordPageFollowsTheCheck) {
  struct Case {
    State state;
    bool typed;
    std::string note;
    bool problem;
    Mark mark;
    bool fieldEnabled;
    std::string button;
    bool buttonEnabled;
  } cases[] = {
      {State::idle(), false,
       "Your password confirms it\u2019s you before it\u2019s saved. It never leaves this computer.", false, Mark::none,
       true, "Save", false},
      {State::idle(), true,
       "Your password confirms it\u2019s you before it\u2019s saved. It never leaves this computer.", false, Mark::none,
       true, "Save", true},
      {State::checking(), true, "Checking with the system\u2026", false, Mark::spinner, false, "Save", false},
      {State::wrong(), true, "That isn\u2019t your login password.", true, Mark::cross, true, "Save", true},
      {State::saved(), false, "Saved, encrypted.", false, Mark::tick, false, "Saved", false},
      {State::failed("The keyring is locked."), false, "The keyring is locked.", true, Mark::none, true, "Save", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note + (c.typed ? " typed" : " empty"));
    auto facts = at(Step::password);
    facts.passwordState = c.state;
    facts.passwordTyped = c.typed;
    const auto page = describeWelcomePage(facts);
    ASSERT_TRUE(page.field && page.line);
    EXPECT_TRUE(page.field->secure);
    EXPECT_EQ(page.field->submit, Action::savePassword);
    EXPECT_EQ(page.line->text, c.note);
    EXPECT_EQ(page.line->problem, c.problem);
    EXPECT_EQ(page.field->mark, c.mark);
    EXPECT_EQ(page.field->enabled, c.fieldEnabled);
    EXPECT_EQ(only(page).title, c.button);
    EXPECT_EQ(only(page).enabled, c.buttonEnabled);
    EXPECT_EQ(only(page).action, Action::savePassword);
  }
}

TEST(WelcomePages, SavedPasswordCarriesOnWhenComeBackTo) {
  // Saved, then came back from the name step: the page goes on rather than waiting for a second save.
  auto facts = at(Step::password);
  facts.facts.passwordSaved = true;
  facts.passwordState = State::saved();
  facts.passwordAction = UnlockWelcome::PasswordAction::continueOn;
  const auto page = describeWelcomePage(facts);
  ASSERT_TRUE(page.field && page.line);
  EXPECT_EQ(page.line->text, "Saved, encrypted.");
  EXPECT_EQ(page.field->mark, Mark::tick);
  EXPECT_FALSE(page.field->enabled);
  EXPECT_EQ(only(page), (WelcomeButtonDescription{"Continue", WelcomeButtonKind::primary, true, {}, Action::next}));
}

TEST(WelcomePages, PasswordTextsNameTheModeAndTheSuspension) {
  const std::string setUpText =
      "Quorvale Unlock types it into the lock screen for you. It\u2019s checked with the system first, then saved "
      "encrypted on this computer.";
  auto setUp = at(Step::password);
  setUp.passwordSuspended = true;
  EXPECT_EQ(describeWelcomePage(setUp).title, "Your login password");
  EXPECT_EQ(describeWelcomePage(setUp).text, setUpText) << "the suspension speaks only when updating";

  auto update = at(Step::password, Mode::updatePassword);
  EXPECT_EQ(describeWelcomePage(update).title, "Update your login password");
  EXPECT_EQ(describeWelcomePage(update).text, setUpText);
  update.passwordSuspended = true;
  EXPECT_EQ(describeWelcomePage(update).text,
            "The lock screen turned the saved password down twice, so Quorvale Unlock stopped typing it. Has your "
            "login password changed? Enter the new one.");
}

// The update window is asked for on its own (by the lock screen's refusals or the settings), so
// beside Save it offers Cancel; within set-up the window's close is the way out.
TEST(WelcomePages, TheUpdateWindowOffersCancelBesideSave) {
  const WelcomeButtonDescription cancel{"Cancel", WelcomeButtonKind::plain, true, {}, Action::close};
  for (const auto& state : {State::idle(), State::checking(), State::wrong(), State::failed("PAM is away.")}) {
    SCOPED_TRACE(static_cast<int>(state.kind));
    auto update = at(Step::password, Mode::updatePassword);
    update.passwordState = state;
    update.passwordTyped = true;
    const auto page = describeWelcomePage(update);
    ASSERT_EQ(page.buttons.size(), 2U);
    EXPECT_EQ(page.buttons[0].action, Action::savePassword) << "Return still saves";
    EXPECT_EQ(page.buttons[0].kind, WelcomeButtonKind::primary);
    EXPECT_EQ(page.buttons[1], cancel);

    auto setUp = at(Step::password);
    setUp.passwordState = state;
    EXPECT_EQ(describeWelcomePage(setUp).buttons.size(), 1U);
  }
  auto saved = at(Step::password, Mode::updatePassword);
  saved.passwordState = State::saved();
  saved.passwordAction = UnlockWelcome::PasswordAction::continueOn;
  EXPECT_EQ(only(describeWelcomePage(saved)).action, Action::next) << "once saved it only goes on";
}

TEST(WelcomePages, TriggerRowsFollowTheChosenSetInTheirOwnOrder) {
  struct Case {
    UnlockTriggerSet chosen;
    bool onReturn, onSpace;
  } cases[] = {{{UnlockTrigger::onReturn}, true, false},
               {{UnlockTrigger::onSpace, UnlockTrigger::onReturn}, true, true},
               {{}, false, false}};
  for (const auto& c : cases) {
    auto facts = at(Step::triggers);
    facts.facts.triggers = c.chosen;
    const auto page = describeWelcomePage(facts);
    ASSERT_EQ(page.rows.size(), 2U);
    EXPECT_EQ(page.rows[0].title, "When you come back");
    EXPECT_EQ(page.rows[1].title, "When you press Space");
    EXPECT_TRUE(page.rows[0].first);
    EXPECT_EQ(page.rows[0].ticked, c.onReturn);
    EXPECT_EQ(page.rows[1].ticked, c.onSpace);
    EXPECT_EQ(page.rows[0].tint, c.onReturn ? WelcomeTint::accent : WelcomeTint::faint);
    EXPECT_EQ(page.rows[0].action, Action::toggleOnReturn);
    EXPECT_EQ(page.rows[1].action, Action::toggleOnSpace);
    EXPECT_TRUE(only(page).enabled) << "no trigger at all may still go on";
  }
}

TEST(WelcomePages, DoneTurnsItOnAndNamesTheDesktopsOwnLockKeys) {
  struct Case {
    std::optional<std::vector<std::string>> keys;
    const char* said;
  };
  const Case cases[] = {
      {std::vector<std::string>{"Super", "L"}, "Lock your computer with Super+L."},
      {std::vector<std::string>{"Ctrl", "Alt", "L"}, "Lock your computer with Ctrl+Alt+L."},
      {std::nullopt, "Lock your computer with your lock shortcut."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    auto facts = at(Step::done);
    facts.lockKeys = c.keys;
    const auto page = describeWelcomePage(facts);
    EXPECT_EQ(page.text.rfind(c.said, 0), 0U) << page.text;
    EXPECT_EQ(page.keyCaps, c.keys.value_or(std::vector<std::string>{})) << "key caps only for keys it knows";
    EXPECT_EQ(page.keyCapsText.empty(), !c.keys);
  }
  const auto page = describeWelcomePage(at(Step::done));
  EXPECT_EQ(page.title, "You\u2019re set");
  EXPECT_EQ(page.boxWidth, 400);
  EXPECT_EQ(page.rows.size(), 2U);
  EXPECT_EQ(only(page),
            (WelcomeButtonDescription{"Turn on Quorvale Unlock", WelcomeButtonKind::primary, true, {}, Action::next}));
}

// The ring.

namespace G = EnrolmentRingGeometry;

TEST(EnrolmentRingGeometry, EightSectorsFortyFiveDegreesApartInPoseOrder) {
  const std::pair<EnrollmentPose, std::optional<double>> table[] = {
      {EnrollmentPose::center, std::nullopt}, {EnrollmentPose::left, 270},
      {EnrollmentPose::topLeft, 315},         {EnrollmentPose::top, 0},
      {EnrollmentPose::topRight, 45},         {EnrollmentPose::right, 90},
      {EnrollmentPose::bottomRight, 135},     {EnrollmentPose::bottom, 180},
      {EnrollmentPose::bottomLeft, 225},
  };
  for (const auto& [pose, angle] : table) EXPECT_EQ(G::sectorAngle(pose), angle);
  const auto sectors = G::sectors({}, 0, false, false);
  ASSERT_EQ(sectors.size(), 8U);
  EXPECT_EQ(sectors.front().pose, EnrollmentPose::left);
  EXPECT_EQ(sectors.back().pose, EnrollmentPose::bottomLeft);
}

TEST(EnrolmentRingGeometry, SectorStatesLitCurrentAndTrack) {
  const auto state = [](const std::vector<G::Sector>& sectors, EnrollmentPose pose) {
    for (const auto& s : sectors)
      if (s.pose == pose) return s.state;
    ADD_FAILURE() << "no sector";
    return G::SectorState::track;
  };
  // The centre asked for: nothing is current.
  for (const auto& s : G::sectors({}, 0, true, false)) EXPECT_EQ(s.state, G::SectorState::track);
  // The centre captured: the left sector is current while running, not after a stop.
  auto sectors = G::sectors({EnrollmentPose::center}, 1, true, false);
  EXPECT_EQ(state(sectors, EnrollmentPose::left), G::SectorState::current);
  EXPECT_EQ(state(sectors, EnrollmentPose::top), G::SectorState::track);
  EXPECT_EQ(state(G::sectors({EnrollmentPose::center}, 1, false, false), EnrollmentPose::left), G::SectorState::track);
  sectors = G::sectors({EnrollmentPose::center, EnrollmentPose::left, EnrollmentPose::topLeft}, 3, true, false);
  EXPECT_EQ(state(sectors, EnrollmentPose::left), G::SectorState::lit);
  EXPECT_EQ(state(sectors, EnrollmentPose::topLeft), G::SectorState::lit);
  EXPECT_EQ(state(sectors, EnrollmentPose::top), G::SectorState::current);
  // Done lights every sector, even when the session lacks some pose.
  for (const auto& s : G::sectors({EnrollmentPose::left}, 9, false, true)) EXPECT_EQ(s.state, G::SectorState::lit);
  // From a recording, done lights only the turns it showed: the ring says what the text says.
  sectors = G::sectors({EnrollmentPose::center, EnrollmentPose::left, EnrollmentPose::top, EnrollmentPose::bottom,
                        EnrollmentPose::right},
                       -1, false, true, true);
  const auto lit =
      std::count_if(sectors.begin(), sectors.end(), [](const G::Sector& s) { return s.state == G::SectorState::lit; });
  EXPECT_EQ(lit, 4);
  EXPECT_EQ(state(sectors, EnrollmentPose::topLeft), G::SectorState::track);
  // Past the last pose nothing is current.
  for (const auto& s : G::sectors({}, 9, true, false)) EXPECT_NE(s.state, G::SectorState::current);
}

TEST(EnrolmentRingGeometry, LayoutUsesTheSmallerSideCentred) {
  auto l = G::layout(QRectF(0, 0, 220, 220));
  EXPECT_EQ(l.side, 220);
  EXPECT_EQ(l.inner, 180);
  EXPECT_EQ(l.sectors, QRectF(5, 5, 210, 210));
  EXPECT_EQ(l.disc, QRectF(20, 20, 180, 180));
  l = G::layout(QRectF(0, 0, 300, 220));
  EXPECT_EQ(l.side, 220);
  EXPECT_EQ(l.disc.center(), QPointF(150, 110));
}

TEST(EnrolmentRingGeometry, SectorArcsAreThirtyDegreesCentredOnTheirDirection) {
  const QRectF square(0, 0, 210, 210);
  const QPointF centre(105, 105);
  for (double angle : {0.0, 90.0, 225.0}) {
    SCOPED_TRACE(angle);
    const QPainterPath path = G::sectorPath(angle, square);
    // The middle of the arc points along the direction, clockwise from the top.
    const QPointF mid = path.pointAtPercent(0.5);
    const double radians = (angle - 90) * M_PI / 180;
    EXPECT_NEAR(mid.x(), centre.x() + std::cos(radians) * 105, 0.5);
    EXPECT_NEAR(mid.y(), centre.y() + std::sin(radians) * 105, 0.5);
    // Its ends lie 15 degrees either side, on the radius.
    const QPointF start = path.pointAtPercent(0);
    const QPointF end = path.pointAtPercent(1);
    EXPECT_NEAR(std::hypot(start.x() - centre.x(), start.y() - centre.y()), 105, 0.5);
    const double chord = std::hypot(end.x() - start.x(), end.y() - start.y());
    EXPECT_NEAR(chord, 2 * 105 * std::sin(15 * M_PI / 180), 0.5);
  }
}

TEST(EnrolmentRingGeometry, TheDotTravelsOutAlongTheTurn) {
  const auto near = [](QPointF a, QPointF b) {
    return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
  };
  // Straight up at the start: 35 % of the disc's radius of 90.
  EXPECT_TRUE(near(G::dotOffset(180, {0, 0}), QPointF(0, -31.5)));
  // To the right at the end: 90 %.
  EXPECT_TRUE(near(G::dotOffset(180, {90, 1}), QPointF(81, 0)));
  // Down-left half way.
  const QPointF half = G::dotOffset(180, {225, 0.5});
  EXPECT_NEAR(half.x(), -std::sqrt(0.5) * 90 * 0.625, 1e-9);
  EXPECT_NEAR(half.y(), std::sqrt(0.5) * 90 * 0.625, 1e-9);
}

TEST(EnrolmentRingGeometry, SpokenLabelTruncatesTheProgress) {
  EXPECT_EQ(G::accessibleLabel(false, 0), "Face capture, 0 percent");
  EXPECT_EQ(G::accessibleLabel(false, 1.0 / 18), "Face capture, 5 percent");
  EXPECT_EQ(G::accessibleLabel(false, 2.0 / 18), "Face capture, 11 percent");
  EXPECT_EQ(G::accessibleLabel(false, 3.0 / 18), "Face capture, 16 percent");
  EXPECT_EQ(G::accessibleLabel(false, 1.0), "Face capture, 100 percent");
  EXPECT_EQ(G::accessibleLabel(true, 0.2), "Face captured");
}

// The palette.

TEST(UnlockWelcomePalette, TokensResolvePerAppearance) {
  namespace P = UnlockWelcomePalette;
  // The welcome window draws the one house accent.
  EXPECT_EQ(P::accent().resolve(Appearance::light), House::accent().resolve(Appearance::light));
  EXPECT_EQ(P::accent().resolve(Appearance::dark), House::accent().resolve(Appearance::dark));
  EXPECT_EQ(P::accentTint().resolve(Appearance::dark), srgb(64, 156, 255, 0.20));
  EXPECT_EQ(P::track().resolve(Appearance::light), blackAt(0.08));
  EXPECT_EQ(P::track().resolve(Appearance::dark), whiteAt(0.12));
  EXPECT_EQ(P::ink().resolve(std::nullopt), srgb(29, 29, 31)) << "neither appearance: the light value";
  EXPECT_EQ(P::boxShadow().resolve(Appearance::dark), srgb(30, 30, 70));
  EXPECT_EQ(P::boxShadow().resolve(Appearance::light), srgb(30, 30, 70));
  EXPECT_EQ(&P::card(), &P::card()) << "made once";
}

}  // namespace
}  // namespace quorvale
