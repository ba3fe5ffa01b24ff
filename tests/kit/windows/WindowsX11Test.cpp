// The welcome window and the settings guide on a real X server (Xvfb). The test plays the window
// manager's part: it publishes the client list and the active window on the root.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleKit/windows/HouseWelcome.h"
#include "QuorvaleKit/windows/HouseWelcomeResizer.h"
#include "QuorvaleKit/windows/HouseWelcomeStage.h"
#include "QuorvaleKit/windows/SystemSettingsGuide.h"
#include "tests/support/TestSupport.h"

// Xlib last: its macros (Bool, Status, None) break Qt headers included after it.
// clang-format off
#include "tests/kit/windows/X11TestSession.h"
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on

namespace quorvale {
namespace {

using test::X11Session;

X11Session& session() { return test::x11Session(); }

// Where an X window really is on the root, top-left coordinates.
QRect rootGeometry(Display* d, Window w) {
  XSync(d, False);
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return QRect(x, y, a.width, a.height);
}

void setRootWindows(Display* d, const char* property, const std::vector<Window>& windows) {
  const Atom atom = XInternAtom(d, property, False);
  std::vector<long> items(windows.begin(), windows.end());
  XChangeProperty(d, DefaultRootWindow(d), atom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
  XFlush(d);
}

Window openNamedWindow(Display* d, const char* name, int x, int y, int w, int h) {
  const Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, w, h, 0, 0, 0xffffff);
  const Atom wmName = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, win, wmName, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(name),
                  static_cast<int>(std::strlen(name)));
  XMapWindow(d, win);
  XSync(d, False);
  return win;
}

bool waitFor(const std::function<bool()>& condition, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(10);
  }
  return true;
}

TEST(WindowsX11, WelcomeWindowLandsWherePlacementSays) {
  REQUIRE_X11();
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  HouseWelcomeWindow window(QStringLiteral("Welcome"));
  window.setContentWidget(new HouseWelcomeStage(new QWidget()));
  const ScreenRect visible = ScreenCoordinates::visibleFrame(screen);
  const ScreenRect placed = HouseWelcomePlacement::frame({432, 560}, visible);
  window.setFrame(placed);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The y-up frame turned into the server's top-left coordinates at the one boundary.
  const QRect expected = ScreenCoordinates::toQt(placed).toAlignedRect();
  ASSERT_TRUE(waitFor([&] { return rootGeometry(session().display, window.winId()) == expected; }))
      << "window at " << rootGeometry(session().display, window.winId()).y() << ", expected " << expected.y();
  EXPECT_EQ(window.frame(), placed);
  // Lifted above the centre: its top is nearer the screen's top than its bottom to the bottom.
  const QRect avail = screen->availableGeometry();
  EXPECT_LT(expected.top() - avail.top(), avail.bottom() - expected.bottom());
}

TEST(WindowsX11, ResizerMovesARealWindowAndSettlesWithTheFinalHeldSize) {
  REQUIRE_X11();
  HouseWelcomeWindow window(QStringLiteral("Welcome"));
  auto* stage = new HouseWelcomeStage(new QWidget());
  window.setContentWidget(stage);
  const ScreenRect visible = ScreenCoordinates::visibleFrame(QGuiApplication::primaryScreen());
  int settled = 0;
  HouseWelcomeResizer resizer(&window, [&] { ++settled; });
  resizer.reducesMotion = [] { return false; };
  // Sized at once before it shows, as the window is first built.
  resizer.resize(HouseWelcomePlacement::frame({432, 400}, visible), false);
  EXPECT_EQ(settled, 1);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const ScreenRect before = window.frame();
  // Grows downward, animated; the top edge stays.
  const ScreenRect grown = HouseWelcomePlacement::frameBelow({432, 560}, before, visible);
  resizer.resize(grown, true);
  EXPECT_TRUE(resizer.isMoving());
  EXPECT_EQ(stage->heldSize(), QSizeF(432, 560));
  ASSERT_TRUE(waitFor([&] { return settled == 2; }));
  EXPECT_FALSE(resizer.isMoving());
  EXPECT_EQ(window.frame(), grown);
  EXPECT_EQ(window.frame().maxY(), before.maxY());
  EXPECT_EQ(stage->heldSize(), QSizeF(432, 560));
  const QRect expected = ScreenCoordinates::toQt(grown).toAlignedRect();
  ASSERT_TRUE(waitFor([&] { return rootGeometry(session().display, window.winId()) == expected; }));
  // Shrinking back keeps the larger content until it settles.
  resizer.resize(before, true);
  EXPECT_EQ(stage->heldSize(), QSizeF(432, 560));
  ASSERT_TRUE(waitFor([&] { return settled == 3; }));
  EXPECT_EQ(stage->heldSize(), QSizeF(432, 400));
}

TEST(WindowsX11, GuideFollowsTheSettingsWindowAndHidesWhenItIsNotInFront) {
  REQUIRE_X11();
  Display* d = session().display;
  const Window settings = openNamedWindow(d, "Settings", 100, 80, 900, 600);
  const Window other = openNamedWindow(d, "Editor", 50, 50, 400, 300);
  setRootWindows(d, "_NET_CLIENT_LIST", {other, settings});
  setRootWindows(d, "_NET_ACTIVE_WINDOW", {settings});

  SystemSettingsGuide guide(makeGuideWindowSystem());
  guide.show(QStringLiteral("Quorvale Unlock"), QStringLiteral("Switch on typing access"),
             QStringLiteral("Drag the icon into the list"), QStringLiteral("Typing access is on"),
             SystemSettingsGuide::returnText());
  ASSERT_TRUE(guide.isFollowing());

  const double bottom = ScreenCoordinates::primaryBottom();
  auto expectedPanel = [&] {
    const ScreenRect w = ScreenCoordinates::fromQt(QRectF(rootGeometry(d, settings)), bottom);
    return ScreenCoordinates::toQt(GuideGeometry::panelFrame(w)).toAlignedRect();
  };
  auto panelOnServer = [&] { return rootGeometry(d, guide.panel()->winId()); };
  ASSERT_TRUE(waitFor([&] { return guide.panel()->isVisible() && panelOnServer() == expectedPanel(); }));
  // 900 wide: the sidebar allowance applies; the capsule's bottom is 18 above the window's bottom.
  EXPECT_EQ(panelOnServer(), QRect(100 + 232 + (900 - 232 - 468) / 2, 80 + 600 + 6 - 112, 468, 112));

  // The settings window moves; the guide goes with it within a few ticks.
  XMoveResizeWindow(d, settings, 300, 150, 600, 500);
  XSync(d, False);
  ASSERT_TRUE(waitFor([&] { return panelOnServer() == expectedPanel(); }));
  // 600 wide: no sidebar allowance, the panel centred over the whole window.
  EXPECT_EQ(panelOnServer().x(), 300 + (600 - 468) / 2);

  // An unchanged window moves nothing.
  const int placements = guide.placements();
  QTest::qWait(120);
  EXPECT_EQ(guide.placements(), placements);

  // Another window in front: hidden; back in front: shown again where it belongs.
  setRootWindows(d, "_NET_ACTIVE_WINDOW", {other});
  ASSERT_TRUE(waitFor([&] { return !guide.panel()->isVisible(); }));
  setRootWindows(d, "_NET_ACTIVE_WINDOW", {settings});
  ASSERT_TRUE(waitFor([&] { return guide.panel()->isVisible() && panelOnServer() == expectedPanel(); }));

  guide.dismiss();
  EXPECT_FALSE(guide.isFollowing());
  EXPECT_FALSE(guide.panel()->isVisible());
  XMoveWindow(d, settings, 10, 10);
  XSync(d, False);
  QTest::qWait(100);
  EXPECT_FALSE(guide.panel()->isVisible());
  XDestroyWindow(d, settings);
  XDestroyWindow(d, other);
  XSync(d, False);
}

// A fade reaches the server as it goes, not when some later event from the server (a pointer move)
// happens to come: with nothing else going on, the faded-in window ends fully opaque on the server.
TEST(WindowsX11, AFadedInWindowIsOpaqueOnTheServerWithNoOtherEvent) {
  REQUIRE_X11();
  Display* d = session().display;
  HouseWelcomeWindow window(QStringLiteral("Fading"));
  window.setContentWidget(new HouseWelcomeStage(new QWidget()));
  window.resize(300, 200);
  window.setWindowOpacity(0);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const Window id = window.winId();
  const Atom atom = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
  // The opacity the server holds for the window; none when the property is not set (opaque).
  const auto serverOpacity = [&]() -> std::optional<double> {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, id, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
      return std::nullopt;
    std::optional<double> value;
    if (data && count == 1 && format == 32)
      value = static_cast<double>(*reinterpret_cast<unsigned long*>(data)) / 0xffffffffUL;
    if (data) XFree(data);
    return value;
  };
  ASSERT_TRUE(waitFor([&] { return serverOpacity() == std::optional<double>(0.0); })) << "starts clear on the server";
  // What the map brought has been handled; from here on the server sends nothing.
  QTest::qWait(300);
  bool arrived = false;
  fadeWindowOpacity(&window, 1.0, TimingCurve::linear(0.2), [&] { arrived = true; });
  ASSERT_TRUE(waitFor([&] { return arrived; }, 10000));
  EXPECT_TRUE(waitFor([&] {
    const auto opacity = serverOpacity();
    return !opacity || *opacity > 0.999;
  })) << "the server still holds "
      << serverOpacity().value_or(1.0);
}

}  // namespace
}  // namespace quorvale
