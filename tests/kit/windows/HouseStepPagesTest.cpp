#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "QuorvaleKit/windows/HouseStepPages.h"
#include "tests/kit/design/DesignTestSupport.h"

namespace quorvale {
namespace {

TEST(HouseStepPages, SwapFollowsTheStepTransition) {
  test::designApplication();
  ManualMotionClock clock;
  MotionTicker::shared().setClock(&clock);
  HouseStepPages pages;
  pages.resize(432, 300);
  pages.show();
  auto* first = new QWidget();
  pages.setPage(first, std::nullopt, false);
  EXPECT_FALSE(pages.isTransitioning());  // the first page just appears
  EXPECT_TRUE(first->isVisible());

  QPointer<QWidget> old = first;
  auto* second = new QWidget();
  pages.setPage(second, true, false);
  ASSERT_TRUE(pages.isTransitioning());
  EXPECT_FALSE(second->isVisible());  // drawn as a picture until it is in place
  EXPECT_EQ(pages.currentFrame(), (HouseStepPages::Frame{1, 0, 8}));
  clock.advance(0.05);  // the new page still waits; the old one already fades
  auto f = pages.currentFrame();
  EXPECT_EQ(f.newOpacity, 0);
  EXPECT_LT(f.oldOpacity, 1);
  clock.advance(0.2);
  f = pages.currentFrame();
  EXPECT_EQ(f.oldOpacity, 0);
  EXPECT_GT(f.newOpacity, 0);
  EXPECT_GT(f.newOffsetY, 0);  // rising into place from below
  EXPECT_LT(f.newOffsetY, 8);
  clock.advance(1);
  MotionTicker::shared().tick();
  pages.repaint();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pages.isTransitioning(); }, 1000));
  EXPECT_TRUE(second->isVisible());
  EXPECT_EQ(pages.currentPage(), second);
  EXPECT_TRUE(QTest::qWaitFor([&] { return old.isNull(); }, 1000));  // the old page is gone

  // Back drops from above; Reduce Motion fades only, whatever the direction.
  pages.setPage(new QWidget(), false, false);
  EXPECT_EQ(pages.currentFrame().newOffsetY, -8);
  pages.setPage(new QWidget(), false, true);  // a swap during a swap ends the first at once
  EXPECT_EQ(pages.currentFrame().newOffsetY, 0);
  EXPECT_DOUBLE_EQ(HouseStepPages::totalDuration(HouseWelcomeMotion::stepTransition(true, true)), 0.2);
  EXPECT_DOUBLE_EQ(HouseStepPages::totalDuration(HouseWelcomeMotion::stepTransition(true, false)),
                   HouseWelcomeMotion::duration);
  MotionTicker::shared().setClock(nullptr);
}

}  // namespace
}  // namespace quorvale
