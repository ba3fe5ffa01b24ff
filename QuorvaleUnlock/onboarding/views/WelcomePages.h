#pragma once
// What each page of the welcome window shows, as plain values: texts, which buttons with which
// action and whether they can be pressed, the status line, the rows and the field. The widgets
// only draw a description and send its actions back to the model; everything a page decides is
// decided here, so it is tested without pixels.

#include <optional>
#include <string>
#include <vector>

#include "QuorvaleUnlock/onboarding/UnlockWelcome.h"
#include "QuorvaleUnlockCore/camera/CameraManager.h"
#include "QuorvaleUnlockCore/unlock/UnlockOnboardingFlow.h"

namespace quorvale {

// The product name, joined to text fragments without a separator.
inline constexpr const char* welcomeProductName = "Quorvale Unlock";

enum class WelcomeButtonKind { primary, plain, ghost };

// Everything a press on a page can ask of the model or the capture.
enum class WelcomeAction {
  none,
  next,
  back,
  toggleUnderstood,
  allowCamera,
  allowAccessibility,
  toggleOnReturn,
  toggleOnSpace,
  startCapture,
  stopCapture,
  captureAgain,
  savePassword,
  // Closes the window without saving; the applications menu or the settings bring it back.
  close,
};

struct WelcomeButtonDescription {
  std::string title;
  WelcomeButtonKind kind = WelcomeButtonKind::primary;
  bool enabled = true;
  std::string symbol;  // empty: none
  WelcomeAction action = WelcomeAction::none;
  friend bool operator==(const WelcomeButtonDescription&, const WelcomeButtonDescription&) = default;
};

// The fixed colours a row's tile can take.
enum class WelcomeTint { teal, indigo, accent, faint };

struct WelcomeRowDescription {
  std::string symbol;
  WelcomeTint tint = WelcomeTint::accent;
  std::string title;
  std::string detail;
  bool first = false;
  // Tickable rows (the triggers) carry their tick and the action a press runs.
  std::optional<bool> ticked;
  WelcomeAction action = WelcomeAction::none;
  friend bool operator==(const WelcomeRowDescription&, const WelcomeRowDescription&) = default;
};

struct WelcomeNoticeDescription {
  std::string symbol;
  std::string title;
  std::string detail;
  bool first = false;
  friend bool operator==(const WelcomeNoticeDescription&, const WelcomeNoticeDescription&) = default;
};

// The one status or note line under a page's text.
struct WelcomeLineDescription {
  enum class Kind { note, status };
  Kind kind = Kind::note;
  std::string text;
  bool problem = false;  // notes
  bool ok = false;       // statuses
  bool waiting = false;  // statuses
  friend bool operator==(const WelcomeLineDescription&, const WelcomeLineDescription&) = default;
};

// The drawn settings row of the two permission steps.
struct WelcomePictureDescription {
  std::string title;
  std::string symbol;
  bool highlighted = false;
  std::string allowTitle;
  bool allowed = false;
  WelcomeAction allow = WelcomeAction::none;
  std::string accessibleLabel;
  friend bool operator==(const WelcomePictureDescription&, const WelcomePictureDescription&) = default;
};

struct WelcomeAcknowledgementDescription {
  std::string text;
  bool ticked = false;
  friend bool operator==(const WelcomeAcknowledgementDescription&, const WelcomeAcknowledgementDescription&) = default;
};

// The single text field of the name and password steps.
struct WelcomeFieldDescription {
  enum class Mark { none, spinner, cross, tick };
  std::string symbol;
  std::string placeholder;
  bool secure = false;
  bool enabled = true;
  Mark mark = Mark::none;
  // What Return in the field does.
  WelcomeAction submit = WelcomeAction::none;
  friend bool operator==(const WelcomeFieldDescription&, const WelcomeFieldDescription&) = default;
};

// What stands above a page's title.
enum class WelcomeHeader { none, mark, ring, personBadge, keyBadge, coilBadge };

struct WelcomePageDescription {
  UnlockOnboardingStep step = UnlockOnboardingStep::welcome;
  double width = 560;
  double minHeight = 480;
  double top = 56;
  // Whether the page has a Back slot, and whether a Back button shows in it.
  bool backSlot = false;
  bool showsBack = false;
  WelcomeHeader header = WelcomeHeader::none;
  std::optional<WelcomePictureDescription> picture;
  std::string title;
  std::string text;
  double boxWidth = 420;
  std::vector<WelcomeRowDescription> rows;
  std::vector<WelcomeNoticeDescription> notices;
  std::optional<WelcomeAcknowledgementDescription> acknowledgement;
  std::optional<WelcomeFieldDescription> field;
  std::optional<WelcomeLineDescription> line;
  // A button beside the status line (Capture Again).
  std::optional<WelcomeButtonDescription> lineButton;
  // The done page's key caps and their words.
  std::vector<std::string> keyCaps;
  std::string keyCapsText;
  // A spinner left of the buttons (a look being saved).
  bool busy = false;
  // The main button first (rightmost, the one Return presses), then one beside it to its left.
  std::vector<WelcomeButtonDescription> buttons;
  // The step dots: how many, which one is lit and their spoken label.
  int dotCount = 0;
  int dotIndex = 0;
  std::string dotsLabel;
  friend bool operator==(const WelcomePageDescription&, const WelcomePageDescription&) = default;
};

// Everything the pages read, gathered from the model, the capture and the engine's settings.
struct WelcomePageFacts {
  UnlockOnboardingFlow flow{UnlockOnboardingMode::setUp};
  UnlockOnboardingFacts facts;
  UnlockWelcome::PasswordState passwordState;
  // What the password step's main button does: once a password is saved it carries on.
  UnlockWelcome::PasswordAction passwordAction = UnlockWelcome::PasswordAction::save;
  bool savingLook = false;
  std::optional<std::string> lookProblem;
  bool waitingForAccessibility = false;
  std::optional<std::string> permissionAdvice;
  CameraPermission cameraPermission = CameraPermission::notDetermined;
  bool captureRunning = false;
  bool captureStarting = false;
  std::optional<std::string> captureProblem;
  std::string capturePrompt;
  // The camera is a recording: the enrolment takes the turns it shows, however many.
  bool fromRecording = false;
  int capturedTurns = 0;
  bool passwordSuspended = false;
  // Whether the password field holds any text (raw: blanks count).
  bool passwordTyped = false;
  // The keys that lock this desktop, as its settings name them; none when it does not say.
  std::optional<std::vector<std::string>> lockKeys;
};

namespace WelcomeSteps {
double width(UnlockOnboardingStep step);
double minHeight(UnlockOnboardingStep step);
// "Step 3 of 9".
std::string dotsLabel(int index, int count);
}  // namespace WelcomeSteps

WelcomePageDescription describeWelcomePage(const WelcomePageFacts& facts);

}  // namespace quorvale
