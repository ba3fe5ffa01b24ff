#pragma once
// The one QApplication of a widget test program, on the offscreen platform, and the kit context that
// main makes after it.

#include <errno.h>

#include <QApplication>

#include "QuorvaleKit/system/KitContext.h"

namespace quorvale::test {

// Made on first use, named after the test program, and never destroyed: windows were shown and input
// devices made, and those outlive a static application at exit. The context goes with it, as in main,
// so the views' shared services (the appearance, the motion ticker) are there.
inline QApplication& offscreenApplication() {
  static QApplication* application = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    auto* made = new QApplication(argc, argv);
    if (KitContext::current() == nullptr) new KitContext();
    return made;
  }();
  return *application;
}

}  // namespace quorvale::test
