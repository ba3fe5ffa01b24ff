#include <gtest/gtest.h>

#include "QuorvaleKit/windows/HouseWelcome.h"

namespace quorvale {
namespace {

void expectRect(const ScreenRect& actual, const ScreenRect& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
  EXPECT_NEAR(actual.width, expected.width, 1e-9);
  EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

TEST(HouseWelcomePlacement, FirstPlacementVectors) {
  const struct {
    QSizeF size;
    ScreenRect visible;
    ScreenRect expected;
  } cases[] = {
      // Centred, lifted by 4 % of 875, untouched by the fit.
      {{432, 560}, {0, 0, 1440, 875}, {504, 192.5, 432, 560}},
      // Capped to 352 x 452; the lifted y of 44 is above the top bound 36 and the top margin wins.
      {{432, 560}, {0, 0, 400, 500}, {24, 36, 352, 452}},
      // A visible frame that does not start at the origin.
      {{432, 560}, {0, 76, 1470, 843}, {519, 76 + 421.5 + 33.72 - 280, 432, 560}},
  };
  for (const auto& c : cases) expectRect(HouseWelcomePlacement::frame(c.size, c.visible), c.expected);
}

TEST(HouseWelcomePlacement, PlacementBelowKeepsTheTopEdgeUnlessTheBottomMarginPushes) {
  const struct {
    QSizeF size;
    ScreenRect reference;
    ScreenRect expected;
  } cases[] = {
      {{432, 400}, {100, 300, 432, 560}, {100, 460, 432, 400}},  // top stays at 860
      {{432, 600}, {100, 20, 432, 400}, {100, 12, 432, 600}},    // cannot grow below the margin
      {{300, 400}, {100, 300, 432, 560}, {166, 460, 300, 400}},  // narrower: the centre stays
  };
  const ScreenRect visible{0, 0, 1440, 875};
  for (const auto& c : cases) expectRect(HouseWelcomePlacement::frameBelow(c.size, c.reference, visible), c.expected);
}

TEST(HouseWelcomePlacement, FittingInTinyFramesLetsTheLeftAndTopMarginsWin) {
  // Narrower than 24: width 0, x 12 right of the left edge.
  const ScreenRect narrow = HouseWelcomePlacement::fitted({50, 50, 100, 100}, {10, 0, 20, 800});
  EXPECT_EQ(narrow.width, 0);
  EXPECT_EQ(narrow.x, 22);
  // Lower than 24: height 0, y 12 below the top edge.
  const ScreenRect low = HouseWelcomePlacement::fitted({50, 50, 100, 100}, {0, 30, 800, 20});
  EXPECT_EQ(low.height, 0);
  EXPECT_EQ(low.y, 38);
  // Off to the right and below: pulled inside by the margins.
  expectRect(HouseWelcomePlacement::fitted({1400, -50, 200, 100}, {0, 0, 1440, 875}), {1228, 12, 200, 100});
}

TEST(HouseWelcomePlacement, MaximumSizeCapsAndFallsBackWithoutAScreen) {
  EXPECT_EQ(HouseWelcomePlacement::maximumSize(ScreenRect{0, 0, 1440, 875}), QSizeF(1392, 827));
  EXPECT_EQ(HouseWelcomePlacement::maximumSize(ScreenRect{0, 0, 30, 10}), QSizeF(0, 0));
  EXPECT_EQ(HouseWelcomePlacement::maximumSize(static_cast<const QScreen*>(nullptr)), QSizeF(1422, 795));
  EXPECT_EQ(HouseWelcomePlacement::fittedSize({500, 300}, {0, 0, 400, 875}), QSizeF(352, 300));
}

TEST(ScreenCoordinates, OneBoundaryBetweenYUpPointsAndQtCoordinates) {
  // A primary screen 800 high: Qt's top-left (100, 50) of a 400 x 300 window is y-up 450.
  const QRectF qt(100, 50, 400, 300);
  const ScreenRect up = ScreenCoordinates::fromQt(qt, 800);
  expectRect(up, {100, 450, 400, 300});
  EXPECT_EQ(ScreenCoordinates::toQt(up, 800), qt);
  // A window lifted in y-up points moves toward Qt's top.
  EXPECT_LT(ScreenCoordinates::toQt({100, 500, 400, 300}, 800).y(), qt.y());
}

}  // namespace
}  // namespace quorvale
