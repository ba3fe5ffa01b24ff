#pragma once
// The one Xvfb server, X connection and QApplication (on xcb) of a window test program that needs
// a real X server.

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/system/KitContext.h"
#include "tests/support/TestSupport.h"

// Include it last, with Xlib: its macros (Bool, Status, None) break Qt headers included after it.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace quorvale::test {

struct X11Session {
  std::unique_ptr<XvfbServer> server;
  Display* display = nullptr;
  QApplication* app = nullptr;
};

inline X11Session& x11Session() {
  static X11Session s = [] {
    X11Session out;
    out.server = std::make_unique<XvfbServer>();
    if (!out.server->ok()) return out;
    setenv("DISPLAY", out.server->display().c_str(), 1);
    out.display = XOpenDisplay(out.server->display().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_SCALE_FACTOR", "1");
    static int argc = 1;
    static char name[] = "windows-x11-test";
    static char* argv[] = {name, nullptr};
    out.app = new QApplication(argc, argv);
    // The views' shared services, kept with the application as in the widget tests.
    new KitContext();
    HouseFont::ensureLoaded();
    return out;
  }();
  return s;
}

}  // namespace quorvale::test

#define REQUIRE_X11()                                                                                                  \
  QUORVALE_REQUIRE(::quorvale::test::x11Session().server&& ::quorvale::test::x11Session().server->ok(), "Xvfb");       \
  QUORVALE_REQUIRE(::quorvale::test::x11Session().display != nullptr && ::quorvale::test::x11Session().app != nullptr, \
                   "an X connection")
