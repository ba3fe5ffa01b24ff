#include <gtest/gtest.h>

#include "QuorvaleUnlockCore/unlock/OverlayLayout.h"

namespace quorvale {
namespace {

TEST(OverlayLayout, ScreensTable) {
  struct Row {
    const char* name;
    double screenWidth, topSafeInset;
    std::optional<double> left, right;
    double menuBar;
    bool hasNotch;
    Size closed;
    double topInset;
    Size open;
    Size window;
  };
  const std::vector<Row> rows{
      {"notched 1512", 1512, 32, 662, 662, 24, true, {188, 32}, 0, {252, 96}, {308, 124}},
      {"exactly 40 between", 1512, 32, 736, 736, 24, false, {124, 28}, 30, {232, 92}, {288, 150}},
      {"no safe area", 1512, 0, 662, 662, 24, false, {124, 28}, 30, {232, 92}, {288, 150}},
      {"one side area", 1512, 32, 662, std::nullopt, 24, false, {124, 28}, 30, {232, 92}, {288, 150}},
      {"plain, panel 24", 1920, 0, std::nullopt, std::nullopt, 24, false, {124, 28}, 30, {232, 92}, {288, 150}},
      {"negative panel", 1920, 0, std::nullopt, std::nullopt, -10, false, {124, 28}, 6, {232, 92}, {288, 126}},
      {"narrow notch", 1000, 30, 440, 440, 24, true, {120, 30}, 0, {232, 94}, {288, 122}},
  };
  for (const auto& r : rows) {
    OverlayLayout layout(r.screenWidth, r.topSafeInset, r.left, r.right, r.menuBar);
    EXPECT_EQ(layout.hasNotch, r.hasNotch) << r.name;
    EXPECT_EQ(layout.closedSize, r.closed) << r.name;
    EXPECT_EQ(layout.topInset, r.topInset) << r.name;
    EXPECT_EQ(layout.openSize(), r.open) << r.name;
    const Rect screen{0, 0, r.screenWidth, 900};
    const Rect frame = layout.frame(screen);
    EXPECT_EQ((Size{frame.width, frame.height}), r.window) << r.name;
    EXPECT_EQ(frame.maxY(), screen.maxY()) << r.name;
  }
}

TEST(OverlayLayout, WindowIsCentredWithHalvesRoundedAwayFromZero) {
  const OverlayLayout pill(1511, 0, std::nullopt, std::nullopt, 24);
  EXPECT_EQ(pill.frame(Rect{0, 0, 1511, 982}).x, 612);         // middle 755.5: 611.5 rounds up
  const Rect left = pill.frame(Rect{-1101, 100, 2001, 1000});  // middle -100.5: -244.5 rounds to -245
  EXPECT_EQ(left.x, -245);
  EXPECT_EQ(left.maxY(), 1100);
  EXPECT_EQ(left.y, 1100 - 150);
}

TEST(OverlayLayout, EqualityIsFieldByField) {
  EXPECT_EQ(OverlayLayout(1512, 32, 662, 662, 24), OverlayLayout(1512, 32, 662, 662, 40));
  EXPECT_NE(OverlayLayout(1920, 0, std::nullopt, std::nullopt, 24),
            OverlayLayout(1920, 0, std::nullopt, std::nullopt, 25));
}

}  // namespace
}  // namespace quorvale
