#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleUnlock/overlay/CoilGlyph.h"
#include "QuorvaleUnlock/overlay/LockScreenOverlayController.h"
#include "QuorvaleUnlock/overlay/OverlayRoot.h"
#include "tests/support/OffscreenApplication.h"

namespace quorvale {
namespace {

const OverlayLayout kPill(1920, 0, std::nullopt, std::nullopt, 26);
const OverlayLayout kNotch(1512, 32, 656, 656, 37);

class OverlayRootView : public ::testing::Test {
 protected:
  void SetUp() override {
    test::offscreenApplication();
    MotionTicker::shared().setClock(&clock_);
  }
  void TearDown() override {
    root_.reset();
    model_.reset();
    MotionTicker::shared().setClock(nullptr);
  }
  OverlayRoot& make(const OverlayLayout& layout, bool reduceMotion, const OverlayPhase& phase) {
    model_ = std::make_unique<OverlayModel>(layout);
    model_->setPhase(phase);
    reduce_ = reduceMotion;
    root_ = std::make_unique<OverlayRoot>(model_.get(), [this] { return reduce_; });
    root_->resize(overlayPanelFrame(layout, QRect(0, 0, 1920, 1080)).size());
    root_->show();
    return *root_;
  }
  void advance(double seconds) {
    clock_.advance(seconds);
    MotionTicker::shared().tick();
  }

  ManualMotionClock clock_;
  bool reduce_ = false;
  std::unique_ptr<OverlayModel> model_;
  std::unique_ptr<OverlayRoot> root_;
};

TEST_F(OverlayRootView, APillFadesInUnlessMotionIsReduced) {
  OverlayRoot& root = make(kPill, false, OverlayPhase::closed());
  EXPECT_DOUBLE_EQ(root.islandOpacity(), 0);
  advance(2);
  EXPECT_DOUBLE_EQ(root.islandOpacity(), 1);
  OverlayRoot& calm = make(kPill, true, OverlayPhase::closed());
  EXPECT_DOUBLE_EQ(calm.islandOpacity(), 1);
  OverlayRoot& notch = make(kNotch, false, OverlayPhase::closed());
  EXPECT_DOUBLE_EQ(notch.islandOpacity(), 1);
}

TEST_F(OverlayRootView, IslandHangsBelowThePanelAndGrowsWithTheLook) {
  struct Case {
    const char* name;
    bool reduce;
    double midway;       // seconds into the change
    bool arrivedMidway;  // whether the island is at its new size by then
  };
  for (const Case c : {Case{"eased", true, 0.17, true}, Case{"spring", false, 0.17, false}}) {
    OverlayRoot& root = make(kPill, c.reduce, OverlayPhase::closed());
    advance(2);
    const QRectF closed = root.islandFrame();
    EXPECT_EQ(closed.size(), QSizeF(124, 28)) << c.name;
    EXPECT_DOUBLE_EQ(closed.top(), 26 + 6) << c.name;
    EXPECT_DOUBLE_EQ(closed.center().x(), root.width() / 2.0) << c.name;
    model_->setPhase(OverlayPhase::scanning());
    advance(c.midway);
    const QSizeF mid = root.islandFrame().size();
    EXPECT_EQ(mid == QSizeF(232, 92), c.arrivedMidway) << c.name << " " << mid.width();
    EXPECT_GT(mid.width(), 124) << c.name;
    advance(3);
    EXPECT_EQ(root.islandFrame().size(), QSizeF(232, 92)) << c.name;
  }
}

TEST_F(OverlayRootView, ContentShowsOnlyForOpenLooks) {
  OverlayRoot& root = make(kNotch, true, OverlayPhase::closed());
  advance(1);
  EXPECT_DOUBLE_EQ(root.contentOpacity(), 0);
  model_->setPhase(OverlayPhase::success());
  advance(1);
  EXPECT_DOUBLE_EQ(root.contentOpacity(), 1);
  EXPECT_EQ(root.glyph()->look(), IslandLook::success());
  EXPECT_TRUE(root.glyph()->calm()) << "the glyph is told motion is reduced";
  // Below the notch, centred.
  EXPECT_GE(root.glyph()->geometry().top(), 32);
  EXPECT_NEAR(root.glyph()->geometry().center().x(), root.width() / 2.0, 1.0);
  model_->setPhase(OverlayPhase::leaving());
  advance(1);
  EXPECT_DOUBLE_EQ(root.contentOpacity(), 0);
  EXPECT_EQ(root.islandFrame().size(), QSizeF(200 + 14, 32)) << "back to the notch with its shoulders";
}

TEST_F(OverlayRootView, ContentFollowsTheIslandAfterABeatOfTheTickersClock) {
  OverlayRoot& root = make(kNotch, false, OverlayPhase::closed());
  advance(1);
  model_->setPhase(OverlayPhase::success());
  advance(NotchIsland::contentDelay / 2);
  EXPECT_DOUBLE_EQ(root.contentOpacity(), 0) << "still waiting for the island";
  advance(NotchIsland::contentDelay);
  EXPECT_GT(root.contentOpacity(), 0);
  EXPECT_LT(root.contentOpacity(), 1);
  advance(2);
  EXPECT_DOUBLE_EQ(root.contentOpacity(), 1);
  // Leaving before the beat is over never shows the content.
  model_->setPhase(OverlayPhase::leaving());
  advance(2);
  model_->setPhase(OverlayPhase::success());
  advance(NotchIsland::contentDelay / 2);
  model_->setPhase(OverlayPhase::leaving());
  advance(2);
  EXPECT_DOUBLE_EQ(root.contentOpacity(), 0);
}

TEST_F(OverlayRootView, PointerOverAFailureGrowsTheIslandAndOffersARetry) {
  OverlayRoot& root = make(kPill, true, OverlayPhase::makeFailure(UnlockFailure::passwordRejected()));
  int asked = 0;
  model_->onRetryHover = [&] { ++asked; };
  advance(1);
  EXPECT_EQ(root.description().text, "Password not accepted");
  QTest::mouseMove(&root, root.islandFrame().center().toPoint());
  advance(1);
  EXPECT_TRUE(model_->hovering());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(root.description().text, "Try again");
  EXPECT_EQ(root.islandFrame().size(), QSizeF(238, 95));
  QTest::mouseMove(&root, QPoint(2, root.height() - 2));
  advance(1);
  EXPECT_FALSE(model_->hovering());
  EXPECT_EQ(root.islandFrame().size(), QSizeF(232, 92));
}

}  // namespace
}  // namespace quorvale
