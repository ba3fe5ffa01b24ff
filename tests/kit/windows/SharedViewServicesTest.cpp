// The views' shared services in the kit context: torn down after what uses them, and a moving value that
// outlives the motion ticker comes to rest instead of asking for it again.

#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleKit/system/KitContext.h"
#include "QuorvaleKit/windows/SystemSettingsGuide.h"

namespace quorvale {
namespace {

// An application of the program's own, without the context the widget tests' one brings: each test makes
// and ends its own.
QApplication& application() {
  static QApplication* made = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "shared-view-services";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *made;
}

void noteWhenGone(QObject& object, const std::string& name, std::vector<std::string>& log) {
  QObject::connect(&object, &QObject::destroyed, [&log, name] { log.push_back(name); });
}

// The guide asked for before anything else, as the welcome window does; its panel then draws with the
// appearance and moves on the ticker. Both must still be there while it goes.
TEST(SharedViewServices, TheSettingsGuideGoesBeforeTheAppearanceAndTheTicker) {
  application();
  std::vector<std::string> log;
  {
    KitContext kit;
    noteWhenGone(SystemSettingsGuide::shared(), "guide", log);
    noteWhenGone(MotionTicker::shared(), "ticker", log);
    noteWhenGone(AppearanceMonitor::shared(), "appearance", log);
    EXPECT_EQ(kit.serviceCount(), 3u);
  }
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log.front(), "guide");
}

TEST(SharedViewServices, AValueMovingWhenTheTickerGoesRestsAtItsTarget) {
  application();
  ManualMotionClock clock;
  AnimatedValue value(0);
  {
    KitContext kit;
    MotionTicker::shared().setClock(&clock);
    value.animateTo(1, TimingCurve::linear(1));
    clock.advance(0.5);
    ASSERT_TRUE(value.isRunning());
    EXPECT_EQ(MotionTicker::shared().runningCount(), 1);
  }
  EXPECT_FALSE(value.isRunning());
  EXPECT_EQ(value.value(), 1);
  // Moved again with no context, it asks for the ticker: the program ends saying why.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(value.animateTo(0, TimingCurve::linear(1)), "before main made its kit context");
}

}  // namespace
}  // namespace quorvale
