#pragma once
// Types the saved password into the lock screen as synthetic key events: clear the field,
// the text in chunks, then Return, asking stillLocked before each step. Blocks its thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>

namespace quorvale {

enum class KeystrokeError { noAccessibility, notLocked, invalidText, eventFailed };

inline std::string_view message(KeystrokeError error) {
  switch (error) {
    case KeystrokeError::noAccessibility:
      return "Quorvale Unlock needs Accessibility to type your password at the lock screen.";
    case KeystrokeError::notLocked: return "The Mac isn\u2019t locked any more, so nothing was typed.";
    case KeystrokeError::invalidText: return "The saved password isn\u2019t valid text.";
    case KeystrokeError::eventFailed: return "Couldn\u2019t make a key press.";
  }
  return "Couldn\u2019t make a key press.";
}

// One typing backend (X11 XTest, uinput, or a pretend one in tests).
class KeystrokeInjecting {
 public:
  virtual ~KeystrokeInjecting() = default;
  // The password as UTF-8 bytes; the caller wipes them afterwards, the injector wipes its own copies.
  virtual std::expected<void, KeystrokeError> type(std::span<const std::uint8_t> password,
                                                   const std::function<bool()>& stillLocked) = 0;
  // Whether this process may post key events; never prompts.
  virtual bool hasAccessibility() const = 0;
};

}  // namespace quorvale
