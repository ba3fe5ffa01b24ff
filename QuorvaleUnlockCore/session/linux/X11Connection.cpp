#include "QuorvaleUnlockCore/session/linux/X11Connection.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <mutex>
#include <set>

namespace quorvale {

namespace {

std::mutex errorMutex;
std::set<Display*>& failedDisplays() {
  static std::set<Display*> displays;
  return displays;
}

// Xlib's default handler exits the process; a refused request must only fail that request.
int recordError(Display* display, XErrorEvent*) {
  std::lock_guard lock(errorMutex);
  failedDisplays().insert(display);
  return 0;
}

void prepareXlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(recordError);
  });
}

}  // namespace

std::string effectiveX11Display(const std::string& displayName) {
  if (!displayName.empty()) return displayName;
  const char* env = std::getenv("DISPLAY");
  return env != nullptr ? env : "";
}

X11Connection::X11Connection(const std::string& displayName) {
  prepareXlib();
  const std::string name = effectiveX11Display(displayName);
  if (name.empty()) return;
  display_ = XOpenDisplay(name.c_str());
}

X11Connection::~X11Connection() {
  if (display_ == nullptr) return;
  {
    std::lock_guard lock(errorMutex);
    failedDisplays().erase(display_);
  }
  XCloseDisplay(display_);
}

bool X11Connection::takeError() {
  if (display_ == nullptr) return true;
  XSync(display_, False);
  std::lock_guard lock(errorMutex);
  return failedDisplays().erase(display_) > 0;
}

bool keyboardGrabbedByAnother(Display* display) {
  const int result =
      XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (result == GrabSuccess) {
    XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    return false;
  }
  return result == AlreadyGrabbed || result == GrabFrozen;
}

}  // namespace quorvale
