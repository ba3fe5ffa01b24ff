#include "QuorvaleUnlockCore/session/linux/UInputKeystrokeInjector.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <openssl/crypto.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

namespace quorvale {

namespace UInputKeys {

std::uint16_t code(KeystrokeInjector::PlanKey key) {
  using KeystrokeInjector::PlanKey;
  switch (key) {
    case PlanKey::end:
      return KEY_END;
    case PlanKey::shift:
      return KEY_LEFTSHIFT;
    case PlanKey::home:
      return KEY_HOME;
    case PlanKey::backSpace:
      return KEY_BACKSPACE;
    case PlanKey::returnKey:
      return KEY_ENTER;
    case PlanKey::control:
      return KEY_LEFTCTRL;
    case PlanKey::u:
      return KEY_U;
  }
  return 0;
}

namespace {
struct Entry {
  char plain;
  char shifted;
  std::uint16_t code;
};
// The US layout's printable keys.
constexpr std::array<Entry, 47> usLayout{{
    {'1', '!', KEY_1},          {'2', '@', KEY_2},         {'3', '#', KEY_3},           {'4', '$', KEY_4},
    {'5', '%', KEY_5},          {'6', '^', KEY_6},         {'7', '&', KEY_7},           {'8', '*', KEY_8},
    {'9', '(', KEY_9},          {'0', ')', KEY_0},         {'-', '_', KEY_MINUS},       {'=', '+', KEY_EQUAL},
    {'q', 'Q', KEY_Q},          {'w', 'W', KEY_W},         {'e', 'E', KEY_E},           {'r', 'R', KEY_R},
    {'t', 'T', KEY_T},          {'y', 'Y', KEY_Y},         {'u', 'U', KEY_U},           {'i', 'I', KEY_I},
    {'o', 'O', KEY_O},          {'p', 'P', KEY_P},         {'[', '{', KEY_LEFTBRACE},   {']', '}', KEY_RIGHTBRACE},
    {'a', 'A', KEY_A},          {'s', 'S', KEY_S},         {'d', 'D', KEY_D},           {'f', 'F', KEY_F},
    {'g', 'G', KEY_G},          {'h', 'H', KEY_H},         {'j', 'J', KEY_J},           {'k', 'K', KEY_K},
    {'l', 'L', KEY_L},          {';', ':', KEY_SEMICOLON}, {'\'', '"', KEY_APOSTROPHE}, {'`', '~', KEY_GRAVE},
    {'\\', '|', KEY_BACKSLASH}, {'z', 'Z', KEY_Z},         {'x', 'X', KEY_X},           {'c', 'C', KEY_C},
    {'v', 'V', KEY_V},          {'b', 'B', KEY_B},         {'n', 'N', KEY_N},           {'m', 'M', KEY_M},
    {',', '<', KEY_COMMA},      {'.', '>', KEY_DOT},       {'/', '?', KEY_SLASH},
}};
}  // namespace

std::optional<Stroke> strokeFor(char32_t cp) {
  if (cp == ' ') return Stroke{KEY_SPACE, false};
  for (const auto& e : usLayout) {
    if (cp == static_cast<unsigned char>(e.plain)) return Stroke{e.code, false};
    if (cp == static_cast<unsigned char>(e.shifted)) return Stroke{e.code, true};
  }
  return std::nullopt;
}

std::vector<std::uint16_t> allCodes() {
  // KEY_U, for Ctrl+U, comes with the letters.
  std::vector<std::uint16_t> codes{KEY_END, KEY_LEFTSHIFT, KEY_HOME, KEY_BACKSPACE, KEY_ENTER, KEY_SPACE, KEY_LEFTCTRL};
  for (const auto& e : usLayout) codes.push_back(e.code);
  return codes;
}

}  // namespace UInputKeys

UInputSink::UInputSink(int fd, Sleeper sleeper) : fd_(fd), sleeper_(std::move(sleeper)) {}

bool UInputSink::press(std::uint16_t code, bool down) {
  std::array<input_event, 2> events{};
  events[0].type = EV_KEY;
  events[0].code = code;
  events[0].value = down ? 1 : 0;
  events[1].type = EV_SYN;
  events[1].code = SYN_REPORT;
  events[1].value = 0;
  const auto size = static_cast<ssize_t>(sizeof(events));
  const bool written = ::write(fd_, events.data(), sizeof(events)) == size;
  // The key code tells which character of the password this was.
  OPENSSL_cleanse(events.data(), sizeof(events));
  return written;
}

bool UInputSink::key(KeystrokeInjector::PlanKey key, bool down) { return press(UInputKeys::code(key), down); }

bool UInputSink::text(std::span<const char16_t> units) {
  return KeystrokeInjector::forEachCodePoint(units, [this](char32_t cp) {
    const auto stroke = UInputKeys::strokeFor(cp);
    if (!stroke) return false;
    if (stroke->shift && !press(KEY_LEFTSHIFT, true)) return false;
    const bool typed = press(stroke->code, true) && press(stroke->code, false);
    if (stroke->shift && !press(KEY_LEFTSHIFT, false)) return false;
    return typed;
  });
}

namespace {

// The virtual keyboard for one run; destroyed with the run.
class UInputDevice final : public KeystrokeInjector::KeystrokeSink {
 public:
  explicit UInputDevice(int fd)
      : fd_(fd), sink_(fd, [](Duration s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }) {}
  ~UInputDevice() override {
    ::ioctl(fd_, UI_DEV_DESTROY);
    ::close(fd_);
  }
  bool key(KeystrokeInjector::PlanKey key, bool down) override { return sink_.key(key, down); }
  bool text(std::span<const char16_t> units) override { return sink_.text(units); }
  void pause(Duration seconds) override { sink_.pause(seconds); }

 private:
  int fd_;
  UInputSink sink_;
};

}  // namespace

UInputKeystrokeInjector::UInputKeystrokeInjector(std::filesystem::path device, Duration settle)
    : device_(std::move(device)), settle_(settle) {}

bool UInputKeystrokeInjector::hasAccessibility() const { return ::access(device_.c_str(), W_OK) == 0; }

std::expected<void, KeystrokeError> UInputKeystrokeInjector::type(std::span<const std::uint8_t> password,
                                                                  const std::function<bool()>& stillLocked) {
  if (!hasAccessibility()) return std::unexpected(KeystrokeError::noAccessibility);
  return KeystrokeInjector::typeWith(
      password, stillLocked,
      [this](std::span<const char16_t> units)
          -> std::expected<std::unique_ptr<KeystrokeInjector::KeystrokeSink>, KeystrokeError> {
        // Refuse before the device exists: half a password must never be typed.
        const bool typeable = KeystrokeInjector::forEachCodePoint(
            units, [](char32_t cp) { return UInputKeys::strokeFor(cp).has_value(); });
        if (!typeable) return std::unexpected(KeystrokeError::eventFailed);
        const int fd = ::open(device_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return std::unexpected(KeystrokeError::eventFailed);
        bool ok = ::ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ::ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
        for (const auto code : UInputKeys::allCodes()) ok = ok && ::ioctl(fd, UI_SET_KEYBIT, code) == 0;
        uinput_setup setup{};
        setup.id.bustype = BUS_VIRTUAL;
        setup.id.vendor = 0x1;
        setup.id.product = 0x1;
        std::strncpy(setup.name, "Quorvale Unlock keyboard", UINPUT_MAX_NAME_SIZE - 1);
        ok = ok && ::ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ::ioctl(fd, UI_DEV_CREATE) == 0;
        if (!ok) {
          ::close(fd);
          return std::unexpected(KeystrokeError::eventFailed);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(settle_));
        return std::make_unique<UInputDevice>(fd);
      });
}

}  // namespace quorvale
