// The two questions behind typing access, asked of the X server and of the device node.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <unistd.h>

#include "QuorvaleKit/system/AccessibilityAccess.h"

namespace quorvale::AccessibilityAccess {

bool xtestAnswers(const std::string& display) {
  Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (d == nullptr) return false;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  const bool present = XTestQueryExtension(d, &eventBase, &errorBase, &major, &minor) == True;
  XCloseDisplay(d);
  return present;
}

bool deviceOpensForWriting(const std::filesystem::path& device) {
  const int fd = ::open(device.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace quorvale::AccessibilityAccess
