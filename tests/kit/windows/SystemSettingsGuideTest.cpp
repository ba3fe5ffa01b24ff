#include <gtest/gtest.h>

#include "QuorvaleKit/windows/SystemSettingsGuide.h"
#include "tests/kit/design/DesignTestSupport.h"

namespace quorvale {
namespace {

const QStringList names{QStringLiteral("Settings")};

TEST(GuideGeometry, PanelFrameVectors) {
  const struct {
    ScreenRect window;
    ScreenRect panel;
  } cases[] = {
      {{100, 200, 1000, 700}, {482, 194, 468, 112}},                      // sidebar allowance 232
      {{0, 0, 640, 500}, {232 + (640 - 232 - 468) * 0.5, -6, 468, 112}},  // exactly 640 gets it
      {{0, 0, 639.5, 500}, {(639.5 - 468) * 0.5, -6, 468, 112}},          // 639.5 does not
  };
  for (const auto& c : cases) EXPECT_EQ(GuideGeometry::panelFrame(c.window), c.panel);
  // The capsule sits 24 in: it spans y 218 to 282 for the first window.
  const ScreenRect p = GuideGeometry::panelFrame({100, 200, 1000, 700});
  EXPECT_EQ(p.minY() + 24, 218);
  EXPECT_EQ(p.minY() + 24 + 64, 282);
}

TEST(GuideGeometry, WhichWindowIsFollowed) {
  const struct {
    const char* label;
    std::vector<ListedWindow> windows;
    std::optional<ScreenRect> expected;
  } cases[] = {
      {"exactly 300 wide is too small", {{"Settings", {0, 0, 300, 500}}}, std::nullopt},
      {"exactly 200 high is too small", {{"Settings", {0, 0, 500, 200}}}, std::nullopt},
      {"just over both", {{"Settings", {0, 0, 300.5, 200.5}}}, ScreenRect{0, 1117 - 200.5, 300.5, 200.5}},
      {"another name", {{"Editor", {0, 0, 800, 600}}}, std::nullopt},
      {"not a normal window", {{"Settings", {0, 0, 800, 600}, false}}, std::nullopt},
      {"the largest wins",
       {{"Settings", {0, 0, 400, 400}}, {"Settings", {10, 10, 800, 600}}},
       ScreenRect{10, 1117 - 610, 800, 600}},
      {"equal areas: the frontmost",
       {{"Settings", {1, 0, 600, 400}}, {"Settings", {2, 0, 400, 600}}},
       ScreenRect{1, 1117 - 400, 600, 400}},
      {"server to screen coordinates", {{"Settings", {100, 100, 800, 600}}}, ScreenRect{100, 417, 800, 600}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GuideGeometry::settingsWindowBounds(c.windows, names, 1117), c.expected) << c.label;
  // No screen, no answer.
  EXPECT_EQ(GuideGeometry::settingsWindowBounds({{"Settings", {0, 0, 800, 600}}}, names, std::nullopt), std::nullopt);
}

TEST(GuideGeometry, FrontmostOnlyWhenTheActiveWindowIsTheSettingsWindow) {
  const std::vector<ListedWindow> settingsActive{{"Editor", {}, true, false}, {"Settings", {}, true, true}};
  const std::vector<ListedWindow> editorActive{{"Editor", {}, true, true}, {"Settings", {}, true, false}};
  EXPECT_TRUE(GuideGeometry::settingsIsFrontmost(settingsActive, names, true));
  EXPECT_FALSE(GuideGeometry::settingsIsFrontmost(editorActive, names, true));
  EXPECT_FALSE(GuideGeometry::settingsIsFrontmost({}, names, true));
  // Without a window manager's hint nobody can tell: follow anyway.
  EXPECT_TRUE(GuideGeometry::settingsIsFrontmost(editorActive, names, false));
}

// A window list that returns what the test puts in it.
class ListedWindows final : public GuideWindowSystem {
 public:
  bool listsWindows() const override { return lists; }
  std::optional<std::vector<ListedWindow>> windows() override {
    ++reads;
    return list;
  }
  bool knowsActiveWindow() const override { return true; }
  bool lists = true;
  std::optional<std::vector<ListedWindow>> list;
  int reads = 0;
};

TEST(SystemSettingsGuide, ShowMarkDismissAndTheLook) {
  test::designApplication();
  auto system = std::make_unique<ListedWindows>();
  ListedWindows* windows = system.get();
  SystemSettingsGuide guide(std::move(system));
  EXPECT_EQ(guide.grantedDetail(), QStringLiteral("Taking you back\u2026"));
  guide.markGranted();  // harmless before show
  guide.dismiss();
  EXPECT_EQ(guide.panel(), nullptr);

  guide.show("App", "Title 1", "Detail 1", "Granted", "Back");
  QWidget* panel = guide.panel();
  guide.show("App", "Title 2", "Detail 2", "Granted 2", SystemSettingsGuide::returnText());
  EXPECT_EQ(guide.panel(), panel);  // one panel, reused
  EXPECT_TRUE(guide.isFollowing());
  EXPECT_EQ(describeGuide(guide), (GuideLook{"Title 2", "Detail 2", "arrow.up", 15, false, "App, drag into the list"}));
  guide.markGranted();
  EXPECT_EQ(describeGuide(guide), (GuideLook{"Granted 2", "Taking you back\u2026", "checkmark.circle.fill", 22, true,
                                             "App, drag into the list"}));
  guide.show("App", "Title 3", "Detail 3", "Granted 3", "x");
  EXPECT_FALSE(guide.granted());

  // No list, no window: hidden; a list with the window: shown over it.
  guide.reposition();
  EXPECT_FALSE(panel->isVisible());
  windows->list = std::vector<ListedWindow>{{"Settings", {100, 100, 800, 600}, true, true}};
  guide.reposition();
  EXPECT_TRUE(panel->isVisible());
  const int placed = guide.placements();
  guide.reposition();
  EXPECT_EQ(guide.placements(), placed);
  guide.dismiss();
  EXPECT_FALSE(guide.isFollowing());
  EXPECT_FALSE(panel->isVisible());
}

TEST(SystemSettingsGuide, WithoutAWindowListTheGuideStaysPut) {
  test::designApplication();
  SystemSettingsGuide guide(makeUnavailableGuideWindowSystem());
  guide.show("App", "Title", "Detail", "Granted", SystemSettingsGuide::returnText());
  guide.reposition();
  ASSERT_TRUE(guide.panel()->isVisible());
  const QRect first = guide.panel()->geometry();
  guide.panel()->move(first.topLeft() + QPoint(40, 0));  // wherever it is, it is left there
  guide.reposition();
  EXPECT_EQ(guide.panel()->geometry().topLeft(), first.topLeft() + QPoint(40, 0));
  EXPECT_EQ(guide.placements(), 1);
}

TEST(SystemSettingsGuide, FollowsOnTheMotionTickerAtItsOwnPace) {
  test::designApplication();
  // Only these ticks step.
  test::FrozenMotionClock frozen;
  auto& ticker = MotionTicker::shared();
  const int runningBefore = ticker.runningCount();
  auto tickAfter = [&](double seconds) {
    frozen.clock.advance(seconds);
    ticker.tick();
  };
  auto system = std::make_unique<ListedWindows>();
  ListedWindows* windows = system.get();
  windows->list = std::vector<ListedWindow>{{"Settings", {100, 100, 800, 600}, true, true}};
  SystemSettingsGuide guide(std::move(system));
  guide.show("App", "Title", "Detail", "Granted", SystemSettingsGuide::returnText());
  EXPECT_EQ(ticker.runningCount(), runningBefore + 1);
  EXPECT_EQ(windows->reads, 0) << "no step before the first tick";

  // A tick sooner than the follow interval after the last step reads nothing.
  tickAfter(0.017);
  EXPECT_EQ(windows->reads, 0);
  tickAfter(0.017);
  EXPECT_EQ(windows->reads, 1);
  ASSERT_TRUE(guide.panel()->isVisible());
  const QRect first = guide.panel()->geometry();
  tickAfter(0.017);
  EXPECT_EQ(windows->reads, 1);

  // The settings window moves: the next step takes the panel with it.
  windows->list = std::vector<ListedWindow>{{"Settings", {300, 150, 800, 600}, true, true}};
  tickAfter(0.017);
  EXPECT_EQ(windows->reads, 2);
  EXPECT_EQ(guide.panel()->geometry(), first.translated(200, 50));

  // Dismissed: off the ticker, and later ticks step no more.
  guide.dismiss();
  EXPECT_FALSE(guide.isFollowing());
  EXPECT_EQ(ticker.runningCount(), runningBefore);
  tickAfter(1.0);
  EXPECT_EQ(windows->reads, 2);
  EXPECT_FALSE(guide.panel()->isVisible());
}

}  // namespace
}  // namespace quorvale
