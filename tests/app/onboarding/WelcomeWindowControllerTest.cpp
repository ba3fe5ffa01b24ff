// The set-up window's controller and drawn parts on the offscreen platform: building and fading
// the window, sizing it to the reported page, closing it, and the button and field card rules.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "QuorvaleUnlock/onboarding/views/UnlockWelcomeWindow.h"
#include "tests/support/OffscreenApplication.h"

namespace quorvale {
namespace {

bool spinUntil(const std::function<bool()>& condition, int ms = 3000) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (condition()) return true;
  }
  return condition();
}

class WelcomeController : public ::testing::Test {
 protected:
  void SetUp() override { test::offscreenApplication(); }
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
  ASSERT_TRUE(spinUntil([&] { return page.field()->edit()->hasFocus(); }));
  EXPECT_TRUE(page.field()->focusRing());
  QTest::keyClick(page.field()->edit(), Qt::Key_Return);
  ASSERT_EQ(actions.count(), 1) << "once, though the field and the page both see Return";
  EXPECT_EQ(actions.at(0).at(0).value<WelcomeAction>(), WelcomeAction::savePassword);
}

}  // namespace
}  // namespace quorvale
