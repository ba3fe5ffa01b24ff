#pragma once
// The one QApplication of a widget test program, on the offscreen platform.

#include <errno.h>

#include <QApplication>

namespace quorvale::test {

// Made on first use, named after the test program, and never destroyed: windows were shown and input
// devices made, and those outlive a static application at exit.
inline QApplication& offscreenApplication() {
  static QApplication* application = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *application;
}

}  // namespace quorvale::test
