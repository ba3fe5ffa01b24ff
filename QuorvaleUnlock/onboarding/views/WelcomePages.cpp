#include "QuorvaleUnlock/onboarding/views/WelcomePages.h"

namespace quorvale {

namespace {

using Kind = WelcomeButtonKind;
using Line = WelcomeLineDescription;
using PasswordKind = UnlockWelcome::PasswordState::Kind;

const std::string product = welcomeProductName;

Line note(std::string text, bool problem = false) { return {Line::Kind::note, std::move(text), problem, false, false}; }
Line status(std::string text, bool ok, bool waiting = false) {
  return {Line::Kind::status, std::move(text), false, ok, waiting};
}
WelcomeButtonDescription continueButton(bool enabled, std::string title = "Continue") {
  return {std::move(title), Kind::primary, enabled, {}, WelcomeAction::next};
}

void hello(WelcomePageDescription& page) {
  page.top = 60;
  page.header = WelcomeHeader::mark;
  page.title = "Welcome to " + product;
  page.text =
      "Unlock your computer by looking at it. When you come back to it locked, it looks for you with the camera "
      "for a few seconds and types your login password for you.";
  page.rows = {
      {"eye", WelcomeTint::teal, "Look, and it opens", "At the lock screen, when you come back", true, {}, {}},
      {"lock.shield",
       WelcomeTint::accent,
       "Stays on this computer",
       "Only numbers describing your face, encrypted",
       false,
       {},
       {}},
      {"switch.2",
       WelcomeTint::indigo,
       "Off whenever you like",
       "One switch, at the top of its Settings",
       false,
       {},
       {}},
  };
  page.buttons = {continueButton(true)};
}

void security(WelcomePageDescription& page, const WelcomePageFacts& in) {
  page.backSlot = true;
  page.title = "Before you start";
  page.text = product + " is a convenience. Here\u2019s what it is and isn\u2019t, plainly.";
  page.notices = {
      {"exclamationmark.shield", "Convenience, not security",
       "A computer\u2019s camera sees in 2-D. A photo or a video of you may get past it. Don\u2019t rely on it to "
       "keep someone out.",
       true},
      {"key", "Your login password is stored",
       "Encrypted, on this computer. The desktop gives apps no other way to unlock the screen, so it\u2019s typed "
       "for you.",
       false},
      {"touchid", "Your password once after each restart",
       "To open the key that encrypts it, kept in your keyring. Or your fingerprint, where your login takes one.",
       false},
      {"power", "Never at the login screen",
       "After a restart, and at a disk encryption prompt, type your password as usual.", false},
      {"camera", "The camera\u2019s light comes on", "At the lock screen, for the few seconds it looks.", false},
      {"internaldrive", "Your face never leaves this computer",
       "Only numbers are kept, encrypted, never a picture. Nothing is sent anywhere.", false},
  };
  page.acknowledgement =
      WelcomeAcknowledgementDescription{"I understand: it\u2019s a convenience, not a lock.", in.facts.understood};
  page.buttons = {continueButton(in.facts.understood)};
}

void camera(WelcomePageDescription& page, const WelcomePageFacts& in) {
  const bool allowed = in.facts.cameraAllowed;
  const bool refused =
      in.cameraPermission == CameraPermission::denied || in.cameraPermission == CameraPermission::restricted;
  page.backSlot = true;
  if (!allowed && in.cameraPermission == CameraPermission::noCamera) {
    // Nothing to allow yet: say what to do, wait for the camera, and leave a way out.
    page.title = "Connect a camera";
    page.text = "No camera was found. " + product + " needs one to see your face.";
    page.rows = {
        {"camera",
         WelcomeTint::accent,
         "Plug in a USB camera",
         "Or switch on the built-in one: some laptops have a key "
         "or a slider for it",
         true,
         {},
         {}},
        {"arrow.counterclockwise",
         WelcomeTint::teal,
         "This page goes on by itself",
         "As soon as the camera appears",
         false,
         {},
         {}},
    };
    page.line = status("Waiting for a camera\u2026", false, true);
    page.lineButton = WelcomeButtonDescription{"Set Up Later", Kind::plain, true, {}, WelcomeAction::close};
    page.buttons = {continueButton(false)};
    return;
  }
  page.title = allowed ? "The camera is allowed" : "Allow the camera";
  page.text = product +
              " looks for your face with the camera: at the lock screen, and while you set it up. Pictures stay in "
              "memory and are never saved.";
  // Nobody is to take the recording for a camera: it would be seen as you by whoever holds it.
  if (in.fromRecording)
    page.text += " A recording stands in for the camera: " + product + " was started with --camera.";
  if (!allowed && refused) {
    // The account opens the camera through the video group; no settings page grants it.
    page.rows = {
        {"person.crop.circle.badge.plus",
         WelcomeTint::accent,
         "Join the video group",
         "Your administrator adds your account to it",
         true,
         {},
         {}},
        {"power", WelcomeTint::teal, "Log out and back in", "The group counts from the next login", false, {}, {}},
    };
  }
  if (allowed) {
    page.line = status("Allowed", true);
  } else if (in.permissionAdvice) {
    page.line = note(*in.permissionAdvice, true);
  } else if (refused) {
    page.line = note("Your account isn\u2019t allowed to open the camera yet.");
  } else {
    page.line = note("Nothing turns the camera on in the background while your computer is unlocked.");
  }
  if (!allowed) {
    page.lineButton = WelcomeButtonDescription{"Check Again", Kind::plain, true, "arrow.counterclockwise",
                                               WelcomeAction::allowCamera};
  }
  page.buttons = {continueButton(allowed)};
}

void access(WelcomePageDescription& page, const WelcomePageFacts& in) {
  const bool allowed = in.facts.accessibilityAllowed;
  page.backSlot = true;
  if (in.facts.lockerLiftsLock) {
    // The lock screen opens when the session asks: nothing is typed, so there is nothing to allow.
    page.title = "Nothing to turn on";
    page.text = "This computer\u2019s lock screen opens when the session asks it to, so " + product +
                " types nothing there and needs no typing access. Lock screens that ignore the session still "
                "need it, and it can be turned on then.";
    page.line = status("Nothing needed", true);
    page.buttons = {continueButton(true)};
    return;
  }
  page.title = allowed ? product + " is allowed" : "Allow " + product;
  page.text =
      "To type your password into the lock screen, " + product +
      " needs to be allowed to type. It\u2019s also how it notices Space at the lock screen. It types nowhere else.";
  if (!allowed) {
    // Where typing needs the uinput device, a udev rule opens it to whoever sits here; nothing installs it.
    page.rows = {
        {"key",
         WelcomeTint::accent,
         "Install the typing rule",
         "The package\u2019s helper adds it; for a build from source an administrator saves it by hand",
         true,
         {},
         {}},
        {"power", WelcomeTint::teal, "Log out and back in", "Or run \u201csudo udevadm trigger\u201d", false, {}, {}},
    };
  }
  if (allowed) {
    page.line = status("Allowed", true);
  } else if (in.permissionAdvice) {
    page.line = note(*in.permissionAdvice, true);
  } else {
    page.line = status("Carries on by itself the moment it\u2019s on", false, in.waitingForAccessibility);
  }
  if (!allowed) {
    page.lineButton = WelcomeButtonDescription{"Check Again", Kind::plain, true, "arrow.counterclockwise",
                                               WelcomeAction::allowAccessibility};
  }
  page.buttons = {continueButton(allowed)};
}

void enrol(WelcomePageDescription& page, const WelcomePageFacts& in) {
  const bool done = in.facts.enrolmentComplete;
  page.backSlot = true;
  page.header = WelcomeHeader::ring;
  page.title = done ? "Got your face" : in.flow.mode == UnlockOnboardingMode::addLook ? "Another look" : "Your face";
  page.text = done               ? "Saved only as numbers, once you finish. No picture is kept."
              : in.fromRecording ? "A recording stands in for the camera, so it can\u2019t follow the turns asked for: "
                                   "the turns it shows are taken, in any order, until no new one comes."
                                 : "Look at the camera, then turn your head slowly as it asks. About fifteen seconds.";
  if (in.captureProblem) {
    page.line = note(*in.captureProblem, true);
  } else if (done && in.fromRecording && in.capturedTurns > 0 && in.capturedTurns < 9) {
    page.line = status(std::to_string(in.capturedTurns) + " of nine turns taken from the recording", true);
    page.lineButton = WelcomeButtonDescription{"Capture Again", Kind::plain, true, "arrow.counterclockwise",
                                               WelcomeAction::captureAgain};
  } else if (done) {
    page.line = status("All nine turns captured", true);
    page.lineButton = WelcomeButtonDescription{"Capture Again", Kind::plain, true, "arrow.counterclockwise",
                                               WelcomeAction::captureAgain};
  } else if (in.captureRunning) {
    page.line = status(in.capturePrompt, false);
  } else {
    page.line = note("The camera\u2019s light comes on while it looks.");
  }
  if (done) {
    page.buttons = {continueButton(true)};
  } else if (in.captureRunning) {
    page.buttons = {{"Stop", Kind::plain, true, {}, WelcomeAction::stopCapture}};
  } else {
    page.buttons = {{"Start", Kind::primary, !in.captureStarting, {}, WelcomeAction::startCapture}};
  }
}

void name(WelcomePageDescription& page, const WelcomePageFacts& in) {
  const bool look = in.flow.mode == UnlockOnboardingMode::addLook;
  page.top = 60;
  page.backSlot = true;
  page.header = WelcomeHeader::personBadge;
  page.title = look ? "Name this look" : "Name this face";
  page.text = look ? "So you can tell your looks apart in Settings, like \u201cGlasses\u201d or \u201cBeard\u201d."
                   : "So you can tell faces apart in Settings. You can add more later, like you with glasses.";
  page.field = WelcomeFieldDescription{
      "character.cursor.ibeam", "Name", false, true, WelcomeFieldDescription::Mark::none, WelcomeAction::next};
  if (in.lookProblem) page.line = note(*in.lookProblem, true);
  page.busy = in.savingLook;
  page.buttons = {continueButton(in.facts.hasName() && !in.savingLook, look ? "Save" : "Continue")};
}

void password(WelcomePageDescription& page, const WelcomePageFacts& in) {
  const bool update = in.flow.mode == UnlockOnboardingMode::updatePassword;
  page.top = 60;
  page.backSlot = true;
  page.header = WelcomeHeader::keyBadge;
  page.title = update ? "Update your login password" : "Your login password";
  page.text = update && in.passwordSuspended
                  ? "The lock screen turned the saved password down twice, so " + product +
                        " stopped typing it. Has your login password changed? Enter the new one."
                  : product +
                        " types it into the lock screen for you. It\u2019s checked with the system first, then saved "
                        "encrypted on this computer.";
  using Mark = WelcomeFieldDescription::Mark;
  WelcomeFieldDescription field{"lock",     "Password you log in with", true, true,
                                Mark::none, WelcomeAction::savePassword};
  std::string title = "Save";
  bool enabled = in.passwordTyped;
  switch (in.passwordState.kind) {
    case PasswordKind::idle:
      page.line = note("Your password confirms it\u2019s you before it\u2019s saved. It never leaves this computer.");
      break;
    case PasswordKind::checking:
      page.line = note("Checking with the system\u2026");
      field.mark = Mark::spinner;
      field.enabled = false;
      enabled = false;
      break;
    case PasswordKind::wrong:
      page.line = note("That isn\u2019t your login password.", true);
      field.mark = Mark::cross;
      break;
    case PasswordKind::saved:
      page.line = note("Saved, encrypted.");
      field.mark = Mark::tick;
      field.enabled = false;
      title = "Saved";
      enabled = false;
      break;
    case PasswordKind::failed:
      page.line = note(in.passwordState.message, true);
      break;
  }
  page.field = field;
  // A saved password is not asked again: coming back to this step only goes on from it.
  if (in.passwordAction == UnlockWelcome::PasswordAction::continueOn) {
    page.buttons = {continueButton(true)};
    return;
  }
  page.buttons = {{title, Kind::primary, enabled, {}, WelcomeAction::savePassword}};
  // Asked for on its own, outside set-up: a plain way out beside Save.
  if (update) page.buttons.push_back({"Cancel", Kind::plain, true, {}, WelcomeAction::close});
}

void triggers(WelcomePageDescription& page, const WelcomePageFacts& in) {
  page.title = "When should it look?";
  page.text =
      "Looks for you when you come back: wake the screen, touch a key or the touchpad, or press Space. Never right "
      "after you lock.";
  const auto row = [&](UnlockTrigger trigger, bool first) {
    const bool selected = in.facts.triggers.contains(trigger);
    const bool back = trigger == UnlockTrigger::onReturn;
    return WelcomeRowDescription{
        back ? "hand.wave" : "space",
        selected ? WelcomeTint::accent : WelcomeTint::faint,
        back ? "When you come back" : "When you press Space",
        back ? "Wake the screen, or touch a key or the touchpad" : "At the lock screen, whenever you like",
        first,
        selected,
        back ? WelcomeAction::toggleOnReturn : WelcomeAction::toggleOnSpace};
  };
  bool first = true;
  for (const UnlockTrigger trigger : UnlockTriggers::allCases) {
    page.rows.push_back(row(trigger, first));
    first = false;
  }
  page.line = note("The camera comes on for a few seconds each time, only while your computer is locked.");
  page.buttons = {continueButton(true)};
}

void done(WelcomePageDescription& page, const WelcomePageFacts& in) {
  page.top = 60;
  page.header = WelcomeHeader::coilBadge;
  page.title = "You\u2019re set";
  // The desktop's own lock keys where its settings name them; desktops differ (Super+L, Ctrl+Alt+L).
  std::string keys;
  if (in.lockKeys) {
    for (const auto& key : *in.lockKeys) keys += (keys.empty() ? "" : "+") + key;
  }
  page.text = "Lock your computer with " + (keys.empty() ? std::string("your lock shortcut") : keys) +
              ". Nothing happens until you come back: then touch a key or the touchpad, look at the camera, and it "
              "opens.";
  page.boxWidth = 400;
  page.rows = {
      {"touchid",
       WelcomeTint::indigo,
       "Your password once after each restart",
       "Then it works until the next one",
       true,
       {},
       {}},
      {"gearshape", WelcomeTint::accent, "Change it any time", "Open " + product + " for its settings", false, {}, {}},
  };
  if (!keys.empty()) {
    page.keyCaps = *in.lockKeys;
    page.keyCapsText = "locks your computer";
  }
  page.buttons = {{"Turn on " + product, Kind::primary, true, {}, WelcomeAction::next}};
}

}  // namespace

double WelcomeSteps::width(UnlockOnboardingStep step) {
  switch (step) {
    case UnlockOnboardingStep::security:
    case UnlockOnboardingStep::accessibility:
    case UnlockOnboardingStep::triggers:
      return 580;
    case UnlockOnboardingStep::name:
    case UnlockOnboardingStep::done:
      return 540;
    default:
      return 560;
  }
}

double WelcomeSteps::minHeight(UnlockOnboardingStep step) {
  switch (step) {
    case UnlockOnboardingStep::welcome:
      return 520;
    case UnlockOnboardingStep::security:
      return 556;
    case UnlockOnboardingStep::enrol:
      return 540;
    case UnlockOnboardingStep::name:
      return 440;
    case UnlockOnboardingStep::done:
      return 500;
    default:
      return 480;
  }
}

std::string WelcomeSteps::dotsLabel(int index, int count) {
  return "Step " + std::to_string(index + 1) + " of " + std::to_string(count);
}

WelcomePageDescription describeWelcomePage(const WelcomePageFacts& in) {
  WelcomePageDescription page;
  page.step = in.flow.step;
  page.width = WelcomeSteps::width(page.step);
  page.minHeight = WelcomeSteps::minHeight(page.step);
  switch (page.step) {
    case UnlockOnboardingStep::welcome:
      hello(page);
      break;
    case UnlockOnboardingStep::security:
      security(page, in);
      break;
    case UnlockOnboardingStep::camera:
      camera(page, in);
      break;
    case UnlockOnboardingStep::accessibility:
      access(page, in);
      break;
    case UnlockOnboardingStep::enrol:
      enrol(page, in);
      break;
    case UnlockOnboardingStep::name:
      name(page, in);
      break;
    case UnlockOnboardingStep::password:
      password(page, in);
      break;
    case UnlockOnboardingStep::triggers:
      triggers(page, in);
      break;
    case UnlockOnboardingStep::done:
      done(page, in);
      break;
  }
  page.showsBack = page.backSlot && in.flow.canGoBack();
  page.dotCount = static_cast<int>(in.flow.steps().size());
  page.dotIndex = in.flow.stepIndex();
  page.dotsLabel = WelcomeSteps::dotsLabel(page.dotIndex, page.dotCount);
  return page;
}

}  // namespace quorvale
