// What each settings page shows over the model's facts, as values: rows, details, symbols,
// tints, buttons and their enabled state, and which call each control makes.

#include <gtest/gtest.h>

#include "QuorvaleKit/foundation/PlatformWords.h"
#include "QuorvaleUnlock/settings/SettingsPages.h"

namespace quorvale {
namespace {

using K = UnlockStatus::Kind;

// Records every call as a line, so a test can say exactly what a control did.
class RecordingActions final : public SettingsActions {
 public:
  std::vector<std::string> calls;
  std::optional<UnlockSettings> lastSettings;
  bool answer = false;
  std::vector<SettingsConfirmation> asked;

  void setEnabled(bool on) override { calls.push_back(on ? "setEnabled(true)" : "setEnabled(false)"); }
  void setSettings(const UnlockSettings& s) override {
    lastSettings = s;
    calls.push_back("setSettings");
  }
  void setLoginItem(bool on) override { calls.push_back(on ? "setLoginItem(true)" : "setLoginItem(false)"); }
  void openWelcome(UnlockOnboardingMode mode) override {
    calls.push_back(mode == UnlockOnboardingMode::setUp     ? "openWelcome(setUp)"
                    : mode == UnlockOnboardingMode::addLook ? "openWelcome(addLook)"
                                                            : "openWelcome(updatePassword)");
  }
  void quit() override { calls.push_back("quit"); }
  void applyFix(UnlockStatusFix fix) override { calls.push_back("applyFix(" + std::string(title(fix)) + ")"); }
  void clearProblem() override { calls.push_back("clearProblem"); }
  void clearNotices() override { calls.push_back("clearNotices"); }
  void openVault() override { calls.push_back("openVault"); }
  void setFaceEnabled(const Uuid&, bool on) override { calls.push_back(on ? "setFace(on)" : "setFace(off)"); }
  void renameFace(const Uuid&, const std::string& name) override { calls.push_back("rename(" + name + ")"); }
  void removeFace(const Uuid&) override { calls.push_back("removeFace"); }
  void lockNow() override { calls.push_back("lockNow"); }
  void deleteAllData() override { calls.push_back("deleteAllData"); }
  void openCameraSettings() override { calls.push_back("openCameraSettings"); }
  void checkForUpdates() override { calls.push_back("checkForUpdates"); }
  void setChecksAutomatically(bool on) override { calls.push_back(on ? "autoCheck(on)" : "autoCheck(off)"); }
  void showLicenses() override { calls.push_back("showLicenses"); }
  void openWebsite() override { calls.push_back("openWebsite"); }
  bool confirm(const SettingsConfirmation& q) override {
    asked.push_back(q);
    return answer;
  }
  void redraw() override { calls.push_back("redraw"); }
};

std::vector<SettingsRow> rowsOf(const SettingsPage& page) {
  std::vector<SettingsRow> rows;
  for (const auto& item : page.items)
    if (const auto* g = std::get_if<SettingsGroup>(&item)) rows.insert(rows.end(), g->rows.begin(), g->rows.end());
  return rows;
}

const SettingsRow* findRow(const std::vector<SettingsRow>& rows, const QString& title) {
  for (const auto& r : rows)
    if (r.title == title) return &r;
  return nullptr;
}

std::vector<QString> titles(const SettingsPage& page) {
  std::vector<QString> out;
  for (const auto& r : rowsOf(page)) out.push_back(r.title);
  return out;
}

template <class T>
const T* trailing(const SettingsRow& row, std::size_t index = 0) {
  std::size_t seen = 0;
  for (const auto& t : row.trailing)
    if (const auto* x = std::get_if<T>(&t)) {
      if (seen++ == index) return x;
    }
  return nullptr;
}

UnlockStatus statusOf(bool face, bool password, bool enabled, bool vault = true) {
  UnlockStatusFacts f;
  f.faceSaved = face;
  f.passwordSaved = password;
  f.isEnabled = enabled;
  f.camera = CameraPermission::granted;
  f.accessibilityAllowed = true;
  f.touchIDDone = vault;
  return UnlockStatus(f);
}

FaceIdentity face(std::string name, std::size_t samples, bool enabled, std::string model = "model-a") {
  FaceIdentity f;
  f.id = Uuid::random();
  f.name = std::move(name);
  f.samples.resize(samples);
  f.createdAt = 700000000;
  f.isEnabled = enabled;
  f.modelIdentifier = std::move(model);
  return f;
}

SettingsFacts ready() {
  SettingsFacts f;
  f.isEnrolled = f.hasPassword = f.vaultUnlocked = true;
  f.settings.isEnabled = true;
  f.status = statusOf(true, true, true);
  f.embedder = "model-a";
  f.formatDate = [](TimePoint) { return QStringLiteral("Mar 8, 2023"); };
  f.about.versionText = QStringLiteral("1.4 (112)");
  return f;
}

class SettingsPagesTest : public ::testing::Test {
 protected:
  RecordingActions actions;
};

TEST_F(SettingsPagesTest, TheMasterSwitchIsUsableOnlyWithAFaceAndThePassword) {
  const struct {
    bool face, password, enabled;
    bool usable, on;
    const char* help;
  } cases[] = {
      {false, false, false, false, false, "Not set up yet"},
      {true, false, false, false, false, "Login password not saved"},
      {true, true, false, true, false, "Unlock this computer with your face at the lock screen"},
      {true, true, true, true, true, "Unlock this computer with your face at the lock screen"},
  };
  for (const auto& c : cases) {
    SettingsFacts f = ready();
    f.isEnrolled = c.face;
    f.hasPassword = c.password;
    f.settings.isEnabled = c.enabled;
    f.status = statusOf(c.face, c.password, c.enabled);
    const auto rows = rowsOf(SettingsPages::general(f, actions));
    const auto* master = trailing<SettingsSwitch>(*findRow(rows, QStringLiteral("Unlock with my face")));
    ASSERT_TRUE(master);
    EXPECT_EQ(master->enabled, c.usable);
    EXPECT_EQ(master->on, c.on);
    EXPECT_DOUBLE_EQ(master->opacity, c.usable ? 1.0 : 0.45);
    EXPECT_EQ(master->help, QString::fromUtf8(c.help));
    EXPECT_EQ(static_cast<bool>(master->changed), c.usable);
  }
}

TEST_F(SettingsPagesTest, EachStatusShowsItsSymbolTintAndFix) {
  const struct {
    UnlockStatus status;
    const char* symbol;
    SettingsTint tint;
    const char* button;  // empty: none
    const char* call;
  } cases[] = {
      {UnlockStatus::cameraNotAllowed(false), "camera", SettingsTint::orange, "Allow\u2026", "applyFix(Allow\u2026)"},
      {UnlockStatus::cameraNotAllowed(true), "camera", SettingsTint::orange, "Open Settings\u2026",
       "applyFix(Open Settings\u2026)"},
      {UnlockStatus::of(K::notSetUp), "person.crop.circle.badge.plus", SettingsTint::orange, "Set up\u2026",
       "applyFix(Set up\u2026)"},
      {UnlockStatus::of(K::faceNeedsCapture), "person.crop.circle.badge.plus", SettingsTint::orange,
       "Capture again\u2026", "applyFix(Capture again\u2026)"},
      {UnlockStatus::of(K::passwordNotSaved), "key", SettingsTint::orange, "Save\u2026", "applyFix(Save\u2026)"},
      {UnlockStatus::of(K::passwordNeedsUpdate), "exclamationmark.triangle", SettingsTint::orange, "Update\u2026",
       "applyFix(Update\u2026)"},
      {UnlockStatus::of(K::off), "power", SettingsTint::quaternary, "", ""},
      {UnlockStatus::of(K::accessibilityOff), "character.cursor.ibeam", SettingsTint::orange, "Open Settings\u2026",
       "applyFix(Open Settings\u2026)"},
      {UnlockStatus::of(K::needsTouchID), "touchid", SettingsTint::orange, "Use your password\u2026",
       "applyFix(Use your password\u2026)"},
      {UnlockStatus::of(K::ready), "checkmark", SettingsTint::green, "", ""},
  };
  for (const auto& c : cases) {
    actions.calls.clear();
    const SettingsRow row = SettingsPages::statusRow(c.status, actions);
    EXPECT_EQ(row.title, QString::fromUtf8(c.status.title().data()));
    EXPECT_EQ(row.symbol, QString::fromUtf8(c.symbol));
    EXPECT_EQ(row.tint, c.tint) << c.symbol;
    const auto* button = trailing<SettingsButton>(row);
    if (*c.button == 0) {
      EXPECT_EQ(button, nullptr) << c.symbol;
      continue;
    }
    ASSERT_TRUE(button) << c.symbol;
    EXPECT_EQ(button->title, QString::fromUtf8(c.button));
    EXPECT_TRUE(button->prominent);
    EXPECT_FALSE(button->destructive);
    button->action();
    EXPECT_EQ(actions.calls, std::vector<std::string>{c.call});
  }
  const auto typing = SettingsPages::statusRow(UnlockStatus::of(K::accessibilityOff), actions);
  EXPECT_TRUE(typing.detail->contains(QStringLiteral("switch Quorvale Unlock on in Typing access.")));
}

TEST_F(SettingsPagesTest, TheGeneralPageShowsTheEnginesStatusRow) {
  SettingsFacts f = ready();
  f.identities = {face("Old", 4, true, "model-b")};
  f.status = UnlockStatus::of(K::faceNeedsCapture);
  auto rows = rowsOf(SettingsPages::general(f, actions));
  const auto* again = findRow(rows, QStringLiteral("Capture your face again"));
  ASSERT_TRUE(again);
  EXPECT_FALSE(findRow(rows, QStringLiteral("Ready")));
  trailing<SettingsButton>(*again)->action();
  EXPECT_EQ(actions.calls, std::vector<std::string>{"applyFix(Capture again\u2026)"});

  f.status = UnlockStatus::of(K::ready);
  rows = rowsOf(SettingsPages::general(f, actions));
  EXPECT_FALSE(findRow(rows, QStringLiteral("Capture your face again")));
  EXPECT_TRUE(findRow(rows, QStringLiteral("Ready")));
}

TEST_F(SettingsPagesTest, TriggerAndPillSwitchesWriteOnlyTheirField) {
  SettingsFacts f = ready();
  f.settings.triggers = {UnlockTrigger::onReturn};
  f.settings.showsAnimation = false;
  const auto rows = rowsOf(SettingsPages::general(f, actions));
  const auto* back = findRow(rows, QStringLiteral("When you come back"));
  const auto* space = findRow(rows, QStringLiteral("When you press Space"));
  const auto* pill = findRow(rows, QStringLiteral("Show the pill at the lock screen"));
  ASSERT_TRUE(back && space && pill);
  EXPECT_EQ(*back->detail, QStringLiteral("Wake the screen, or touch a key or the touchpad."));
  EXPECT_EQ(*pill->detail, QStringLiteral("Nothing shows. It still looks and unlocks."));
  EXPECT_TRUE(trailing<SettingsSwitch>(*back)->on);
  EXPECT_FALSE(trailing<SettingsSwitch>(*space)->on);

  trailing<SettingsSwitch>(*space)->changed(true);
  UnlockSettings expected = f.settings;
  expected.triggers = {UnlockTrigger::onReturn, UnlockTrigger::onSpace};
  EXPECT_EQ(actions.lastSettings, expected);

  trailing<SettingsSwitch>(*back)->changed(false);
  expected.triggers = {};
  EXPECT_EQ(actions.lastSettings, expected);  // no trigger at all is allowed

  trailing<SettingsSwitch>(*pill)->changed(true);
  expected = f.settings;
  expected.showsAnimation = true;
  EXPECT_EQ(actions.lastSettings, expected);

  // Where nothing can show at the lock screen (every Linux locker), the switch is not offered.
  f.showsAtLockScreen = false;
  const auto linuxRows = rowsOf(SettingsPages::general(f, actions));
  EXPECT_FALSE(findRow(linuxRows, QStringLiteral("Show the pill at the lock screen")));
  EXPECT_TRUE(findRow(linuxRows, QStringLiteral("When you press Space")));
}

TEST_F(SettingsPagesTest, TheAppGroupCallsLoginWelcomeAndQuit) {
  SettingsFacts f = ready();
  f.loginItemOn = true;
  const auto rows = rowsOf(SettingsPages::general(f, actions));
  const auto* login = trailing<SettingsSwitch>(*findRow(rows, QStringLiteral("Open at login")));
  EXPECT_TRUE(login->on);
  login->changed(false);
  trailing<SettingsButton>(*findRow(rows, QStringLiteral("Welcome")))->action();
  trailing<SettingsButton>(*findRow(rows, QStringLiteral("Quit Quorvale Unlock")))->action();
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"setLoginItem(false)", "openWelcome(setUp)", "quit"}));
}

TEST_F(SettingsPagesTest, TheProblemCardShowsOnGeneralFacesAndSecurityOnly) {
  SettingsFacts f = ready();
  f.problem = "The faces file can\u2019t be written.";
  for (const auto& page : {SettingsPages::general(f, actions), SettingsPages::security(f, actions)}) {
    const auto rows = rowsOf(page);
    const auto* card = findRow(rows, QStringLiteral("Something went wrong"));
    ASSERT_TRUE(card);
    EXPECT_EQ(*card->detail, QStringLiteral("The faces file can\u2019t be written."));
    EXPECT_EQ(card->tint, SettingsTint::orange);
  }
  FacesPageState state;
  EXPECT_TRUE(findRow(rowsOf(SettingsPages::faces(f, state, actions)), QStringLiteral("Something went wrong")));
  EXPECT_FALSE(findRow(rowsOf(SettingsPages::recognition(f, actions)), QStringLiteral("Something went wrong")));
  trailing<SettingsButton>(*findRow(rowsOf(SettingsPages::general(f, actions)), QStringLiteral("Something went wrong")))
      ->action();
  EXPECT_EQ(actions.calls.back(), "clearProblem");
  f.problem.reset();
  EXPECT_FALSE(findRow(rowsOf(SettingsPages::general(f, actions)), QStringLiteral("Something went wrong")));
}

// The wait after too many wrong passwords is the check at work, not a fault: its card says so calmly.
TEST_F(SettingsPagesTest, TheWaitAfterWrongPasswordsHasACalmCardOfItsOwn) {
  SettingsFacts f = ready();
  f.problem = "Too many wrong passwords. Try again in 12 seconds.";
  f.problemIsWait = true;
  const auto rows = rowsOf(SettingsPages::general(f, actions));
  EXPECT_FALSE(findRow(rows, QStringLiteral("Something went wrong")));
  const auto* card = findRow(rows, QStringLiteral("Waiting after wrong passwords"));
  ASSERT_TRUE(card);
  EXPECT_EQ(*card->detail, QStringLiteral("Too many wrong passwords. Try again in 12 seconds."));
  EXPECT_NE(card->tint, SettingsTint::orange);
}

// What the start found (a bus name held by another program, a login item put right) shows on the page
// the settings open on, apart from the problems operations set and clear, until dismissed.
TEST_F(SettingsPagesTest, StartNoticesShowOnGeneralUntilDismissed) {
  SettingsFacts f = ready();
  EXPECT_FALSE(findRow(rowsOf(SettingsPages::general(f, actions)), QStringLiteral("Something to check")));
  f.notices = {"The login item had been changed.", "The bus name was held."};
  f.problem = "The faces file can\u2019t be written.";
  const auto rows = rowsOf(SettingsPages::general(f, actions));
  const auto* card = findRow(rows, QStringLiteral("Something to check"));
  ASSERT_TRUE(card);
  EXPECT_EQ(*card->detail, QStringLiteral("The login item had been changed. The bus name was held."));
  EXPECT_EQ(card->tint, SettingsTint::orange);
  EXPECT_TRUE(findRow(rows, QStringLiteral("Something went wrong")));
  trailing<SettingsButton>(*card)->action();
  EXPECT_EQ(actions.calls.back(), "clearNotices");
  // The other pages show them under their intro, as the window may open on any of them.
  FacesPageState state;
  for (const auto& page : {SettingsPages::withNotices(SettingsPages::camera(f, actions), f, actions),
                           SettingsPages::withNotices(SettingsPages::faces(f, state, actions), f, actions),
                           SettingsPages::withNotices(SettingsPages::about(f, actions), f, actions)}) {
    ASSERT_GE(page.items.size(), 2U);
    const auto* group = std::get_if<SettingsGroup>(&page.items[1]);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->rows.front().title, QStringLiteral("Something to check"));
  }
  f.notices.clear();
  const auto plain = SettingsPages::camera(f, actions);
  EXPECT_EQ(SettingsPages::withNotices(plain, f, actions).items.size(), plain.items.size());
}

TEST_F(SettingsPagesTest, TheFacesGroupFollowsEnrolmentAndTheVault) {
  FacesPageState state;
  SettingsFacts f = ready();
  f.isEnrolled = false;
  f.vaultUnlocked = false;
  EXPECT_EQ(titles(SettingsPages::faces(f, state, actions)), std::vector<QString>{QStringLiteral("No face saved")});
  f.vaultUnlocked = true;  // whatever the vault's state
  EXPECT_EQ(titles(SettingsPages::faces(f, state, actions)), std::vector<QString>{QStringLiteral("No face saved")});

  f.isEnrolled = true;
  f.vaultUnlocked = false;
  const auto locked = rowsOf(SettingsPages::faces(f, state, actions));
  ASSERT_EQ(locked.size(), 1U);
  EXPECT_EQ(locked[0].title, QStringLiteral("Your faces are encrypted"));
  trailing<SettingsButton>(locked[0])->action();
  EXPECT_EQ(actions.calls, std::vector<std::string>{"openVault"});

  f.vaultUnlocked = true;
  f.identities = {face("Robin", 9, true), face("Sam", 3, false), face("Old", 4, true, "model-b")};
  const auto rows = rowsOf(SettingsPages::faces(f, state, actions));
  EXPECT_EQ(titles(SettingsPages::faces(f, state, actions)),
            (std::vector<QString>{QStringLiteral("Robin"), QStringLiteral("Sam"), QStringLiteral("Old"),
                                  QStringLiteral("Add a look")}));
  EXPECT_EQ(*rows[0].detail, QStringLiteral("9 samples \u00b7 added Mar 8, 2023"));
  EXPECT_EQ(*rows[1].detail, QStringLiteral("3 samples \u00b7 added Mar 8, 2023 \u00b7 off"));
  EXPECT_TRUE(rows[2].detail->endsWith(QStringLiteral("saved with another face model: add it again to unlock")));
  EXPECT_EQ(trailing<SettingsMoreMenu>(rows[0])->accessibleName, QStringLiteral("More for Robin"));
  EXPECT_EQ(trailing<SettingsSwitch>(rows[0])->label, QStringLiteral("Unlocks with Robin"));
  EXPECT_FALSE(trailing<SettingsSwitch>(rows[1])->on);
  trailing<SettingsSwitch>(rows[1])->changed(true);
  trailing<SettingsButton>(rows[3])->action();
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"openVault", "setFace(on)", "openWelcome(addLook)"}));
}

TEST_F(SettingsPagesTest, RenameOpensAFieldWithTheNameAndCommitsOnce) {
  FacesPageState state;
  SettingsFacts f = ready();
  f.identities = {face("Robin", 9, true), face("Sam", 3, true)};
  auto rows = rowsOf(SettingsPages::faces(f, state, actions));
  trailing<SettingsMoreMenu>(rows[1])->items[0].action();  // "Rename…" on Sam
  EXPECT_EQ(state.renaming, f.identities[1].id);
  EXPECT_EQ(state.newName, QStringLiteral("Sam"));

  rows = rowsOf(SettingsPages::faces(f, state, actions));
  EXPECT_EQ(rows[1].title, QStringLiteral("Rename"));
  EXPECT_FALSE(rows[1].detail);
  const auto* field = trailing<SettingsField>(rows[1]);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text, QStringLiteral("Sam"));
  EXPECT_EQ(rows[0].title, QStringLiteral("Robin"));  // only one row edits
  field->edited(QStringLiteral("  Samira \n"));
  field->submitted();
  EXPECT_FALSE(state.renaming);
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"redraw", "rename(  Samira \n)", "redraw"}));
}

TEST_F(SettingsPagesTest, DeletingAFaceAsksFirstAndGoesAheadOnlyWhenConfirmed) {
  FacesPageState state;
  SettingsFacts f = ready();
  f.identities = {face("Robin <b>", 9, true)};
  const auto rows = rowsOf(SettingsPages::faces(f, state, actions));
  const auto& remove = trailing<SettingsMoreMenu>(rows[0])->items[1];
  EXPECT_EQ(remove.title, QStringLiteral("Delete\u2026"));
  EXPECT_TRUE(remove.destructive);
  actions.answer = false;
  remove.action();
  EXPECT_TRUE(actions.calls.empty());
  actions.answer = true;
  remove.action();
  EXPECT_EQ(actions.calls, std::vector<std::string>{"removeFace"});
  ASSERT_EQ(actions.asked.size(), 2U);
  EXPECT_EQ(
      actions.asked[0],
      (SettingsConfirmation{QStringLiteral("Delete \u201cRobin <b>\u201d?"),
                            QStringLiteral("It won\u2019t unlock this computer any more. You can add it again later."),
                            QStringLiteral("Delete")}));
}

TEST_F(SettingsPagesTest, RecognitionDetailsFollowTheStoredValuesAndPopUpsWriteOneField) {
  SettingsFacts f = ready();
  f.settings.strictness = MatchStrictness::standard;
  f.settings.livenessMode = LivenessMode::strict;
  f.settings.scanSeconds = 8;
  const auto rows = rowsOf(SettingsPages::recognition(f, actions));
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(*rows[0].detail, QStringLiteral("The balance most people want."));
  EXPECT_EQ(*rows[1].detail, QStringLiteral("Also asks for a small turn of the head."));
  const auto* alike = trailing<SettingsPopUp>(rows[0]);
  EXPECT_EQ(alike->titles,
            (std::vector<QString>{QStringLiteral("Relaxed"), QStringLiteral("Standard"), QStringLiteral("Strict")}));
  EXPECT_EQ(alike->selected, 1);
  const auto* looks = trailing<SettingsPopUp>(rows[2]);
  EXPECT_EQ(looks->titles, (std::vector<QString>{QStringLiteral("3 seconds"), QStringLiteral("5 seconds"),
                                                 QStringLiteral("8 seconds"), QStringLiteral("10 seconds")}));
  EXPECT_EQ(looks->selected, 2);

  alike->chosen(2);
  UnlockSettings expected = f.settings;
  expected.strictness = MatchStrictness::strict;
  EXPECT_EQ(actions.lastSettings, expected);
  looks->chosen(0);
  expected = f.settings;
  expected.scanSeconds = 3;
  EXPECT_EQ(actions.lastSettings, expected);
  trailing<SettingsPopUp>(rows[1])->chosen(0);
  expected = f.settings;
  expected.livenessMode = LivenessMode::standard;
  EXPECT_EQ(actions.lastSettings, expected);

  f.settings.strictness = MatchStrictness::strict;
  EXPECT_EQ(*rowsOf(SettingsPages::recognition(f, actions))[0].detail,
            QStringLiteral("Asks for a closer match. You may sometimes need a second look."));
}

TEST_F(SettingsPagesTest, CameraAccessRowFollowsThePermission) {
  const struct {
    CameraPermission permission;
    SettingsTint tint;
    bool button;
  } cases[] = {{CameraPermission::notDetermined, SettingsTint::quaternary, false},
               {CameraPermission::granted, SettingsTint::green, false},
               {CameraPermission::denied, SettingsTint::quaternary, false},
               {CameraPermission::restricted, SettingsTint::quaternary, false}};
  for (const auto& c : cases) {
    SettingsFacts f = ready();
    f.cameraPermission = c.permission;
    const auto rows = rowsOf(SettingsPages::camera(f, actions));
    EXPECT_EQ(rows[0].tint, c.tint);
    EXPECT_EQ(trailing<SettingsButton>(rows[0]) != nullptr, c.button);
    const bool refused = c.permission == CameraPermission::denied || c.permission == CameraPermission::restricted;
    EXPECT_EQ(rows[0].detail->contains(QStringLiteral("video group")), refused);
  }
}

// A recording standing in for the camera is never taken for one: the Camera page says so first.
TEST_F(SettingsPagesTest, ARecordingStandingInForTheCameraIsSaidOnTheCameraPage) {
  SettingsFacts f = ready();
  f.cameraPermission = CameraPermission::granted;
  EXPECT_FALSE(
      findRow(rowsOf(SettingsPages::camera(f, actions)), QStringLiteral("A recording stands in for the camera")));
  f.recordedCamera = true;
  const auto rows = rowsOf(SettingsPages::camera(f, actions));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].title, QStringLiteral("A recording stands in for the camera"));
  EXPECT_TRUE(rows[0].detail->contains(QStringLiteral("--camera")));
  EXPECT_EQ(rows[0].tint, SettingsTint::orange);
}

TEST_F(SettingsPagesTest, CameraMenusListAutomaticThenTheCamerasAndStoreIdentifiers) {
  SettingsFacts f = ready();
  f.cameras = {{"id-1", "Webcam"}, {"id-2", "Webcam"}};
  f.settings.builtInDisplayCameraID = "id-gone";
  f.settings.externalDisplayCameraID = "id-2";
  const auto rows = rowsOf(SettingsPages::camera(f, actions));
  const auto* own = trailing<SettingsPopUp>(rows[1]);
  const auto* external = trailing<SettingsPopUp>(rows[2]);
  // Only what a Linux computer can use: no phone stands in as a camera.
  EXPECT_EQ(*rows[2].detail, QStringLiteral("A camera on your monitor, or a USB webcam."));
  EXPECT_EQ(own->titles,
            (std::vector<QString>{QStringLiteral("Automatic"), QStringLiteral("Webcam"), QStringLiteral("Webcam")}));
  EXPECT_EQ(own->selected, -1);  // a camera that is gone has no entry
  EXPECT_EQ(external->selected, 2);

  external->chosen(1);
  UnlockSettings expected = f.settings;
  expected.externalDisplayCameraID = "id-1";
  EXPECT_EQ(actions.lastSettings, expected);
  own->chosen(0);
  expected = f.settings;
  expected.builtInDisplayCameraID.reset();
  EXPECT_EQ(actions.lastSettings, expected);
}

TEST_F(SettingsPagesTest, SecurityRowsFollowTheVaultAndWhatIsSaved) {
  const struct {
    bool vault, face, password;
    const char* keyTitle;
    SettingsTint keyTint;
    const char* keyButton;
    const char* passwordTitle;
    const char* passwordButton;
    bool deleteEnabled;
  } cases[] = {
      {true, true, true, "Password given for this session", SettingsTint::green, "Lock Now", "Login password saved",
       "Update\u2026", true},
      {false, true, true, "Needs your password once this session", SettingsTint::quaternary, "Use your password\u2026",
       "Login password saved", "Update\u2026", true},
      {false, true, false, "Owner check", SettingsTint::quaternary, "", "Login password not saved", "Save\u2026", true},
      {false, false, false, "Owner check", SettingsTint::quaternary, "", "Login password not saved", "Save\u2026",
       false},
  };
  for (const auto& c : cases) {
    SettingsFacts f = ready();
    f.vaultUnlocked = c.vault;
    f.isEnrolled = c.face;
    f.hasPassword = c.password;
    const auto rows = rowsOf(SettingsPages::security(f, actions));
    EXPECT_EQ(rows[0].title, QString::fromUtf8(c.keyTitle));
    EXPECT_EQ(rows[0].tint, c.keyTint);
    const auto* key = trailing<SettingsButton>(rows[0]);
    EXPECT_EQ(key ? key->title : QString(), QString::fromUtf8(c.keyButton));
    EXPECT_EQ(rows[2].title, QString::fromUtf8(c.passwordTitle));
    EXPECT_EQ(trailing<SettingsButton>(rows[2])->title, QString::fromUtf8(c.passwordButton));
    const auto* erase = trailing<SettingsButton>(*findRow(rows, QStringLiteral("Delete all data")));
    EXPECT_TRUE(erase->destructive);
    EXPECT_EQ(erase->enabled, c.deleteEnabled) << c.keyTitle;
  }
}

TEST_F(SettingsPagesTest, SecurityWarnsWhileTypingIsSuspendedAndAsksBeforeErasing) {
  SettingsFacts f = ready();
  EXPECT_FALSE(
      findRow(rowsOf(SettingsPages::security(f, actions)), QStringLiteral("Your login password may have changed")));
  f.settings.passwordHealth.suspended = true;
  const auto rows = rowsOf(SettingsPages::security(f, actions));
  const auto* warning = findRow(rows, QStringLiteral("Your login password may have changed"));
  ASSERT_TRUE(warning);
  trailing<SettingsButton>(*warning)->action();
  trailing<SettingsPopUp>(rows[2])->chosen(3);
  UnlockSettings expected = f.settings;
  expected.autoLock = AutoLockInterval::never;
  EXPECT_EQ(actions.lastSettings, expected);

  const auto* erase = trailing<SettingsButton>(*findRow(rows, QStringLiteral("Delete all data")));
  actions.answer = false;
  erase->action();
  actions.answer = true;
  erase->action();
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"openWelcome(updatePassword)", "setSettings", "deleteAllData"}));
  EXPECT_EQ(actions.asked.back().title, QStringLiteral("Delete all of Quorvale Unlock\u2019s data?"));
  EXPECT_EQ(actions.asked.back().action, QStringLiteral("Delete All Data"));
}

TEST(InstallKind, FollowsWhereTheProgramLies) {
  const std::filesystem::path home = "/home/robin";
  const std::pair<const char*, InstallKind> cases[] = {
      {"/usr/bin/quorvale-unlock", InstallKind::package},
      {"/usr/local/bin/quorvale-unlock", InstallKind::elsewhere},
      {"/home/robin/.local/bin/quorvale-unlock", InstallKind::homeFolder},
      {"/home/robin/src/unlock/build/QuorvaleUnlock/quorvale-unlock", InstallKind::homeFolder},
      {"/home/robinson/.local/bin/quorvale-unlock", InstallKind::elsewhere},
      {"/opt/unlock/bin/quorvale-unlock", InstallKind::elsewhere},
      {"/usr/../home/robin/.local/bin/quorvale-unlock", InstallKind::homeFolder},
  };
  for (const auto& [program, kind] : cases) {
    SCOPED_TRACE(program);
    EXPECT_EQ(installKindOf(program, home), kind);
  }
}

TEST_F(SettingsPagesTest, AboutShowsTheUpdateStateItCanKnow) {
  SettingsFacts f = ready();
  auto about = [&] { return SettingsPages::about(f, actions); };
  auto hero = [&] { return std::get<SettingsHero>(about().items[0]); };

  EXPECT_EQ(hero().statusLine, QStringLiteral("Version 1.4 (112)"));
  auto rows = rowsOf(about());
  EXPECT_EQ(rows[1].title, QStringLiteral("Quorvale Unlock 1.4 (112)"));
  // A package is updated by apt; nothing promises updates this build cannot make.
  EXPECT_EQ(*rows[1].detail, QStringLiteral("Updated by apt, with the rest of your system."));
  EXPECT_FALSE(trailing<SettingsButton>(rows[1]));
  EXPECT_FALSE(findRow(rows, QStringLiteral("Check for updates automatically")));
  // A copy installed from source says so, and apt is named only for the package.
  f.about.installedAs = InstallKind::homeFolder;
  rows = rowsOf(about());
  EXPECT_EQ(*rows[1].detail, QStringLiteral("Installed in your home folder from its source: to update it, build and "
                                            "install a newer one the same way."));
  f.about.installedAs = InstallKind::elsewhere;
  rows = rowsOf(about());
  EXPECT_EQ(*rows[1].detail,
            QStringLiteral("Built from its source: to update it, build and install a newer one the same way."));
  f.about.installedAs = InstallKind::package;

  f.about.canUpdate = true;
  f.about.canCheck = false;
  rows = rowsOf(about());
  EXPECT_EQ(*rows[1].detail, QStringLiteral("Not checked yet."));
  EXPECT_EQ(trailing<SettingsButton>(rows[1])->title, QStringLiteral("Check Now"));
  EXPECT_FALSE(trailing<SettingsButton>(rows[1])->enabled);
  EXPECT_TRUE(findRow(rows, QStringLiteral("Check for updates automatically")));

  f.about.lastCheckedRelative = QStringLiteral("yesterday");
  EXPECT_EQ(hero().statusLine, QStringLiteral("Version 1.4 (112) \u00b7 checked yesterday"));
  EXPECT_EQ(*rowsOf(about())[1].detail, QStringLiteral("Checked yesterday."));

  f.about.pendingVersion = "1.5";
  f.about.canCheck = true;
  rows = rowsOf(about());
  EXPECT_EQ(hero().statusLine, QStringLiteral("Version 1.4 (112) \u00b7 an update is ready"));
  EXPECT_EQ(rows[1].title, QStringLiteral("Quorvale Unlock 1.5 is ready"));
  const auto* install = trailing<SettingsButton>(rows[1]);
  EXPECT_EQ(install->title, QStringLiteral("Install\u2026"));
  EXPECT_TRUE(install->prominent);
  install->action();
  trailing<SettingsButton>(*findRow(rows, QStringLiteral("Open-source licenses")))->action();
  findRow(rows, QStringLiteral("kelpmarrows.app"))->clicked();
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"checkForUpdates", "showLicenses", "openWebsite"}));
}

TEST_F(SettingsPagesTest, TheDeveloperPageListsItsThreeToolsInOrder) {
  EXPECT_EQ(titles(SettingsPages::developer()),
            (std::vector<QString>{QStringLiteral("Lock-screen preview"), QStringLiteral("Simulate a lock"),
                                  QStringLiteral("Face Lab")}));
  for (const auto& r : rowsOf(SettingsPages::developer())) {
    EXPECT_EQ(trailing<SettingsButton>(r)->title, QStringLiteral("Open\u2026"));
    // Its texts speak of this desktop: it used to offer the preview "as a notch".
    ASSERT_TRUE(r.detail);
    EXPECT_FALSE(macWordIn(r.detail->toStdString())) << r.detail->toStdString();
  }
}

TEST_F(SettingsPagesTest, TheSidebarShowsVersionPagesSearchAndReadiness) {
  EXPECT_EQ(SettingsPages::versionLine(QStringLiteral("1.4 (112)")), QStringLiteral("Version 1.4"));
  EXPECT_EQ(SettingsPages::versionLine(QStringLiteral("1.4")), QStringLiteral("Version 1.4"));

  UnlockSettingsRouter router;
  SettingsFacts f = ready();
  auto bar = SettingsPages::sidebar(router, f);
  EXPECT_EQ(bar.rows.size(), 6U);
  EXPECT_TRUE(bar.rows[0].selected);
  EXPECT_FALSE(bar.canGoBack);
  EXPECT_FALSE(bar.canGoForward);
  EXPECT_TRUE(bar.ready);
  EXPECT_EQ(bar.readiness, QStringLiteral("Ready"));
  EXPECT_FALSE(bar.emptyText);

  router.setSearch(QStringLiteral(" no such page "));
  f.status = statusOf(true, true, true, false);  // needs the password once: not ready
  bar = SettingsPages::sidebar(router, f);
  EXPECT_TRUE(bar.rows.empty());
  EXPECT_EQ(bar.emptyText, QStringLiteral("No page has \u201c no such page \u201d"));
  EXPECT_FALSE(bar.ready);

  router.setSearch({});
  router.select(UnlockSettingsSection::camera);
  bar = SettingsPages::sidebar(router, f);
  EXPECT_TRUE(bar.canGoBack);
  EXPECT_EQ(bar.pageTitle, QStringLiteral("Camera"));
  EXPECT_TRUE(bar.rows[3].selected);
}

}  // namespace
}  // namespace quorvale
