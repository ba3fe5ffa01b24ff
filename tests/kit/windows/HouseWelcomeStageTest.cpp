#include <gtest/gtest.h>

#include <QLabel>

#include "QuorvaleKit/windows/HouseWelcome.h"
#include "QuorvaleKit/windows/HouseWelcomeStage.h"
#include "tests/kit/design/DesignTestSupport.h"

namespace quorvale {
namespace {

TEST(HouseWelcomeStage, LayoutVectors) {
  const struct {
    QSizeF bounds;
    QSizeF held;
    QRectF content;
  } cases[] = {
      {{432, 400}, {0, 0}, {0, 0, 432, 400}},         // nothing held: the content fills the stage
      {{432, 400}, {432, 560}, {0, -160, 432, 560}},  // shrinking: top aligned, the lower 160 clipped
      {{401, 400}, {300, 100}, {0, 0, 401, 400}},     // a held size never makes the content smaller
      {{432, 400}, {433, 400}, {-1, 0, 433, 400}},    // -0.5 rounds away from zero
      {{432, 400}, {435, 400}, {-2, 0, 435, 400}},    // -1.5 too
  };
  for (const auto& c : cases) {
    const StageLayout l = stageLayout(c.bounds, c.held, {96, 44}, false);
    EXPECT_EQ(l.content, c.content) << c.held.width() << "x" << c.held.height();
    EXPECT_EQ(l.card, QRectF(QPointF(0, 0), c.bounds));
    EXPECT_EQ(l.glass, QRectF(QPointF(0, 0), c.bounds));
    EXPECT_FALSE(l.accessory);
  }
  EXPECT_EQ(stageLayout({432, 560}, {0, 0}, {96, 44}, true).accessory, QRectF(0, 516, 96, 44));
}

TEST(HouseWelcomeStage, WidgetAppliesTheLayoutTopAlignedInQtCoordinates) {
  test::designApplication();
  auto* content = new QLabel(QStringLiteral("step"));
  auto* accessory = new QWidget();
  HouseWelcomeStage stage(22, {96, 44}, false, content, new HouseWelcomeCard(22), accessory);
  // Layers bottom to top: card, content, accessory (no frost asked for).
  ASSERT_EQ(stage.children().size(), 3);
  EXPECT_EQ(stage.glass(), nullptr);
  EXPECT_EQ(stage.children().at(0), stage.card());
  EXPECT_EQ(stage.children().at(2), accessory);
  EXPECT_EQ(stage.size(), QSize(432, 400));
  EXPECT_EQ(content->geometry(), QRect(0, 0, 432, 400));
  EXPECT_EQ(accessory->geometry(), QRect(0, 0, 96, 44));

  // Held taller than the stage: the content keeps its height, its top on the stage's top.
  stage.setHeldSize({432, 560});
  EXPECT_EQ(content->geometry(), QRect(0, 0, 432, 560));
  stage.show();  // a shown widget gets its resize events at once
  stage.resize(432, 300);
  EXPECT_EQ(content->geometry(), QRect(0, 0, 432, 560));
  EXPECT_EQ(stage.card()->geometry(), QRect(0, 0, 432, 300));
  stage.setHeldSize({0, 0});
  EXPECT_EQ(content->geometry(), QRect(0, 0, 432, 300));
}

TEST(HouseWelcomeStage, ConvenienceStageIsFrostedAndItsCardLetsClicksThrough) {
  test::designApplication();
  HouseWelcomeStage stage(new QWidget());
  ASSERT_NE(stage.glass(), nullptr);
  EXPECT_EQ(stage.cornerRadius(), 26);
  EXPECT_EQ(stage.accessorySize(), QSizeF(96, 44));
  EXPECT_TRUE(stage.card()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(stage.glass()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(stage.children().at(0), stage.glass());
}

TEST(HouseWelcomeWindow, FramesTakenAsGivenSkipTheScreenConstraint) {
  test::designApplication();
  HouseWelcomeWindow window(QStringLiteral("Welcome"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Welcome"));
  EXPECT_EQ(window.size(), QSize(432, 560));
  EXPECT_EQ(window.cornerRadius(), 26);
  EXPECT_FALSE(window.takesFrameAsGiven());
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  const ScreenRect visible{0, 0, 1440, 875};
  const ScreenRect aboveTop{100, 500, 432, 560};  // its top at 1060, above the screen
  EXPECT_EQ(window.constrainFrame(aboveTop, visible), (ScreenRect{100, 315, 432, 560}));
  window.setTakesFrameAsGiven(true);
  EXPECT_EQ(window.constrainFrame(aboveTop, visible), aboveTop);
  // A subclass may answer another radius.
  struct Onboarding final : HouseWelcomeWindow {
    using HouseWelcomeWindow::HouseWelcomeWindow;
    double cornerRadius() const override { return 22; }
  } sub(QStringLiteral("Onboarding"));
  const HouseWelcomeWindow& base = sub;
  EXPECT_EQ(base.cornerRadius(), 22);
}

}  // namespace
}  // namespace quorvale
