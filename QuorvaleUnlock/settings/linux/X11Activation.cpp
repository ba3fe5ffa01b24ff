#include "QuorvaleUnlock/settings/linux/X11Activation.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quorvale {

namespace {

class X11Activation final : public WindowActivation {
 public:
  explicit X11Activation(Display* display) : display_(display) {}
  ~X11Activation() override { XCloseDisplay(display_); }
  X11Activation(const X11Activation&) = delete;
  X11Activation& operator=(const X11Activation&) = delete;

  std::optional<std::uint64_t> activeWindow() override {
    const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", True);
    if (active == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), active, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) != Success)
      return std::nullopt;
    std::optional<std::uint64_t> window;
    if (data && type == XA_WINDOW && format == 32 && count == 1) {
      const auto value = *reinterpret_cast<unsigned long*>(data);
      if (value != 0) window = value;
    }
    if (data) XFree(data);
    return window;
  }

  bool activate(std::uint64_t window) override {
    const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", True);
    if (active == None) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = active;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager-like tool: honoured without a timestamp check
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display_, DefaultRootWindow(display_), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
    return sent != 0;
  }

 private:
  Display* display_;
};

}  // namespace

std::unique_ptr<WindowActivation> makeX11Activation() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  return std::make_unique<X11Activation>(display);
}

}  // namespace quorvale
