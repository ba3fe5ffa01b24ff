#pragma once
// One Xlib connection owned by one thread, opened with threads enabled and with an error
// handler that reports instead of ending the process.

#include <string>

typedef struct _XDisplay Display;

namespace quorvale {

class X11Connection {
 public:
  // displayName empty: $DISPLAY.
  explicit X11Connection(const std::string& displayName);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* display() const { return display_; }
  explicit operator bool() const { return display_ != nullptr; }

  // True when an X error arrived for this connection since the last call; syncs first.
  bool takeError();

 private:
  Display* display_ = nullptr;
};

// The display name a backend would use: the given one, else $DISPLAY, else empty.
std::string effectiveX11Display(const std::string& displayName);

// Whether another client holds the keyboard grab, as a screen locker does: tried by grabbing it, and let
// go at once when that succeeds.
bool keyboardGrabbedByAnother(Display* display);

}  // namespace quorvale
