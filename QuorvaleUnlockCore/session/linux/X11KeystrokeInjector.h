#pragma once
// Types into an X11 lock screen with XTest, and only while a screen locker holds the
// keyboard grab, so the password never lands in an ordinary window.

#include <string>

#include "QuorvaleUnlockCore/session/KeystrokeInjector.h"

namespace quorvale {

class X11KeystrokeInjector final : public KeystrokeInjecting {
 public:
  // displayName empty: $DISPLAY. settle: how long a spare keycode keeps a borrowed
  // character so that the locker reads the press before the keymap is restored.
  explicit X11KeystrokeInjector(std::string displayName = {}, Duration settle = 0.1);

  std::expected<void, KeystrokeError> type(std::span<const std::uint8_t> password,
                                           const std::function<bool()>& stillLocked) override;
  // The display offers XTest.
  bool hasAccessibility() const override;
  // On a connection of its own: none when the display cannot be reached.
  std::optional<bool> lockerHoldsKeyboard() const override;

 private:
  std::string displayName_;
  Duration settle_;
};

}  // namespace quorvale
