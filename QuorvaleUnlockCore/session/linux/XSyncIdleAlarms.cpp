#include "QuorvaleUnlockCore/session/linux/XSyncIdleAlarms.h"

#include <QSocketNotifier>
#include <cstdint>
#include <cstring>

#include "QuorvaleUnlockCore/session/linux/X11Connection.h"

// Xlib after Qt: its macros (Status, Bool) break Qt's headers.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/sync.h>
// clang-format on

namespace quorvale {

namespace {

XSyncValue syncValue(std::int64_t value) {
  XSyncValue v;
  XSyncIntsToValue(&v, static_cast<unsigned int>(value & 0xffffffff), static_cast<int>(value >> 32));
  return v;
}

std::int64_t fromSyncValue(const XSyncValue& v) {
  return (static_cast<std::int64_t>(XSyncValueHigh32(v)) << 32) | XSyncValueLow32(v);
}

// An alarm that stays armed after it fires (a transition test with no delta), and tells by an event.
XSyncAlarm makeAlarm(Display* display, XSyncCounter counter, XSyncTestType test, std::int64_t milliseconds) {
  XSyncAlarmAttributes attributes{};
  attributes.trigger.counter = counter;
  attributes.trigger.value_type = XSyncAbsolute;
  attributes.trigger.test_type = test;
  attributes.trigger.wait_value = syncValue(milliseconds);
  attributes.delta = syncValue(0);
  attributes.events = True;
  const unsigned long mask =
      XSyncCACounter | XSyncCAValueType | XSyncCATestType | XSyncCAValue | XSyncCADelta | XSyncCAEvents;
  return XSyncCreateAlarm(display, mask, &attributes);
}

}  // namespace

XSyncIdleAlarms::XSyncIdleAlarms(std::string x11Display) : x11Display_(std::move(x11Display)) {}

XSyncIdleAlarms::~XSyncIdleAlarms() { disarm(); }

bool XSyncIdleAlarms::open() {
  if (tried_) return x_ != nullptr;
  tried_ = true;
  auto x = std::make_unique<X11Connection>(x11Display_);
  if (!*x) return false;
  Display* display = x->display();
  int errorBase = 0, major = 0, minor = 0;
  if (!XSyncQueryExtension(display, &eventBase_, &errorBase) || !XSyncInitialize(display, &major, &minor)) {
    return false;
  }
  int count = 0;
  XSyncSystemCounter* counters = XSyncListSystemCounters(display, &count);
  for (int i = 0; counters != nullptr && i < count; ++i) {
    if (std::strcmp(counters[i].name, "IDLETIME") == 0) counter_ = counters[i].counter;
  }
  if (counters != nullptr) XSyncFreeSystemCounterList(counters);
  if (counter_ == 0) return false;
  x_ = std::move(x);
  notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
  return true;
}

bool XSyncIdleAlarms::arm(Duration threshold, Handlers handlers) {
  disarm();
  if (!open()) return false;
  Display* display = x_->display();
  XSyncValue now;
  if (!XSyncQueryCounter(display, counter_, &now)) return false;
  const auto milliseconds = static_cast<std::int64_t>(threshold * 1000.0);
  handlers_ = std::move(handlers);
  idleAlarm_ = makeAlarm(display, counter_, XSyncPositiveTransition, milliseconds);
  // Idle time only falls when input resets it.
  inputAlarm_ = makeAlarm(display, counter_, XSyncNegativeTransition, milliseconds);
  if (x_->takeError()) {
    disarm();
    return false;
  }
  // The round trip may have read events into Xlib's queue, which the socket no longer shows.
  QMetaObject::invokeMethod(
      notifier_.get(), [this] { readEvents(); }, Qt::QueuedConnection);
  if (handlers_.idle) {
    auto told = handlers_.idle;
    told(static_cast<Duration>(fromSyncValue(now)) / 1000.0);
  }
  return true;
}

void XSyncIdleAlarms::disarm() {
  handlers_ = {};
  if (!x_) return;
  for (unsigned long* alarm : {&idleAlarm_, &inputAlarm_}) {
    if (*alarm != 0) XSyncDestroyAlarm(x_->display(), *alarm);
    *alarm = 0;
  }
  XFlush(x_->display());
}

void XSyncIdleAlarms::readEvents() {
  if (!x_) return;
  Display* display = x_->display();
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != eventBase_ + XSyncAlarmNotify) continue;
    const auto& alarm = *reinterpret_cast<XSyncAlarmNotifyEvent*>(&event);
    const Duration idle = static_cast<Duration>(fromSyncValue(alarm.counter_value)) / 1000.0;
    // A handler may disarm (and so clear the handlers) while it runs.
    if (alarm.alarm == idleAlarm_ && idleAlarm_ != 0 && handlers_.idle) {
      auto handler = handlers_.idle;
      handler(idle);
    } else if (alarm.alarm == inputAlarm_ && inputAlarm_ != 0 && handlers_.input) {
      auto handler = handlers_.input;
      handler(idle);
    }
  }
}

}  // namespace quorvale
