#pragma once
// Types through a virtual keyboard made with uinput, for Wayland and consoles. The keys are
// those of the US layout; a password with a character that layout lacks is refused before
// anything is posted.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "QuorvaleUnlockCore/session/KeystrokeInjector.h"

namespace quorvale {

// One kernel input event as the plan turns into it.
struct UInputEvent {
  std::uint16_t type = 0;
  std::uint16_t code = 0;
  std::int32_t value = 0;
  friend bool operator==(const UInputEvent&, const UInputEvent&) = default;
};

namespace UInputKeys {
// The key code of a plan key.
std::uint16_t code(KeystrokeInjector::PlanKey key);
// The key and whether Shift is needed for a character of the US layout; none when it has no key.
struct Stroke {
  std::uint16_t code = 0;
  bool shift = false;
};
std::optional<Stroke> strokeFor(char32_t cp);
// Every key code the virtual keyboard announces.
std::vector<std::uint16_t> allCodes();
}  // namespace UInputKeys

// Writes the plan's steps as input events (each followed by a report) to an open descriptor.
class UInputSink final : public KeystrokeInjector::KeystrokeSink {
 public:
  using Sleeper = std::function<void(Duration)>;
  UInputSink(int fd, Sleeper sleeper);
  bool key(KeystrokeInjector::PlanKey key, bool down) override;
  bool text(std::span<const char16_t> units) override;
  void pause(Duration seconds) override { sleeper_(seconds); }

 private:
  bool press(std::uint16_t code, bool down);
  int fd_;
  Sleeper sleeper_;
};

class UInputKeystrokeInjector final : public KeystrokeInjecting {
 public:
  // settle: time for the compositor to take up the new virtual keyboard before the first key.
  explicit UInputKeystrokeInjector(std::filesystem::path device = "/dev/uinput", Duration settle = 0.3);

  std::expected<void, KeystrokeError> type(std::span<const std::uint8_t> password,
                                           const std::function<bool()>& stillLocked) override;
  // The uinput device is writable.
  bool hasAccessibility() const override;

 private:
  std::filesystem::path device_;
  Duration settle_;
};

}  // namespace quorvale
