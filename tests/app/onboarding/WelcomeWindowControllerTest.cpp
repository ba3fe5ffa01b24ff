// The set-up window's controller and drawn parts on the offscreen platform: building and fading
// the window, sizing it to the reported page, closing it, and the button and field card rules.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "QuorvaleUnlock/onboarding/views/UnlockWelcomeWindow.h"
#include "QuorvaleUnlock/onboarding/views/WelcomeWidgets.h"
#include "tests/support/OffscreenApplication.h"

namespace quorvale {
namespace {

MotionClock* handClock() {
  static ManualMotionClock clock;
  return &clock;
}

// Runs the event loop and moves the motion ticker's clock by hand, a frame at a time, until the
// condition holds or `seconds` of ticker time have passed.
bool spinUntil(const std::function<bool()>& condition, double seconds = 3) {
  auto* clock = static_cast<ManualMotionClock*>(handClock());
  for (double t = 0; t < seconds; t += 1.0 / 60) {
    QApplication::processEvents(QEventLoop::AllEvents);
    // Outside an event loop deleteLater waits for this.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (condition()) return true;
    clock->advance(1.0 / 60);
    MotionTicker::shared().tick();
  }
  QApplication::processEvents(QEventLoop::AllEvents);
  return condition();
}

class WelcomeController : public ::testing::Test {
 protected:
  void SetUp() override {
    test::offscreenApplication();
    MotionTicker::shared().setClock(handClock());
  }
  void TearDown() override { MotionTicker::shared().setClock(nullptr); }
  UnlockWelcomeWindowController controller{[this](UnlockWelcomeWindowController&) {
    ++built;
    return new QWidget();
  }};
  int built = 0;
};

TEST_F(WelcomeController, ShowBuildsOnceAndFadesIn) {
  controller.show();
  UnlockWelcomeWindow* window = controller.window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Welcome to Quorvale Unlock"));
  EXPECT_EQ(window->cornerRadius(), 22);
  EXPECT_EQ(window->windowOpacity(), 0) << "a new window starts clear";
  EXPECT_TRUE(spinUntil([&] { return window->windowOpacity() >= 1.0; }));
  controller.show();
  EXPECT_EQ(controller.window(), window) << "a second show neither rebuilds nor fades again";
  EXPECT_EQ(window->windowOpacity(), 1.0);
  EXPECT_EQ(built, 1);
}

TEST_F(WelcomeController, SizesAreTakenOnlyWhenRealAndNewAndTheLastOfATurnWins) {
  controller.show();
  controller.updateContentSize(QSizeF(1, 500));
  controller.updateContentSize(QSizeF(560, 0.5));
  EXPECT_EQ(controller.contentSize(), QSizeF(0, 0));
  controller.updateContentSize(QSizeF(540, 440));
  controller.updateContentSize(QSizeF(560, 520));
  EXPECT_EQ(controller.contentSize(), QSizeF(560, 520));
  ASSERT_TRUE(spinUntil([&] { return controller.window()->frame().size() == QSizeF(560, 520); }));
  // A later size of the visible window keeps its top edge and centre.
  const ScreenRect before = controller.window()->frame();
  controller.updateContentSize(QSizeF(580, 600));
  ASSERT_TRUE(spinUntil([&] { return controller.window()->frame().size() == QSizeF(580, 600); }));
  const ScreenRect after = controller.window()->frame();
  EXPECT_NEAR(after.maxY(), before.maxY(), 1);
  EXPECT_NEAR(after.midX(), before.midX(), 1);
}

TEST_F(WelcomeController, TheCloseRequestAsksTheOwnerAndFadesTheWindowAway) {
  int closeBox = 0;
  controller.onCloseBox = [&] { ++closeBox; };
  controller.show();
  controller.updateContentSize(QSizeF(560, 520));
  QPointer<UnlockWelcomeWindow> window = controller.window();
  window->close();
  EXPECT_EQ(closeBox, 1);
  EXPECT_EQ(controller.window(), nullptr);
  EXPECT_EQ(controller.contentSize(), QSizeF(0, 0));
  // A show during the fade makes a new window; the old one still goes.
  controller.show();
  ASSERT_TRUE(controller.window());
  EXPECT_NE(controller.window(), window.data());
  EXPECT_TRUE(spinUntil([&] { return window.isNull(); }));
  EXPECT_EQ(built, 2);
  controller.close();
  controller.close();
  EXPECT_EQ(closeBox, 1) << "closing by the flow is not the close box";
}

// The window's own buttons and the application's window commands, as in the settings window.
TEST_F(WelcomeController, TheButtonsAndTheWindowCommandsCloseMinimiseQuitOpenSettingsAndHide) {
  int closeBox = 0;
  int quits = 0;
  int settings = 0;
  int hides = 0;
  controller.onCloseBox = [&] { ++closeBox; };
  controller.onQuit = [&] { ++quits; };
  controller.onSettings = [&] { ++settings; };
  controller.onHide = [&] { ++hides; };
  enum class Outcome { closes, minimises, quits, opensSettings, hides };
  struct Case {
    const char* how;
    std::function<void(UnlockWelcomeWindow*)> press;
    Outcome outcome;
  };
  const auto click = [](QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  };
  const Case cases[] = {
      {"the close button", [&](UnlockWelcomeWindow* w) { click(w->closeButton()); }, Outcome::closes},
      {"Escape", [](UnlockWelcomeWindow* w) { QTest::keyClick(w, Qt::Key_Escape); }, Outcome::closes},
      {"Ctrl+W", [](UnlockWelcomeWindow* w) { QTest::keyClick(w, Qt::Key_W, Qt::ControlModifier); }, Outcome::closes},
      {"the minimise button", [&](UnlockWelcomeWindow* w) { click(w->minimiseButton()); }, Outcome::minimises},
      {"Ctrl+M", [](UnlockWelcomeWindow* w) { QTest::keyClick(w, Qt::Key_M, Qt::ControlModifier); },
       Outcome::minimises},
      {"Ctrl+Q", [](UnlockWelcomeWindow* w) { QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier); }, Outcome::quits},
      {"Ctrl+,", [](UnlockWelcomeWindow* w) { QTest::keyClick(w, Qt::Key_Comma, Qt::ControlModifier); },
       Outcome::opensSettings},
      {"Ctrl+H", [](UnlockWelcomeWindow* w) { QTest::keyClick(w, Qt::Key_H, Qt::ControlModifier); }, Outcome::hides},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    closeBox = 0;
    quits = 0;
    settings = 0;
    hides = 0;
    controller.show();
    controller.updateContentSize(QSizeF(560, 520));
    UnlockWelcomeWindow* window = controller.window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(
        spinUntil([&] { return QApplication::activeWindow() == window && window->closeButton()->isVisible(); }));
    ASSERT_TRUE(window->minimiseButton()->isVisible());
    c.press(window);
    switch (c.outcome) {
      case Outcome::closes:
        EXPECT_EQ(closeBox, 1);
        EXPECT_EQ(controller.window(), nullptr);
        break;
      case Outcome::minimises:
        EXPECT_TRUE(window->isMinimized());
        EXPECT_EQ(closeBox, 0);
        // Shown again, it comes back from the minimised state.
        controller.show();
        EXPECT_FALSE(window->isMinimized());
        break;
      case Outcome::quits:
        EXPECT_EQ(quits, 1);
        EXPECT_EQ(closeBox, 0) << "the quit is the application's, not a close";
        break;
      case Outcome::opensSettings:
      case Outcome::hides:
        EXPECT_EQ(settings, c.outcome == Outcome::opensSettings ? 1 : 0);
        EXPECT_EQ(hides, c.outcome == Outcome::hides ? 1 : 0);
        EXPECT_EQ(closeBox + quits, 0) << "set-up stays where it is";
        EXPECT_EQ(controller.window(), window);
        break;
    }
    controller.close();
    ASSERT_EQ(controller.window(), nullptr);
  }
}

class RecordingActivation final : public WindowActivation {
 public:
  std::optional<std::uint64_t> active;
  std::vector<std::uint64_t> activated;
  std::optional<std::uint64_t> activeWindow() override { return active; }
  bool activate(std::uint64_t window) override {
    activated.push_back(window);
    return true;
  }
};

// The keyboard goes back to the other program's window that had it when set-up opened.
TEST_F(WelcomeController, ClosingHandsTheKeyboardBackToTheWindowThatHadIt) {
  auto activation = std::make_shared<RecordingActivation>();
  controller.activation = activation;
  QWidget settings;  // another window of ours
  settings.resize(200, 100);
  settings.show();
  const auto settingsID = static_cast<std::uint64_t>(settings.winId());
  settings.hide();
  struct Case {
    const char* what;
    std::optional<std::uint64_t> active;
    bool settingsShowingAtClose;
    std::vector<std::uint64_t> activated;
  };
  const Case cases[] = {
      {"another program's window", 4242, false, {4242}},
      {"no window had it", std::nullopt, false, {}},
      {"our own settings window had it", settingsID, false, {}},
      {"our settings window is there to take it", 4242, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    activation->active = c.active;
    activation->activated.clear();
    if (c.active == settingsID) settings.show();
    controller.show();
    activation->active = 777;  // ours now: not what goes back
    settings.setVisible(c.settingsShowingAtClose);
    controller.close();
    EXPECT_EQ(activation->activated, c.activated);
    settings.hide();
    controller.close();
    EXPECT_EQ(activation->activated, c.activated) << "given back once";
  }
}

TEST(WelcomeDots, ShowOnlyForMoreThanOneStep) {
  test::offscreenApplication();
  QWidget holder;
  auto* dots = new WelcomeDots(&holder);
  holder.show();
  for (const auto& [count, shown] :
       {std::pair{9, true}, std::pair{1, false}, std::pair{2, true}, std::pair{0, false}}) {
    SCOPED_TRACE(count);
    dots->setDots(count, 0, "Step 1 of " + std::to_string(count));
    EXPECT_EQ(dots->isVisible(), shown);
    EXPECT_EQ(dots->count(), count);
  }
}

TEST(WelcomeSpinner, TheLitSpokeStepsEvery83Milliseconds) {
  const struct {
    double elapsed;
    int phase;
  } cases[] = {{0, 0}, {0.082, 0}, {0.084, 1}, {0.083 * 11.5, 11}, {0.083 * 12.5, 0}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(WelcomeSpinner::phaseAt(c.elapsed), c.phase) << c.elapsed;
}

TEST_F(WelcomeController, TheSpinnerTurnsOnTheTickersClockOnlyWhileShown) {
  auto* clock = static_cast<ManualMotionClock*>(handClock());
  WelcomeSpinner spinner(12);
  EXPECT_FALSE(spinner.isSpinning());
  spinner.show();
  EXPECT_TRUE(spinner.isSpinning());
  EXPECT_EQ(spinner.phase(), 0);
  clock->advance(WelcomeSpinner::stepSeconds * 3.5);
  MotionTicker::shared().tick();
  EXPECT_EQ(spinner.phase(), 3);
  spinner.hide();
  EXPECT_FALSE(spinner.isSpinning());
  clock->advance(WelcomeSpinner::stepSeconds * 4);
  EXPECT_EQ(spinner.phase(), 0) << "a hidden spinner rests";
}

TEST(UnlockWelcomeButton, KindsSizesAndTheDisabledState) {
  test::offscreenApplication();
  UnlockWelcomeButton primary({"", WelcomeButtonKind::primary, true, {}, WelcomeAction::next});
  EXPECT_EQ(primary.sizeHint(), QSize(64, 32));
  UnlockWelcomeButton ghost({"", WelcomeButtonKind::ghost, true, {}, WelcomeAction::back});
  EXPECT_EQ(ghost.sizeHint(), QSize(32, 32)) << "no least width, only its padding";
  UnlockWelcomeButton wide({"Turn on Quorvale Unlock, and a good deal more", WelcomeButtonKind::plain, true, {}, {}});
  EXPECT_GT(wide.sizeHint().width(), 200);
  EXPECT_EQ(wide.sizeHint().height(), 32);

  primary.resize(primary.sizeHint());
  QSignalSpy clicks(&primary, &QAbstractButton::clicked);
  QTest::mouseClick(&primary, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
  primary.setDescription({"Save", WelcomeButtonKind::primary, false, {}, WelcomeAction::savePassword});
  QTest::mouseClick(&primary, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1) << "a disabled button takes no click";
}

TEST(WelcomePageView, ReturnPressesOnlyAnEnabledPrimaryButton) {
  test::offscreenApplication();
  WelcomePageFacts facts;
  facts.flow.step = UnlockOnboardingStep::security;
  WelcomePageView page(describeWelcomePage(facts), true);
  QSignalSpy actions(&page, &WelcomePageView::action);
  page.show();
  EXPECT_FALSE(page.pressReturn());
  EXPECT_EQ(actions.count(), 0);
  facts.facts.understood = true;
  page.apply(describeWelcomePage(facts));
  EXPECT_TRUE(page.pressReturn());
  ASSERT_EQ(actions.count(), 1);
  EXPECT_EQ(actions.at(0).at(0).value<WelcomeAction>(), WelcomeAction::next);
}

TEST(WelcomePageView, ReturnInTheFieldRunsItsSubmitAndTheRingFollowsFocus) {
  test::offscreenApplication();
  WelcomePageFacts facts;
  facts.flow.step = UnlockOnboardingStep::password;
  WelcomePageView page(describeWelcomePage(facts), true);
  QSignalSpy actions(&page, &WelcomePageView::action);
  page.show();
  ASSERT_TRUE(page.field());
  EXPECT_FALSE(page.field()->focusRing());
  page.activateWindow();
  page.field()->edit()->setFocus();
  // The focus moves after a short real-time beat; it is waited for, generously.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.field()->edit()->hasFocus(); }, 10000));
  EXPECT_TRUE(page.field()->focusRing());
  QTest::keyClick(page.field()->edit(), Qt::Key_Return);
  ASSERT_EQ(actions.count(), 1) << "once, though the field and the page both see Return";
  EXPECT_EQ(actions.at(0).at(0).value<WelcomeAction>(), WelcomeAction::savePassword);
}

TEST(WelcomePageView, ReturnWhileThePasswordIsCheckedPressesNothingAndTheFieldGetsTheKeyboardBack) {
  test::offscreenApplication();
  WelcomePageFacts facts;
  facts.flow.step = UnlockOnboardingStep::password;
  facts.passwordTyped = true;
  WelcomePageView page(describeWelcomePage(facts), true);
  QSignalSpy actions(&page, &WelcomePageView::action);
  page.show();
  page.activateWindow();
  page.field()->edit()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.field()->edit()->hasFocus(); }, 10000));
  ASSERT_TRUE(page.backButton() && page.backButton()->isVisible());

  // A second Return, pressed before the system answers, reaches whatever has the keyboard then.
  facts.passwordState = UnlockWelcome::PasswordState::checking();
  page.apply(describeWelcomePage(facts));
  ASSERT_FALSE(page.field()->edit()->isEnabled());
  QWidget* focused = QApplication::focusWidget();
  EXPECT_FALSE(qobject_cast<QAbstractButton*>(focused)) << "no button is ringed while the field waits";
  QTest::keyClick(focused ? focused : &page, Qt::Key_Return);
  EXPECT_EQ(actions.count(), 0) << "Return while checking neither goes back nor submits again";

  facts.passwordState = UnlockWelcome::PasswordState::wrong();
  facts.passwordTyped = false;
  page.apply(describeWelcomePage(facts));
  EXPECT_TRUE(QTest::qWaitFor([&] { return page.field()->edit()->hasFocus(); }, 10000));
}

}  // namespace
}  // namespace quorvale
