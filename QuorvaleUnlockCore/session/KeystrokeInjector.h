#pragma once
// Types the saved password into the lock screen as synthetic key events: clear the field,
// the text in chunks, then Return, asking stillLocked before every key press. Blocks its thread.
// The field is cleared two ways, as lockers differ: End, Shift+Home, BackSpace for a field with a
// selection; Ctrl+U for one without (i3lock, and every Qt field), which clears it whole.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

enum class KeystrokeError { noAccessibility, notLocked, invalidText, eventFailed };

inline std::string_view message(KeystrokeError error) {
  switch (error) {
    case KeystrokeError::noAccessibility:
      return "Quorvale Unlock needs Typing access to type your password at the lock screen.";
    case KeystrokeError::notLocked:
      return "This computer isn\u2019t locked any more, so nothing was typed.";
    case KeystrokeError::invalidText:
      return "The saved password isn\u2019t valid text.";
    case KeystrokeError::eventFailed:
      return "Couldn\u2019t make a key press.";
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
  // Whether a screen locker holds the keyboard now; none when this backend cannot tell.
  virtual std::optional<bool> lockerHoldsKeyboard() const { return std::nullopt; }
};

// The typing run shared by every backend: the text as UTF-16, cut into chunks, and the
// ordered plan of key events, pauses and still-locked checks that a backend carries out.
namespace KeystrokeInjector {

inline constexpr std::size_t maxChunkLength = 20;
inline constexpr Duration keyPause = 0.012;   // after each clearing key event and Return
inline constexpr Duration textPause = 0.004;  // twice after each chunk of the text

// The UTF-8 password as UTF-16 code units; invalid or empty text fails with invalidText.
// The result never reallocates while it is built, so no stray copy of the text is left behind.
std::expected<std::vector<char16_t>, KeystrokeError> utf16Units(std::span<const std::uint8_t> bytes);

struct UnitRange {
  std::size_t start = 0;
  std::size_t end = 0;  // one past the last unit
  friend bool operator==(const UnitRange&, const UnitRange&) = default;
};

// Consecutive ranges of at most maxLength units; a surrogate pair is never split.
std::vector<UnitRange> chunks(std::span<const char16_t> units, std::size_t maxLength = maxChunkLength);

// The keys the run presses itself; the text goes through PlanStep::text.
enum class PlanKey { end, shift, home, backSpace, returnKey, control, u };

struct PlanStep {
  enum class Kind { checkLocked, keyDown, keyUp, text, pause };
  Kind kind = Kind::checkLocked;
  PlanKey key = PlanKey::end;  // keyDown, keyUp
  UnitRange range;             // text
  Duration seconds = 0;        // pause

  static PlanStep check() { return {Kind::checkLocked, PlanKey::end, {}, 0}; }
  static PlanStep down(PlanKey k) { return {Kind::keyDown, k, {}, 0}; }
  static PlanStep up(PlanKey k) { return {Kind::keyUp, k, {}, 0}; }
  static PlanStep typeText(UnitRange r) { return {Kind::text, PlanKey::end, r, 0}; }
  static PlanStep wait(Duration s) { return {Kind::pause, PlanKey::end, {}, s}; }
  friend bool operator==(const PlanStep&, const PlanStep&) = default;
};

// Check, clear the field (End, Shift+Home, BackSpace, Ctrl+U), each chunk after a check and before two text
// pauses, a check, Return.
std::vector<PlanStep> eventPlan(std::span<const char16_t> units);

// What one backend does with the plan's steps. The run hands a text step over one character at a
// time, asking stillLocked and lockerHoldsKeyboard before each character and before every key press;
// the sink types a character as one press and release (with Shift when it needs it), without pauses.
class KeystrokeSink {
 public:
  virtual ~KeystrokeSink() = default;
  // Beyond the still-locked answer: whether the lock screen really owns the keyboard now.
  virtual bool lockerHoldsKeyboard() { return true; }
  virtual bool key(PlanKey key, bool down) = 0;
  virtual bool text(std::span<const char16_t> units) = 0;
  virtual void pause(Duration seconds) = 0;
};

// Runs the plan over the units into the sink; wipes the units on every way out.
std::expected<void, KeystrokeError> run(std::span<char16_t> units, const std::function<bool()>& stillLocked,
                                        KeystrokeSink& sink);

// The whole typing run after the access check: convert, open the backend's sink, run, wipe.
// openSink sees the units first so that a backend can refuse text it cannot type before anything is posted.
using SinkOpener =
    std::function<std::expected<std::unique_ptr<KeystrokeSink>, KeystrokeError>(std::span<const char16_t> units)>;
std::expected<void, KeystrokeError> typeWith(std::span<const std::uint8_t> password,
                                             const std::function<bool()>& stillLocked, const SinkOpener& openSink);

// Walks the range one code point at a time without copying it; stops at the first false.
bool forEachCodePoint(std::span<const char16_t> units, const std::function<bool(char32_t)>& action);

}  // namespace KeystrokeInjector

// Refuses every run: no way to post key events on this system.
class UnavailableKeystrokeInjector final : public KeystrokeInjecting {
 public:
  std::expected<void, KeystrokeError> type(std::span<const std::uint8_t>, const std::function<bool()>&) override {
    return std::unexpected(KeystrokeError::noAccessibility);
  }
  bool hasAccessibility() const override { return false; }
};

// The backend for this session: XTest on X11, uinput elsewhere, or the unavailable one.
// x11Display empty means $DISPLAY.
std::unique_ptr<KeystrokeInjecting> makeSessionKeystrokeInjector(const std::string& x11Display = {});

}  // namespace quorvale
