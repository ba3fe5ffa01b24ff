#include "QuorvaleKit/windows/linux/X11WindowList.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace quorvale::x11 {

struct WindowList::Impl {
  Display* display = nullptr;
  Atom clientList = 0, clientStacking = 0, wmName = 0, utf8 = 0, activeWindow = 0, windowType = 0, typeNormal = 0,
       typeDialog = 0;
  ~Impl() {
    if (display) XCloseDisplay(display);
  }

  // A property of 32-bit items (returned as longs by Xlib); empty when absent.
  std::optional<std::vector<unsigned long>> longs(Window w, Atom property, Atom type) const {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, w, property, 0, 4096, False, type, &actualType, &format, &count, &after, &data) !=
            Success ||
        actualType != type || format != 32) {
      if (data) XFree(data);
      return std::nullopt;
    }
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    std::vector<unsigned long> out(items, items + count);
    XFree(data);
    return out;
  }

  std::string name(Window w) const {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, w, wmName, 0, 1024, False, utf8, &actualType, &format, &count, &after, &data) ==
            Success &&
        data && actualType == utf8 && format == 8) {
      std::string s(reinterpret_cast<const char*>(data), count);
      XFree(data);
      return s;
    }
    if (data) XFree(data);
    char* legacy = nullptr;
    std::string s;
    if (XFetchName(display, w, &legacy) && legacy) {
      s = legacy;
      XFree(legacy);
    }
    return s;
  }
};

namespace {
// Xlib's default handler ends the process on an error; a window that vanished mid-read is normal.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

std::unique_ptr<WindowList> WindowList::open(const std::string& display) {
  Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!d) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->display = d;
  impl->clientList = XInternAtom(d, "_NET_CLIENT_LIST", False);
  impl->clientStacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
  impl->wmName = XInternAtom(d, "_NET_WM_NAME", False);
  impl->utf8 = XInternAtom(d, "UTF8_STRING", False);
  impl->activeWindow = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  impl->windowType = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  impl->typeNormal = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
  impl->typeDialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  return std::unique_ptr<WindowList>(new WindowList(std::move(impl)));
}

WindowList::WindowList(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WindowList::~WindowList() = default;

bool WindowList::hasActiveWindowHint() {
  const Window root = DefaultRootWindow(impl_->display);
  const auto active = impl_->longs(root, impl_->activeWindow, XA_WINDOW);
  return active && !active->empty();
}

std::optional<std::vector<ClientWindow>> WindowList::clients() {
  Display* d = impl_->display;
  // Only while we read, so the handlers of other Xlib users in the process stay theirs.
  XErrorHandler previous = XSetErrorHandler(ignoreErrors);
  struct Restore {
    Display* d;
    XErrorHandler h;
    ~Restore() {
      XSync(d, False);
      XSetErrorHandler(h);
    }
  } restore{d, previous};
  const Window root = DefaultRootWindow(d);
  // Stacking order is bottom to top; the plain list (mapping order) serves when it is missing.
  auto list = impl_->longs(root, impl_->clientStacking, XA_WINDOW);
  if (!list) list = impl_->longs(root, impl_->clientList, XA_WINDOW);
  if (!list) return std::nullopt;
  std::reverse(list->begin(), list->end());
  const auto active = impl_->longs(root, impl_->activeWindow, XA_WINDOW);
  const unsigned long activeId = active && !active->empty() ? active->front() : 0;

  std::vector<ClientWindow> out;
  for (const unsigned long id : *list) {
    const Window w = static_cast<Window>(id);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w, &attributes) || attributes.map_state != IsViewable) continue;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child)) continue;
    ClientWindow c;
    c.name = impl_->name(w);
    c.x = x;
    c.y = y;
    c.width = attributes.width;
    c.height = attributes.height;
    if (const auto types = impl_->longs(w, impl_->windowType, XA_ATOM); types && !types->empty())
      c.normal = types->front() == impl_->typeNormal || types->front() == impl_->typeDialog;
    c.active = id == activeId;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace quorvale::x11
