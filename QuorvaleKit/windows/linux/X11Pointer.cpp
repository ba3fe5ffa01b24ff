#include "QuorvaleKit/windows/linux/X11Pointer.h"

#include <QGuiApplication>

// Xlib last: its macros (None, Bool) clash with Qt's names.
#include <X11/Xlib.h>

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
