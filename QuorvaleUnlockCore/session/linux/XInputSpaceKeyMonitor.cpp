#include "QuorvaleUnlockCore/session/linux/XInputSpaceKeyMonitor.h"

#include <QSocketNotifier>

#include "QuorvaleUnlockCore/session/linux/X11Connection.h"

// Xlib after Qt: its macros (Status, Bool) break Qt's headers.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
// clang-format on

namespace quorvale {

namespace {

// The XInput opcode when the server speaks XInput 2.1 or later (raw events during grabs).
std::optional<int> rawEventsOpcode(Display* display) {
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return std::nullopt;
  int major = 2, minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success) return std::nullopt;
  if (major < 2 || (major == 2 && minor < 1)) return std::nullopt;
  return opcode;
}

}  // namespace

XInputSpaceKeyMonitor::XInputSpaceKeyMonitor(std::string x11Display) : x11Display_(std::move(x11Display)) {}

XInputSpaceKeyMonitor::~XInputSpaceKeyMonitor() { stop(); }

bool XInputSpaceKeyMonitor::available(const std::string& x11Display) {
  X11Connection x(x11Display);
  return x && rawEventsOpcode(x.display()).has_value();
}

void XInputSpaceKeyMonitor::start() {
  if (x_) return;
  auto x = std::make_unique<X11Connection>(x11Display_);
  if (!*x) return;
  Display* display = x->display();
  const auto opcode = rawEventsOpcode(display);
  const KeyCode space = XKeysymToKeycode(display, XK_space);
  if (!opcode || space == 0) return;

  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  if (x->takeError()) return;

  ++generation_;
  xiOpcode_ = *opcode;
  spaceKeycode_ = space;
  filter_.reset();
  x_ = std::move(x);
  notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
  drain();
}

void XInputSpaceKeyMonitor::stop() {
  if (!x_) return;
  ++generation_;
  notifier_.reset();
  x_.reset();
}

void XInputSpaceKeyMonitor::drain() {
  const std::uint64_t generation = generation_;
  while (x_ && generation == generation_ && XPending(x_->display()) > 0) {
    XEvent event;
    XNextEvent(x_->display(), &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != xiOpcode_) continue;
    if (!XGetEventData(x_->display(), cookie)) continue;
    bool counts = false;
    bool other = false;
    if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      const bool isSpace = static_cast<unsigned>(raw->detail) == spaceKeycode_;
      const auto change = cookie->evtype == XI_RawKeyRelease ? SpaceKeyFilter::Change::up
                          : (raw->flags & XIKeyRepeat) != 0  ? SpaceKeyFilter::Change::repeat
                                                             : SpaceKeyFilter::Change::down;
      counts = filter_.counts(isSpace, change);
      other = !isSpace && change == SpaceKeyFilter::Change::down;
    }
    XFreeEventData(x_->display(), cookie);
    if (counts && onSpace) onSpace();
    if (other && onOtherKey) onOtherKey();
  }
}

}  // namespace quorvale
