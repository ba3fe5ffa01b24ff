#include "QuorvaleKit/media/linux/XTestMediaKeyPoster.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <memory>

namespace quorvale {

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Opened for one post and closed after it: a key is rare, and no connection is left to the X server.
DisplayHandle openDisplay(const std::string& name) {
  const char* env = std::getenv("DISPLAY");
  const std::string chosen = !name.empty() ? name : (env != nullptr ? env : "");
  if (chosen.empty()) return nullptr;
  return DisplayHandle(XOpenDisplay(chosen.c_str()));
}

bool hasXTest(Display* display) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) == True;
}

KeySym keysymFor(MediaKey key) {
  switch (key) {
    case MediaKey::playPause:
      return XF86XK_AudioPlay;
  }
  return NoSymbol;
}

}  // namespace

bool XTestMediaKeyPoster::isAvailable() const {
  const auto display = openDisplay(displayName_);
  return display && hasXTest(display.get());
}

std::expected<void, MediaKeyError> XTestMediaKeyPoster::post(MediaKey key) {
  const auto display = openDisplay(displayName_);
  if (!display || !hasXTest(display.get())) return std::unexpected(MediaKeyError::unavailable);
  // The keycode comes from the server's own keymap, so the fake events below cannot be refused for it.
  const KeyCode code = XKeysymToKeycode(display.get(), keysymFor(key));
  if (code == 0) return std::unexpected(MediaKeyError::noSuchKey);
  const bool pressed = XTestFakeKeyEvent(display.get(), code, True, CurrentTime) != 0;
  const bool released = XTestFakeKeyEvent(display.get(), code, False, CurrentTime) != 0;
  XSync(display.get(), False);
  if (!pressed || !released) return std::unexpected(MediaKeyError::eventFailed);
  return {};
}

std::unique_ptr<MediaKeyPosting> makeSessionMediaKeyPoster(const std::string& x11Display) {
  auto xtest = std::make_unique<XTestMediaKeyPoster>(x11Display);
  if (xtest->isAvailable()) return xtest;
  return std::make_unique<UnavailableMediaKeyPoster>();
}

}  // namespace quorvale
