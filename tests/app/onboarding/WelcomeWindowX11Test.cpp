// The set-up window on a real X server (Xvfb), opened from another of the application's windows as
// the settings window's Welcome row opens it: its fade-in reaches the server in full with no
// pointer move or other event to carry it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "QuorvaleUnlock/onboarding/views/UnlockWelcomeWindow.h"

// Xlib last: its macros (Bool, Status, None) break Qt headers included after it.
// clang-format off
#include "tests/kit/windows/X11TestSession.h"
#include <X11/Xatom.h>
// clang-format on

namespace quorvale {
namespace {

// The opacity the server holds for a window; none when the property is not set (opaque).
std::optional<double> serverOpacity(Display* d, Window w) {
  const Atom atom = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
    return std::nullopt;
  std::optional<double> value;
  if (data && count == 1 && format == 32)
    value = static_cast<double>(*reinterpret_cast<unsigned long*>(data)) / 0xffffffffUL;
  if (data) XFree(data);
  return value;
}

bool waitFor(const std::function<bool()>& condition, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(10);
  }
  return true;
}

TEST(WelcomeWindowX11, OpenedFromAnotherWindowItFadesInFullyOnTheServer) {
  REQUIRE_X11();
  Display* d = test::x11Session().display;
  // The settings window stands in front, as when its Welcome row is clicked.
  QWidget settings;
  settings.resize(400, 300);
  settings.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
  settings.activateWindow();

  UnlockWelcomeWindowController controller([](UnlockWelcomeWindowController&) { return new QWidget(); });
  controller.show();
  controller.updateContentSize(QSizeF(560, 520));
  UnlockWelcomeWindow* window = controller.window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  ASSERT_TRUE(waitFor([&] { return window->windowOpacity() >= 1.0 && MotionTicker::shared().runningCount() == 0; }))
      << "the fade ends in the application";
  // Nothing else happens now; the server must already have the end of the fade.
  QTest::qWait(300);
  const auto opacity = serverOpacity(d, window->winId());
  EXPECT_TRUE(!opacity || *opacity > 0.999) << "the server holds " << opacity.value_or(1.0);
  controller.close();
}

}  // namespace
}  // namespace quorvale
