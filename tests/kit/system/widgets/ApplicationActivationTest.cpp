#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "QuorvaleKit/system/AccessibilityWatcher.h"
#include "QuorvaleKit/system/widgets/ApplicationActivation.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

TEST(ApplicationActivation, BecomingActiveReadsTypingAccessOnceMore) {
  test::offscreenApplication();
  test::ManualMainLoop loop{0.0};
  int checks = 0;
  AccessibilityWatcher::Options options;
  options.check = [&checks] {
    ++checks;
    return true;  // granted, so no polling adds reads of its own
  };
  // The process's own channel, as the shared watcher subscribes to it.
  options.appCenter =
      std::shared_ptr<EventSource>(&AccessibilityWatcher::applicationActivations(), [](EventSource*) {});
  AccessibilityWatcher watcher(loop, options);
  watcher.startWatching();
  const int before = checks;
  ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);

  forwardApplicationActivations(test::offscreenApplication());
  forwardApplicationActivations(test::offscreenApplication());  // a second call adds no second forward
  QWidget window;
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QCoreApplication::processEvents();
  ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
  EXPECT_EQ(checks, before + 1);

  // Another window of an application already active is no new activation.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  QCoreApplication::processEvents();
  EXPECT_EQ(checks, before + 1);
}

}  // namespace
}  // namespace quorvale
