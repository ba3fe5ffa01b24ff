#include "QuorvaleKit/windows/linux/X11Pointer.h"

#include <QGuiApplication>

// Xlib last: its macros (None, Bool) clash with Qt's names.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on

namespace quorvale {

std::optional<bool> x11PointerButtonsDown() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return std::nullopt;
  Window root = 0;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int x = 0;
  int y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask)) {
    return std::nullopt;
  }
  return (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
}

}  // namespace quorvale

namespace quorvale {

bool x11ShowOnAllWorkspaces(unsigned long window, bool mapped) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display || window == 0) return false;
  const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
  const long all = 0xFFFFFFFFL;
  if (mapped) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = desktop;
    event.xclient.format = 32;
    event.xclient.data.l[0] = all;
    event.xclient.data.l[1] = 2;  // from a pager-like source: the user's own wish
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    XChangeProperty(display, window, desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&all), 1);
  }
  XFlush(display);
  return true;
}

}  // namespace quorvale
