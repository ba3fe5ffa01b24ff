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

}  // namespace
}  // namespace quorvale
