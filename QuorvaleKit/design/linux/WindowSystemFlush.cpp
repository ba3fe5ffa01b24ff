#include "QuorvaleKit/design/linux/WindowSystemFlush.h"

#include <QGuiApplication>

// Xlib last: its macros (None, Bool) clash with Qt's names.
#include <X11/Xlib.h>

namespace quorvale {

void flushWindowSystem() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // Xlib shares Qt's connection, so this sends Qt's requests too.
  if (Display* display = x11 ? x11->display() : nullptr) XFlush(display);
}

}  // namespace quorvale
