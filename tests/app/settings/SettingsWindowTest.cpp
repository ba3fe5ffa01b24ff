// The settings window driven like a user on the offscreen platform, against the application's
// real model over pretend system parts: each switch and pop-up changes exactly its setting and
// the model saves it; rename and delete go through the confirmation; the login switch writes the
// autostart entry; the window keeps its frame and closes in two halves.

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTest>
#include <QTextDocument>
#include <chrono>
#include <fstream>
#include <thread>

#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/PopupPill.h"
#include "QuorvaleUnlock/app/AutostartLoginItem.h"
#include "QuorvaleUnlock/settings/ModelSettingsSource.h"
#include "QuorvaleUnlock/settings/SettingsControls.h"
#include "QuorvaleUnlock/settings/SettingsWindowController.h"
#include "tests/app/unlock/PretendUnlockPlatform.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// The login item as the application has it: the autostart entry in a folder of the test's own.
class AutostartPlatform final : public test::PretendPlatform {
 public:
  explicit AutostartPlatform(std::filesystem::path folder) : entry(std::move(folder), "/usr/bin/quorvale-unlock") {}
  LoginItem& loginItem() override { return entry; }
  AutostartLoginItem entry;
};

FaceSample sample(float value) {
  std::vector<float> embedding(96, 0.0F);
  embedding[0] = value;
  return FaceSample{embedding, std::nullopt, 0, std::nullopt};
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::offscreenApplication();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
    platform = std::make_shared<AutostartPlatform>(AutostartLoginItem::defaultFolder());
    defaults = std::make_shared<InMemoryDefaultsStore>();
    model = UnlockModel::make(platform, platform->loop, defaults, folder.path());
    model->refresh();
    ModelSettingsSource::Services services;
    services.model = model;
    services.updates = std::make_shared<FixedAboutUpdates>(QStringLiteral("1.4 (112)"));
    services.confirm = [this](const SettingsConfirmation& q) {
      asked.push_back(q);
      return answer;
    };
    source = std::make_unique<ModelSettingsSource>(std::move(services));
  }
  void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

  // A face and the password saved, the vault open.
  void saveFace(const std::string& name) {
    std::vector<std::uint8_t> bytes{'s', 'e', 'c', 'r', 'e', 't'};
    std::optional<PasswordCheckResult> answer;
    model->saveFaceAndPassword(name, std::vector<FaceSample>{sample(1)}, bytes,
                               [&](PasswordCheckResult r) { answer = r; });
    for (int i = 0; i < 5000 && !answer; ++i) {
      platform->loop->advance(0.02);
      if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(answer && answer->kind == PasswordCheckResult::Kind::correct);
  }

  UnlockSettingsView& open(UnlockSettingsSection section) {
    router.setSection(section);
    view = std::make_unique<UnlockSettingsView>(router, *source);
    view->resize(820, 700);
    view->show();
    return *view;
  }
  // Lets the window redraw from the model's news, as the event loop would.
  void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  template <class W>
  W* find(const std::function<bool(W*)>& pick) {
    for (auto* w : view->page()->findChildren<W*>())
      if (pick(w)) return w;
    return nullptr;
  }
  HouseSwitch* switchNamed(const QString& title) {
    return find<HouseSwitch>([&](HouseSwitch* s) { return s->title() == title; });
  }
  // A page's button: a house button in one of the settings styles.
  HouseButton* buttonNamed(const QString& title) {
    return find<HouseButton>(
        [&](HouseButton* b) { return b->text() == title && b->style().name.starts_with("settings"); });
  }

  test::TempDir folder;
  test::TempDir config;
  std::shared_ptr<AutostartPlatform> platform;
  std::shared_ptr<InMemoryDefaultsStore> defaults;
  std::shared_ptr<UnlockModel> model;
  std::unique_ptr<ModelSettingsSource> source;
  UnlockSettingsRouter router;
  std::unique_ptr<UnlockSettingsView> view;
  std::vector<SettingsConfirmation> asked;
  bool answer = false;
};

TEST_F(SettingsWindowTest, ASwitchChangesExactlyTheSettingItNamesAndTheModelSavesIt) {
  saveFace("Robin");
  open(UnlockSettingsSection::general);
  const UnlockSettings before = model->settings();
  HouseSwitch* space = switchNamed(QStringLiteral("When you press Space"));
  ASSERT_TRUE(space);
  EXPECT_FALSE(space->isOn());
  QTest::mouseClick(space, Qt::LeftButton);
  UnlockSettings expected = before;
  expected.triggers.insert(UnlockTrigger::onSpace);
  EXPECT_EQ(model->settings(), expected);
  EXPECT_EQ(UnlockSettings::load(*defaults), expected) << "saved under the engine's keys";
  settle();
  EXPECT_TRUE(switchNamed(QStringLiteral("When you press Space"))->isOn()) << "the page redraws from the model";

  QTest::mouseClick(switchNamed(QStringLiteral("Unlock with my face")), Qt::LeftButton);
  expected.isEnabled = !before.isEnabled;
  EXPECT_EQ(model->settings(), expected);
}

TEST_F(SettingsWindowTest, FacesOfAnotherModelAreNotCountedAndAskToBeCapturedAgain) {
  saveFace("Robin");
  platform->stamp = EmbedderStamp{"another-embedder", 128};  // the face model changed since
  EXPECT_EQ(model->status().kind, UnlockStatus::Kind::faceNeedsCapture);
  EXPECT_TRUE(model->isEnrolled()) << "the face stays listed, so it can be deleted";
  open(UnlockSettingsSection::general);
  EXPECT_FALSE(view->sidebar().ready);
  auto* again = buttonNamed(QStringLiteral("Capture again\u2026"));
  ASSERT_TRUE(again) << "the status row asks for the face again";
  platform->calls.clear();
  QTest::mouseClick(again, Qt::LeftButton);
  EXPECT_EQ(platform->calls, (test::Calls{"welcome.begin(addLook)", "welcome.show"}));
}

TEST_F(SettingsWindowTest, TheMasterSwitchIgnoresClicksUntilAFaceAndThePasswordAreSaved) {
  open(UnlockSettingsSection::general);
  HouseSwitch* master = switchNamed(QStringLiteral("Unlock with my face"));
  ASSERT_TRUE(master);
  EXPECT_FALSE(master->isEnabled());
  QTest::mouseClick(master, Qt::LeftButton);
  EXPECT_FALSE(model->settings().isEnabled);
  EXPECT_EQ(master->toolTip(), QStringLiteral("Not set up yet"));
  ASSERT_TRUE(buttonNamed(QStringLiteral("Set up\u2026")));
  platform->calls.clear();
  QTest::mouseClick(buttonNamed(QStringLiteral("Set up\u2026")), Qt::LeftButton);
  EXPECT_EQ(platform->calls, (test::Calls{"welcome.begin(setUp)", "welcome.show"}));
}

TEST_F(SettingsWindowTest, APopUpWritesOnlyItsFieldThroughItsMenu) {
  open(UnlockSettingsSection::recognition);
  const UnlockSettings before = model->settings();
  auto* alike = find<PopupPill>([](PopupPill* p) { return p->accessibleName() == QStringLiteral("How alike"); });
  ASSERT_TRUE(alike);
  std::unique_ptr<QMenu> menu(alike->makeMenu(nullptr));
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[2]->text(), QStringLiteral("Strict"));
  menu->actions()[2]->trigger();
  UnlockSettings expected = before;
  expected.strictness = MatchStrictness::strict;
  EXPECT_EQ(model->settings(), expected);
  EXPECT_EQ(UnlockSettings::load(*defaults).strictness, MatchStrictness::strict);
  settle();
  auto rows = view->page()->findChildren<SettingsRowWidget*>();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0]->detailLabel()->text(),
            QStringLiteral("Asks for a closer match. You may sometimes need a second look."));
}

TEST_F(SettingsWindowTest, CamerasAreOfferedByTheirOwnNamesAndTheChoiceStoresTheIdentifier) {
  platform->cameras = {"usb-rd", "usb-plain"};
  open(UnlockSettingsSection::camera);
  auto* external = find<PopupPill>(
      [](PopupPill* p) { return p->accessibleName() == QStringLiteral("Camera on an external display"); });
  ASSERT_TRUE(external);
  std::unique_ptr<QMenu> menu(external->makeMenu(nullptr));
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[0]->iconText(), QStringLiteral("Automatic"));
  const UnlockSettings before = model->settings();
  menu->actions()[1]->trigger();
  UnlockSettings expected = before;
  expected.externalDisplayCameraID = "usb-rd";
  EXPECT_EQ(model->settings(), expected);
  EXPECT_EQ(model->cachedCameraIDs(), (std::vector<std::string>{"usb-rd", "usb-plain"}))
      << "showing the page caches the cameras for the next look";
}

TEST(SettingsMenuTextTest, AnAmpersandInAnOutsideNameShowsAsItIs) {
  test::offscreenApplication();
  PopupPill pill({{0, QStringLiteral("R&D Cam")}}, 0);
  std::unique_ptr<QMenu> menu(pill.makeMenu(nullptr));
  EXPECT_EQ(menu->actions()[0]->iconText(), QStringLiteral("R&D Cam"));
}

TEST(SettingsDatesTest, FaceDatesFollowTheUserLocale) {
  const icu::Locale before = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  const TimePoint eleventhOfJanuary2001 = 10 * 86400.0 + 12 * 3600.0;
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  EXPECT_EQ(abbreviatedDate(eleventhOfJanuary2001), QStringLiteral("Jan 11, 2001"));
  icu::Locale::setDefault(icu::Locale("de_DE"), status);
  EXPECT_EQ(abbreviatedDate(eleventhOfJanuary2001), QStringLiteral("11.01.2001"));
  icu::Locale::setDefault(before, status);
}

TEST_F(SettingsWindowTest, RenamingAFaceThroughTheFieldSavesTheTrimmedName) {
  saveFace("Robin");
  open(UnlockSettingsSection::faces);
  auto* more = find<SettingsMoreButton>([](SettingsMoreButton* b) { return b->accessibleName() == "More for Robin"; });
  ASSERT_TRUE(more);
  more->menu()->actions()[0]->trigger();  // "Rename…"
  settle();
  auto* field = view->page()->findChild<QLineEdit*>();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text(), QStringLiteral("Robin"));
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("  Robin with glasses  "));
  QTest::keyClick(field, Qt::Key_Return);
  settle();
  ASSERT_EQ(model->identities().size(), 1U);
  EXPECT_EQ(model->identities()[0].name, "Robin with glasses");
  EXPECT_FALSE(view->page()->findChild<QLineEdit*>()) << "the row left the edit form";
}

TEST_F(SettingsWindowTest, AFaceNameIsShownAsTypedInTheMoreButtonsTooltip) {
  saveFace("<b>R</b>");
  open(UnlockSettingsSection::faces);
  auto* more =
      find<SettingsMoreButton>([](SettingsMoreButton* b) { return b->accessibleName() == "More for <b>R</b>"; });
  ASSERT_TRUE(more);
  // Read back as rich text, the tooltip shows the name's own characters, not bold type.
  QTextDocument shown;
  shown.setHtml(more->toolTip());
  EXPECT_EQ(shown.toPlainText(), QStringLiteral("More for <b>R</b>"));
}

TEST_F(SettingsWindowTest, DeletingAFaceAsksAndOnlyAYesRemovesIt) {
  saveFace("Robin");
  open(UnlockSettingsSection::faces);
  auto* more = find<SettingsMoreButton>([](SettingsMoreButton*) { return true; });
  ASSERT_TRUE(more);
  QAction* remove = more->menu()->actions()[1];
  EXPECT_EQ(remove->text(), QStringLiteral("Delete\u2026"));
  answer = false;
  remove->trigger();
  EXPECT_EQ(model->identities().size(), 1U);
  answer = true;
  remove->trigger();
  ASSERT_EQ(asked.size(), 2U);
  EXPECT_EQ(asked[0].title, QStringLiteral("Delete \u201cRobin\u201d?"));
  EXPECT_TRUE(model->identities().empty());
  EXPECT_FALSE(model->isEnrolled());
  EXPECT_FALSE(model->settings().isEnabled);
  settle();
  EXPECT_TRUE(buttonNamed(QStringLiteral("Set up\u2026"))) << "the page now offers set-up";
}

TEST_F(SettingsWindowTest, TheLoginSwitchWritesAndRemovesTheAutostartEntry) {
  open(UnlockSettingsSection::general);
  const auto entry = config.path() / "autostart" / AutostartLoginItem::entryName;
  HouseSwitch* login = switchNamed(QStringLiteral("Open at login"));
  ASSERT_TRUE(login);
  EXPECT_FALSE(login->isOn());
  QTest::mouseClick(login, Qt::LeftButton);
  ASSERT_TRUE(std::filesystem::exists(entry));
  std::ifstream in(entry);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("--login-item"), std::string::npos);
  EXPECT_EQ(defaults->boolean(UnlockModel::loginItemSetUpKey), true);
  settle();
  login = switchNamed(QStringLiteral("Open at login"));
  EXPECT_TRUE(login->isOn()) << "the switch reads the entry back";
  QTest::mouseClick(login, Qt::LeftButton);
  EXPECT_FALSE(platform->entry.isRegistered());
  EXPECT_EQ(defaults->boolean(UnlockModel::loginItemSetUpKey), true);
}

TEST_F(SettingsWindowTest, AFailedLoginChangeShowsTheProblemCardUntilOK) {
  // The autostart folder's place is taken by a file, so the entry can't be written.
  std::ofstream(config.path() / "autostart") << "not a folder";
  open(UnlockSettingsSection::general);
  QTest::mouseClick(switchNamed(QStringLiteral("Open at login")), Qt::LeftButton);
  ASSERT_TRUE(model->problem());
  settle();
  auto* ok = buttonNamed(QStringLiteral("OK"));
  ASSERT_TRUE(ok) << "the problem card shows";
  EXPECT_FALSE(switchNamed(QStringLiteral("Open at login"))->isOn());
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(model->problem());
  settle();
  EXPECT_FALSE(buttonNamed(QStringLiteral("OK")));
}

TEST_F(SettingsWindowTest, LockNowDropsTheKeyAndThePageOffersThePasswordAgain) {
  saveFace("Robin");
  open(UnlockSettingsSection::security);
  ASSERT_TRUE(model->vaultUnlocked());
  QTest::mouseClick(buttonNamed(QStringLiteral("Lock Now")), Qt::LeftButton);
  platform->loop->advance(0.01);  // the vault's news reaches the model on the main loop
  EXPECT_FALSE(model->vaultUnlocked());
  settle();
  EXPECT_TRUE(buttonNamed(QStringLiteral("Use your password\u2026")));
  auto* erase = buttonNamed(QStringLiteral("Delete\u2026"));
  ASSERT_TRUE(erase);
  EXPECT_TRUE(erase->isEnabled());
}

TEST_F(SettingsWindowTest, TheSidebarSearchAndChevronsDriveTheRouter) {
  open(UnlockSettingsSection::general);
  view->search()->field()->setText(QStringLiteral("licenses"));
  QTest::keyClick(view->search()->field(), Qt::Key_Return);
  settle();
  EXPECT_EQ(router.section(), UnlockSettingsSection::about);
  EXPECT_EQ(view->sidebarRows()->findChildren<QAbstractButton*>().size(), 1);
  EXPECT_TRUE(view->backButton()->isEnabled());
  EXPECT_FALSE(view->forwardButton()->isEnabled());
  QTest::mouseClick(view->backButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(router.section(), UnlockSettingsSection::general);
  EXPECT_TRUE(view->forwardButton()->isEnabled());
}

TEST_F(SettingsWindowTest, ThePageWaitsForAnOpenConfirmationBeforeRedrawing) {
  open(UnlockSettingsSection::general);
  QWidget* page = view->page();
  QDialog question;
  question.setModal(true);
  question.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &question);
  UnlockSettings changed = model->settings();
  changed.showsAnimation = !changed.showsAnimation;
  model->setSettings(changed);
  settle();
  EXPECT_EQ(view->page(), page) << "the control that opened the question must stay while it is open";
  question.close();
  for (int i = 0; i < 50 && view->page() == page; ++i) QTest::qWait(10);
  EXPECT_NE(view->page(), page);
}

TEST(SettingsMenuTest, CommandsCarryCtrlShortcutsAndUpdatesOnlyWhenTheBuildCanUpdate) {
  using K = SettingsCommand::Kind;
  auto kinds = [](const std::vector<SettingsCommand>& commands) {
    std::vector<K> out;
    for (const auto& c : commands) out.push_back(c.kind);
    return out;
  };
  EXPECT_EQ(kinds(SettingsMenu::commands(false)),
            (std::vector<K>{K::about, K::settings, K::hide, K::quit, K::close, K::minimise}));
  EXPECT_EQ(kinds(SettingsMenu::commands(true)),
            (std::vector<K>{K::about, K::checkForUpdates, K::settings, K::hide, K::quit, K::close, K::minimise}));
  const auto commands = SettingsMenu::commands(false);
  EXPECT_EQ(commands[1].shortcut, QKeySequence(Qt::CTRL | Qt::Key_Comma));
  EXPECT_EQ(commands[3].shortcut, QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_TRUE(commands[0].shortcut.isEmpty());
}

class RecordingActivation final : public WindowActivation {
 public:
  std::optional<std::uint64_t> active = 4242;
  std::vector<std::uint64_t> activated;
  std::optional<std::uint64_t> activeWindow() override { return active; }
  bool activate(std::uint64_t window) override {
    activated.push_back(window);
    return true;
  }
};

TEST_F(SettingsWindowTest, TheWindowKeepsItsFrameClosesInTwoHalvesAndHandsTheKeyboardBack) {
  auto activation = std::make_shared<RecordingActivation>();
  bool welcomeOpen = false;
  SettingsWindowController::Services services;
  services.source = source.get();
  services.defaults = defaults.get();
  services.welcomeOpen = [&] { return welcomeOpen; };
  services.activation = activation;
  SettingsWindowController controller(services, router);

  controller.show(UnlockSettingsSection::about);
  ASSERT_TRUE(controller.window());
  EXPECT_TRUE(controller.isVisible());
  EXPECT_EQ(router.section(), UnlockSettingsSection::about);
  EXPECT_GE(controller.window()->width(), 760);
  controller.window()->setGeometry(100, 80, 900, 640);

  // Closed and shown again before the second half runs: the same window stays.
  auto* first = controller.window();
  controller.window()->close();
  controller.show();
  settle();
  EXPECT_EQ(controller.window(), first);
  EXPECT_TRUE(activation->activated.empty());

  // Closed while the welcome window is open: dropped, but the keyboard stays with us.
  welcomeOpen = true;
  controller.window()->close();
  settle();
  EXPECT_FALSE(controller.window());
  EXPECT_TRUE(activation->activated.empty());

  // A new window comes back where the last one was, on the same page.
  welcomeOpen = false;
  controller.show();
  ASSERT_TRUE(controller.window());
  EXPECT_EQ(controller.window()->size(), QSize(900, 640));
  EXPECT_EQ(router.section(), UnlockSettingsSection::about);
  controller.run(SettingsCommand::Kind::close);
  settle();
  EXPECT_FALSE(controller.window());
  EXPECT_EQ(activation->activated, std::vector<std::uint64_t>{4242});
}

}  // namespace
}  // namespace quorvale
