// The status item's platform reads on a real X server (Xvfb): the pointer's buttons as the
// server sees them, pressed through XTest the way a click on another client's window is.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QWindow>
#include <memory>
#include <optional>

#include "QuorvaleKit/windows/MenuBarItemClicks.h"
#include "QuorvaleKit/windows/MenuBarPanelWindow.h"
#include "QuorvaleKit/windows/linux/TrayStatusItem.h"
#include "QuorvaleKit/windows/linux/X11Pointer.h"
#include "tests/support/PretendStatusItem.h"
#include "tests/support/TestSupport.h"

// Xlib last: its macros (Bool, Status, None) break Qt headers included after it.
// clang-format off
#include "tests/kit/windows/X11TestSession.h"
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace quorvale {
namespace {

using test::X11Session;

X11Session& session() { return test::x11Session(); }

// Presses or releases a button as another client would, and waits until the server did it.
void fakeButton(unsigned button, bool down) {
  XTestFakeButtonEvent(session().display, button, down ? True : False, CurrentTime);
  XSync(session().display, False);
}

TEST(MenuBarX11, ButtonsPressedOutsideTheApplicationAreSeen) {
  REQUIRE_X11();
  int event = 0, error = 0, major = 0, minor = 0;
  QUORVALE_REQUIRE(XTestQueryExtension(session().display, &event, &error, &major, &minor), "the XTest extension");
  const auto system = MenuBarItemClicks::defaultSystem(std::make_shared<test::PretendStatusItem>());
  EXPECT_EQ(x11PointerButtonsDown(), false);
  EXPECT_FALSE(system.mouseIsDown());
  for (const unsigned button : {1u, 3u}) {
    fakeButton(button, true);
    EXPECT_EQ(x11PointerButtonsDown(), true) << button;
    EXPECT_TRUE(system.mouseIsDown()) << button;
    fakeButton(button, false);
    EXPECT_EQ(x11PointerButtonsDown(), false) << button;
  }
}

TEST(MenuBarX11, ClickCloseWhileAButtonIsHeldBlocksTheBounce) {
  REQUIRE_X11();
  auto item = std::make_shared<test::PretendStatusItem>();
  bool open = false;
  MenuBarItemClicks clicks(
      item,
      {.open = [&] { return open = true; }, .close = [&] { open = false; }, .pointerIsInPanel = [] { return false; }});
  ASSERT_TRUE(item->click());
  ASSERT_TRUE(open);
  // The panel closes itself on the press that lands on the tray, as the user holds the button.
  fakeButton(1, true);
  open = false;
  clicks.panelDidClose();
  fakeButton(1, false);
  ASSERT_TRUE(item->click());  // the release on the tray, a moment later
  EXPECT_FALSE(open);
  EXPECT_TRUE(clicks.rules().closedByClickAt.has_value());
}

TEST(MenuBarX11, TrayItemWithoutATrayTakesSettingsAndStaysQuiet) {
  REQUIRE_X11();
  // Xvfb runs no tray: the item shows nowhere and no click arrives, but nothing breaks.
  TrayStatusItem item;
  EXPECT_FALSE(TrayStatusItem::trayAvailable());
  int clicks = 0;
  item.setClickHandler([&] { ++clicks; });
  QPixmap image(22, 22);
  image.fill(Qt::black);
  item.setImage(QIcon(image));
  item.setVisible(true);
  QApplication::processEvents();
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(item.buttonFrame().has_value());
}

TEST(MenuBarX11, PanelShowsWithoutTakingFocusWhenItMayNot) {
  REQUIRE_X11();
  MenuBarPanelWindow panel({240, 160});
  panel.setTakesKey(false);
  panel.move(40, 30);
  panel.show();
  QApplication::processEvents();
  ASSERT_NE(panel.windowHandle(), nullptr);
  EXPECT_TRUE(panel.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(panel.isVisible());
  EXPECT_FALSE(panel.isActiveWindow());

  // It asks to be on every workspace, and asks again each time it is shown.
  const auto desktopOf = [](Window w) -> std::optional<unsigned long> {
    Display* d = session().display;
    XSync(d, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom desktop = XInternAtom(d, "_NET_WM_DESKTOP", False);
    if (XGetWindowProperty(d, w, desktop, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success ||
        !data || count != 1) {
      if (data) XFree(data);
      return std::nullopt;
    }
    const unsigned long value = *reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFUL;
    XFree(data);
    return value;
  };
  EXPECT_EQ(desktopOf(panel.windowHandle()->winId()), 0xFFFFFFFFUL);
  panel.hide();
  XDeleteProperty(session().display, panel.windowHandle()->winId(),
                  XInternAtom(session().display, "_NET_WM_DESKTOP", False));
  XSync(session().display, False);
  panel.show();
  QApplication::processEvents();
  EXPECT_EQ(desktopOf(panel.windowHandle()->winId()), 0xFFFFFFFFUL);
}

}  // namespace
}  // namespace quorvale
