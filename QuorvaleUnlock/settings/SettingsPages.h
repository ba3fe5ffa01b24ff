#pragma once
// What each settings page shows, as values: its intro, headings, cards of rows with their
// trailing controls, footnotes and notes. Pure: built from a snapshot of the model's facts, with
// every control's effect a call on SettingsActions. The widgets only draw these.

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Uuid.h"
#include "QuorvaleUnlock/settings/UnlockSettingsRouter.h"
#include "QuorvaleUnlockCore/camera/CameraManager.h"
#include "QuorvaleUnlockCore/faces/FaceIdentity.h"
#include "QuorvaleUnlockCore/unlock/UnlockOnboardingFlow.h"
#include "QuorvaleUnlockCore/unlock/UnlockSettings.h"
#include "QuorvaleUnlockCore/unlock/UnlockStatus.h"

namespace quorvale {

namespace SettingsTexts {
inline constexpr const char* productName = "Quorvale Unlock";
// Where typing access is granted; named in the status line's sentence.
inline constexpr const char* typingAccessPane = "Typing access";
inline constexpr const char* website = "kelpmarrows.app";
inline constexpr const char* websiteURL = "https://kelpmarrows.app/unlock";
}  // namespace SettingsTexts

// The palette colour of a row's symbol circle; `none` draws the neutral one.
enum class SettingsTint { none, green, orange, quaternary };

struct SettingsButton {
  QString title;
  bool prominent = false;
  bool destructive = false;
  bool enabled = true;
  std::function<void()> action;
};

struct SettingsSwitch {
  QString label;  // names the switch for assistive tools
  bool on = false;
  bool enabled = true;
  double opacity = 1.0;
  QString help;
  std::function<void(bool)> changed;
};

struct SettingsPopUp {
  QString label;
  std::vector<QString> titles;
  int selected = -1;  // none of them
  std::function<void(int)> chosen;
};

struct SettingsField {
  QString label;
  QString prompt;
  QString text;
  double width = 180;
  std::function<void(const QString&)> edited;
  std::function<void()> submitted;
};

struct SettingsMenuItem {
  QString title;
  bool destructive = false;
  std::function<void()> action;
};

// The "…" menu at a face row's end.
struct SettingsMoreMenu {
  QString accessibleName;
  std::vector<SettingsMenuItem> items;
};

// A grey text with a chevron, for a row that is itself a link.
struct SettingsLinkHint {
  QString text;
};

using SettingsTrailing =
    std::variant<SettingsButton, SettingsSwitch, SettingsPopUp, SettingsField, SettingsMoreMenu, SettingsLinkHint>;

struct SettingsRow {
  QString title;
  std::optional<QString> detail;
  std::optional<QString> symbol;
  SettingsTint tint = SettingsTint::none;
  bool bold = false;
  std::vector<SettingsTrailing> trailing;
  std::function<void()> clicked;  // the whole row answers clicks
};

// A card of rows with hairlines between them.
struct SettingsGroup {
  std::vector<SettingsRow> rows;
  double below = 0;
};

struct SettingsHeading {
  QString title;
  bool first = false;
};

struct SettingsFootnote {
  QString text;
  double top = 0;
  double below = 0;
};

struct SettingsNote {
  QString symbol;
  QString text;
};

struct SettingsNotes {
  std::vector<SettingsNote> notes;
};

// The About page's centred mark, name and lines.
struct SettingsHero {
  QString name;
  QString statusLine;
  QString tagline;
};

using SettingsItem = std::variant<SettingsHeading, SettingsFootnote, SettingsGroup, SettingsNotes, SettingsHero>;

struct SettingsPage {
  std::vector<SettingsItem> items;
};

// How this copy was installed, which says who updates it.
enum class InstallKind { package, homeFolder, elsewhere };
// A program under /usr (not /usr/local) came with the package; one in the home folder was
// installed there from source; anything else was built and installed by hand.
InstallKind installKindOf(const std::filesystem::path& program, const std::filesystem::path& home);

// What the About page knows of updates.
struct AboutFacts {
  InstallKind installedAs = InstallKind::package;
  bool canUpdate = false;
  bool canCheck = false;
  bool checksAutomatically = false;
  std::optional<std::string> pendingVersion;
  std::optional<QString> lastCheckedRelative;  // "yesterday", "5 minutes ago"
  QString versionText;                         // "1.4 (112)"
};

// The model's published facts at one moment.
struct SettingsFacts {
  bool isEnrolled = false;
  bool hasPassword = false;
  bool vaultUnlocked = false;
  std::vector<FaceIdentity> identities;
  UnlockSettings settings;
  CameraPermission cameraPermission = CameraPermission::notDetermined;
  bool recordedCamera = false;  // a recording (--camera) stands in for the camera
  std::optional<std::string> problem;
  bool problemIsWait = false;        // the wait after too many wrong passwords, counting down
  std::vector<std::string> notices;  // what the start found, until dismissed
  UnlockStatus status = UnlockStatus::of(UnlockStatus::Kind::notSetUp);
  bool loginItemOn = false;
  std::vector<CameraDevice> cameras;
  std::optional<std::string> embedder;           // the face model faces must be saved with to match
  std::function<QString(TimePoint)> formatDate;  // abbreviated, no time; none: ISO date
  AboutFacts about;
  // Something can show at the lock screen; where nothing can, its switch is not offered.
  bool showsAtLockScreen = true;
};

// A destructive step's question: a title naming what goes, a message, and the one action.
struct SettingsConfirmation {
  QString title;
  QString message;
  QString action;
  friend bool operator==(const SettingsConfirmation&, const SettingsConfirmation&) = default;
};

// What the controls do. Every call but `confirm` and `redraw` goes to the model, the window or
// the application.
class SettingsActions {
 public:
  virtual ~SettingsActions() = default;
  virtual void setEnabled(bool on) = 0;
  virtual void setSettings(const UnlockSettings& settings) = 0;
  virtual void setLoginItem(bool on) = 0;
  virtual void openWelcome(UnlockOnboardingMode mode) = 0;
  virtual void quit() = 0;
  virtual void applyFix(UnlockStatusFix fix) = 0;
  virtual void clearProblem() = 0;
  virtual void clearNotices() = 0;
  virtual void openVault() = 0;
  virtual void setFaceEnabled(const Uuid& id, bool enabled) = 0;
  virtual void renameFace(const Uuid& id, const std::string& name) = 0;
  virtual void removeFace(const Uuid& id) = 0;
  virtual void lockNow() = 0;
  virtual void deleteAllData() = 0;
  virtual void openCameraSettings() = 0;
  virtual void checkForUpdates() = 0;
  virtual void setChecksAutomatically(bool on) = 0;
  virtual void showLicenses() = 0;
  virtual void openWebsite() = 0;
  // Asks first; true when the user chose the action.
  virtual bool confirm(const SettingsConfirmation& question) = 0;
  // A page's own state changed (a rename began); draw it again.
  virtual void redraw() = 0;
};

// The Faces page's own state: the face being renamed and the name typed so far.
struct FacesPageState {
  std::optional<Uuid> renaming;
  QString newName;
};

namespace SettingsPages {

SettingsFootnote pageIntro(const QString& text);
std::optional<SettingsGroup> problemRow(const SettingsFacts& facts, SettingsActions& actions);
std::optional<SettingsGroup> noticeRow(const SettingsFacts& facts, SettingsActions& actions);
// The page with the start's notices under its intro (General has them already): the window opens on
// the page it was last on, and they must be seen there.
SettingsPage withNotices(SettingsPage page, const SettingsFacts& facts, SettingsActions& actions);
SettingsRow statusRow(const UnlockStatus& status, SettingsActions& actions);
QString triggerDetail(UnlockTrigger trigger);
QString faceDetail(const FaceIdentity& face, const SettingsFacts& facts);

SettingsPage general(const SettingsFacts& facts, SettingsActions& actions);
SettingsPage faces(const SettingsFacts& facts, FacesPageState& state, SettingsActions& actions);
SettingsPage recognition(const SettingsFacts& facts, SettingsActions& actions);
SettingsPage camera(const SettingsFacts& facts, SettingsActions& actions);
SettingsPage security(const SettingsFacts& facts, SettingsActions& actions);
SettingsPage about(const SettingsFacts& facts, SettingsActions& actions);
SettingsPage developer();

SettingsConfirmation deleteFaceQuestion(const QString& name);
SettingsConfirmation deleteAllQuestion();
// "Version 1.4 (112)", then " · an update is ready" or " · checked yesterday".
QString statusLine(const AboutFacts& about);

}  // namespace SettingsPages

// The sidebar as values: the version line, the page rows, the empty-search line, the readiness.
struct SettingsSidebarRow {
  UnlockSettingsSection section;
  QString title;
  QString symbol;
  bool selected = false;
};

struct SettingsSidebar {
  QString versionLine;
  std::vector<SettingsSidebarRow> rows;
  std::optional<QString> emptyText;
  QString readiness;
  bool ready = false;
  bool canGoBack = false;
  bool canGoForward = false;
  QString pageTitle;
};

namespace SettingsPages {
// "Version " and the version without the build number in brackets.
QString versionLine(const QString& versionText);
SettingsSidebar sidebar(const UnlockSettingsRouter& router, const SettingsFacts& facts);
}  // namespace SettingsPages

}  // namespace quorvale
