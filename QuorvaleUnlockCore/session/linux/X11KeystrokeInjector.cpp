#include "QuorvaleUnlockCore/session/linux/X11KeystrokeInjector.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <openssl/crypto.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "QuorvaleUnlockCore/session/linux/X11Connection.h"

namespace quorvale {

namespace {

using KeystrokeInjector::PlanKey;

KeySym keysymFor(PlanKey key) {
  switch (key) {
    case PlanKey::end:
      return XK_End;
    case PlanKey::shift:
      return XK_Shift_L;
    case PlanKey::home:
      return XK_Home;
    case PlanKey::backSpace:
      return XK_BackSpace;
    case PlanKey::returnKey:
      return XK_Return;
    case PlanKey::control:
      return XK_Control_L;
    case PlanKey::u:
      return XK_u;
  }
  return NoSymbol;
}

// Latin-1 characters have their own keysyms; every other character its Unicode keysym.
KeySym keysymFor(char32_t cp) {
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
  return 0x01000000 | cp;
}

bool hasXTest(Display* display) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) == True;
}

void sleepFor(Duration seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

class X11Sink final : public KeystrokeInjector::KeystrokeSink {
 public:
  X11Sink(std::unique_ptr<X11Connection> connection, Duration settle)
      : x_(std::move(connection)), display_(x_->display()), settle_(settle) {}

  ~X11Sink() override {
    restoreSpare();
    // Leave no key of ours held down, whichever way the run ended.
    if (shiftDown_) XTestFakeKeyEvent(display_, shiftKeycode(), False, CurrentTime);
    if (controlDown_) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Control_L), False, CurrentTime);
    XSync(display_, False);
  }

  bool lockerHoldsKeyboard() override { return keyboardGrabbedByAnother(display_); }

  bool key(PlanKey key, bool down) override {
    const KeyCode code = XKeysymToKeycode(display_, keysymFor(key));
    // A layout without a U key only loses the second way of clearing the field.
    if (code == 0) return key == PlanKey::u;
    if (key == PlanKey::shift) shiftDown_ = down;
    if (key == PlanKey::control) controlDown_ = down;
    return post(code, down);
  }

  bool text(std::span<const char16_t> units) override {
    return KeystrokeInjector::forEachCodePoint(units, [this](char32_t cp) { return typeCharacter(keysymFor(cp)); });
  }

  void pause(Duration seconds) override {
    XFlush(display_);
    sleepFor(seconds);
  }

 private:
  bool post(KeyCode code, bool down) {
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    return !x_->takeError();
  }

  KeyCode shiftKeycode() { return XKeysymToKeycode(display_, XK_Shift_L); }

  // The server hands key events on in the order they were posted: a chunk's characters need no gaps.
  bool tap(KeyCode code) { return post(code, true) && post(code, false); }

  bool typeCharacter(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (code != 0) {
      if (XkbKeycodeToKeysym(display_, code, 0, 0) == sym) return tap(code);
      if (XkbKeycodeToKeysym(display_, code, 0, 1) == sym) {
        const KeyCode shift = shiftKeycode();
        if (shift == 0 || !post(shift, true)) return false;
        shiftDown_ = true;
        const bool typed = tap(code);
        shiftDown_ = !post(shift, false);
        return typed && !shiftDown_;
      }
    }
    return typeThroughSpare(sym);
  }

  // A character the layout lacks: lend it to an unused keycode for one press, then take it back.
  bool typeThroughSpare(KeySym sym) {
    if (!spare_) spare_ = findSpareKeycode();
    if (*spare_ == 0) return false;
    // A locker still busy with the keys just before can miss the lent key (seen on a loaded machine):
    // let it take them first.
    pause(2 * KeystrokeInjector::textPause);
    KeySym lent[2] = {sym, sym};
    XChangeKeyboardMapping(display_, *spare_, 2, lent, 1);
    OPENSSL_cleanse(lent, sizeof(lent));
    lent_ = true;
    if (x_->takeError()) return false;
    const bool typed = tap(*spare_);
    // The locker looks the key up when it handles the press; give it that moment.
    pause(settle_);
    return restoreSpare() && typed;
  }

  bool restoreSpare() {
    if (!lent_ || !spare_ || *spare_ == 0) return true;
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display_, *spare_, 2, none, 1);
    lent_ = false;
    return !x_->takeError();
  }

  KeyCode findSpareKeycode() {
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display_, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    if (map == nullptr) return 0;
    KeyCode found = 0;
    // From the top: low keycodes belong to real keys even when the layout leaves them empty.
    for (int code = maxCode; code >= minCode && found == 0; --code) {
      bool empty = true;
      for (int k = 0; k < perCode; ++k) {
        if (map[(code - minCode) * perCode + k] != NoSymbol) empty = false;
      }
      if (empty) found = static_cast<KeyCode>(code);
    }
    XFree(map);
    return found;
  }

  std::unique_ptr<X11Connection> x_;
  Display* display_;
  Duration settle_;
  std::optional<KeyCode> spare_;
  bool lent_ = false;
  bool shiftDown_ = false;
  bool controlDown_ = false;
};

}  // namespace

X11KeystrokeInjector::X11KeystrokeInjector(std::string displayName, Duration settle)
    : displayName_(std::move(displayName)), settle_(settle) {}

bool X11KeystrokeInjector::hasAccessibility() const {
  X11Connection x(displayName_);
  return x && hasXTest(x.display());
}

std::optional<bool> X11KeystrokeInjector::lockerHoldsKeyboard() const {
  X11Connection x(displayName_);
  if (!x) return std::nullopt;
  return keyboardGrabbedByAnother(x.display());
}

std::expected<void, KeystrokeError> X11KeystrokeInjector::type(std::span<const std::uint8_t> password,
                                                               const std::function<bool()>& stillLocked) {
  if (!hasAccessibility()) return std::unexpected(KeystrokeError::noAccessibility);
  return KeystrokeInjector::typeWith(
      password, stillLocked,
      [this](std::span<const char16_t>)
          -> std::expected<std::unique_ptr<KeystrokeInjector::KeystrokeSink>, KeystrokeError> {
        auto connection = std::make_unique<X11Connection>(displayName_);
        if (!*connection || !hasXTest(connection->display())) return std::unexpected(KeystrokeError::eventFailed);
        return std::make_unique<X11Sink>(std::move(connection), settle_);
      });
}

}  // namespace quorvale
