#include <gtest/gtest.h>

#include "QuorvaleUnlock/overlay/OverlayScreens.h"

namespace quorvale {
namespace {

ScreenFacts screen(const char* name, QRect geometry, QRect available, bool primary, double safeTop = 0,
                   std::optional<double> left = std::nullopt, std::optional<double> right = std::nullopt) {
  return {QString::fromLatin1(name), geometry, available, safeTop, left, right, primary};
}

TEST(NotchScreen, ChoosesNotchThenPrimaryThenFirst) {
  const auto laptop = screen("eDP-1", {0, 0, 1512, 982}, {0, 0, 1512, 982}, false, 32, 656, 656);
  const auto external = screen("DP-1", {1512, 0, 2560, 1440}, {1512, 0, 2560, 1440}, true);
  const auto other = screen("HDMI-1", {4072, 0, 1920, 1080}, {4072, 0, 1920, 1080}, false);
  struct Case {
    const char* name;
    std::vector<ScreenFacts> screens;
    std::optional<std::size_t> chosen;
  };
  const std::vector<Case> cases = {
      {"a notched screen beats the primary one", {external, laptop}, 1},
      {"no notch: the primary", {other, external}, 1},
      {"no notch, no primary: the first", {other, screen("DP-3", {0, 0, 800, 600}, {0, 0, 800, 600}, false)}, 0},
      {"no screens", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(notchScreen(c.screens), c.chosen) << c.name;
}

TEST(IslandLayoutOfAScreen, PillUnderTheTopPanelOrANotch) {
  struct Case {
    const char* name;
    ScreenFacts facts;
    bool notch;
    Size closed;
    double topInset;
  };
  const std::vector<Case> cases = {
      {"top panel 32", screen("eDP-1", {0, 0, 1920, 1080}, {0, 32, 1920, 1048}, true), false, {124, 28}, 38},
      {"panel at the bottom", screen("eDP-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true), false, {124, 28}, 6},
      {"panel at the left", screen("DP-1", {0, 0, 1920, 1080}, {64, 0, 1856, 1080}, true), false, {124, 28}, 6},
      {"second screen below another",
       screen("DP-2", {0, 1080, 1920, 1080}, {0, 1107, 1920, 1053}, false),
       false,
       {124, 28},
       33},
      {"a notch 200 wide",
       screen("eDP-1", {0, 0, 1512, 982}, {0, 37, 1512, 945}, true, 32, 656, 656),
       true,
       {200, 32},
       0},
      {"a notch of 40 is a pill",
       screen("eDP-1", {0, 0, 1512, 982}, {0, 37, 1512, 945}, true, 32, 736, 736),
       false,
       {124, 28},
       43},
  };
  for (const Case& c : cases) {
    const OverlayLayout layout = islandLayout(c.facts);
    EXPECT_EQ(layout.hasNotch, c.notch) << c.name;
    EXPECT_EQ(layout.closedSize, c.closed) << c.name;
    EXPECT_DOUBLE_EQ(layout.topInset, c.topInset) << c.name;
  }
}

TEST(OverlayPanelFrame, HangsFromTheScreensTopEdgeCentred) {
  const OverlayLayout pill(1920, 0, std::nullopt, std::nullopt, 26);
  EXPECT_EQ(overlayPanelFrame(pill, QRect(0, 0, 1920, 1080)), QRect(960 - 144, 0, 288, 32 + 92 + 28));
  EXPECT_EQ(overlayPanelFrame(pill, QRect(1920, 300, 1280, 1024)), QRect(1920 + 640 - 144, 300, 288, 152));
  // An odd width: the left edge is rounded to whole pixels, halves away from zero.
  EXPECT_EQ(overlayPanelFrame(pill, QRect(0, 0, 1367, 768)).x(), 540);
  const OverlayLayout notch(1512, 32, 656, 656, 37);
  EXPECT_EQ(overlayPanelFrame(notch, QRect(0, 0, 1512, 982)), QRect(756 - 160, 0, 264 + 56, 96 + 28));
}

TEST(BuiltInDisplay, ByConnectorName) {
  struct Case {
    const char* name;
    bool builtIn;
  };
  const std::vector<Case> cases = {{"eDP-1", true},     {"eDP1", true},   {"LVDS-1", true},  {"LVDS1", true},
                                   {"DSI-1", true},     {"edp-2", true},  {"HDMI-1", false}, {"DP-1", false},
                                   {"DVI-I-1", false},  {"VGA-1", false}, {"", false},       {"eDPx", false},
                                   {"XWAYLAND0", false}};
  for (const Case& c : cases) EXPECT_EQ(isBuiltInConnector(QString::fromLatin1(c.name)), c.builtIn) << c.name;
}

}  // namespace
}  // namespace quorvale
