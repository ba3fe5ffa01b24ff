#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/session/linux/UInputKeystrokeInjector.h"
#include "QuorvaleUnlockCore/session/linux/X11KeystrokeInjector.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The key events in a file the sink wrote, with the report after each one checked and dropped.
std::vector<UInputEvent> readKeyEvents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<UInputEvent> keys;
  input_event e{};
  bool expectReport = false;
  while (in.read(reinterpret_cast<char*>(&e), sizeof(e))) {
    if (expectReport) {
      EXPECT_EQ(e.type, EV_SYN);
      EXPECT_EQ(e.code, SYN_REPORT);
      expectReport = false;
      continue;
    }
    keys.push_back({e.type, e.code, e.value});
    expectReport = true;
  }
  EXPECT_FALSE(expectReport) << "a key event without its report";
  return keys;
}

UInputEvent down(std::uint16_t code) { return {EV_KEY, code, 1}; }
UInputEvent up(std::uint16_t code) { return {EV_KEY, code, 0}; }

TEST(UInputKeystrokeInjector, PlanBecomesKernelKeyEvents) {
  test::TempDir dir;
  const auto file = dir / "events";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  Duration slept = 0;
  UInputSink sink(fd, [&](Duration s) { slept += s; });
  std::u16string password = u"aB 1";
  auto result = KeystrokeInjector::run(
      std::span<char16_t>(password.data(), password.size()), [] { return true; }, sink);
  ::close(fd);
  ASSERT_TRUE(result.has_value());
  const std::vector<UInputEvent> expected{
      down(KEY_END),       up(KEY_END),         down(KEY_LEFTSHIFT), down(KEY_HOME),     up(KEY_HOME),
      up(KEY_LEFTSHIFT),   down(KEY_BACKSPACE), up(KEY_BACKSPACE),   down(KEY_LEFTCTRL), down(KEY_U),
      up(KEY_U),           up(KEY_LEFTCTRL),    down(KEY_A),         up(KEY_A),          // a
      down(KEY_LEFTSHIFT), down(KEY_B),         up(KEY_B),           up(KEY_LEFTSHIFT),  // B
      down(KEY_SPACE),     up(KEY_SPACE),       down(KEY_1),         up(KEY_1),          down(KEY_ENTER),
      up(KEY_ENTER),
  };
  EXPECT_EQ(readKeyEvents(file), expected);
  // Fourteen pauses around the clearing keys and Return, two after the one chunk.
  EXPECT_NEAR(slept, 14 * 0.012 + 2 * 0.004, 1e-9);
}

// A long password waits no longer between its keys than a short one: the text pauses once a chunk, not
// once a key, so the pauses of a 38-character password are those of the clearing keys, Return and two
// chunks.
TEST(UInputKeystrokeInjector, TheTextPausesOnceAChunkNotOnceAKey) {
  test::TempDir dir;
  const int fd = ::open((dir / "events").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::vector<Duration> pauses;
  UInputSink sink(fd, [&](Duration s) { pauses.push_back(s); });
  std::u16string password = u"Kelp marrows drift over the harbour 7!";
  ASSERT_EQ(password.size(), 38U);
  auto result = KeystrokeInjector::run(
      std::span<char16_t>(password.data(), password.size()), [] { return true; }, sink);
  ::close(fd);
  ASSERT_TRUE(result.has_value());
  Duration slept = 0;
  for (const Duration p : pauses) slept += p;
  EXPECT_EQ(pauses.size(), 14U + 2 * 2) << "fourteen around the clearing keys and Return, two per chunk";
  EXPECT_NEAR(slept, 14 * 0.012 + 2 * 2 * 0.004, 1e-9);
}

TEST(UInputKeystrokeInjector, UsLayoutStrokes) {
  struct Case {
    char32_t cp;
    std::optional<std::uint16_t> code;
    bool shift;
  };
  const std::vector<Case> cases{{U'q', KEY_Q, false},        {U'Q', KEY_Q, true},
                                {U'?', KEY_SLASH, true},     {U'"', KEY_APOSTROPHE, true},
                                {U' ', KEY_SPACE, false},    {U'\u00e4', std::nullopt, false},
                                {U'\n', std::nullopt, false}};
  for (const auto& c : cases) {
    const auto stroke = UInputKeys::strokeFor(c.cp);
    ASSERT_EQ(stroke.has_value(), c.code.has_value()) << static_cast<std::uint32_t>(c.cp);
    if (!stroke) continue;
    EXPECT_EQ(stroke->code, *c.code);
    EXPECT_EQ(stroke->shift, c.shift);
  }
}

TEST(UInputKeystrokeInjector, RefusesWithoutDeviceOrForUntypeableText) {
  test::TempDir dir;
  UInputKeystrokeInjector missing(dir / "no-such-device", 0);
  EXPECT_FALSE(missing.hasAccessibility());
  auto pw = bytes("abc");
  EXPECT_EQ(missing.type(pw, [] { return true; }).error(), KeystrokeError::noAccessibility);

  // A plain file stands where the device should be: it opens but is no uinput device.
  const auto plain = dir / "plain";
  std::ofstream(plain).close();
  UInputKeystrokeInjector notADevice(plain, 0);
  ASSERT_TRUE(notADevice.hasAccessibility());
  EXPECT_EQ(notADevice.type(pw, [] { return true; }).error(), KeystrokeError::eventFailed);
  auto accented = bytes("p\xC3\xA4ss");
  EXPECT_EQ(notADevice.type(accented, [] { return true; }).error(), KeystrokeError::eventFailed);
  EXPECT_EQ(std::filesystem::file_size(plain), 0u);

  auto invalid = bytes("\xC3");
  EXPECT_EQ(notADevice.type(invalid, [] { return true; }).error(), KeystrokeError::invalidText);
}

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value)
        ::setenv(name, value, 1);
      else
        ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old)
        ::setenv(name.c_str(), old->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SessionKeystrokeInjector, X11ForX11SessionsNeverForWayland) {
  {
    ScopedEnv env{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", nullptr}, {"DISPLAY", ":5"}};
    EXPECT_NE(dynamic_cast<X11KeystrokeInjector*>(makeSessionKeystrokeInjector().get()), nullptr);
  }
  {
    // Xwayland's display must not be typed into: its keys never reach the lock screen.
    ScopedEnv env{{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":5"}};
    auto injector = makeSessionKeystrokeInjector();
    EXPECT_EQ(dynamic_cast<X11KeystrokeInjector*>(injector.get()), nullptr);
    const bool uinput = std::filesystem::exists("/dev/uinput");
    EXPECT_EQ(dynamic_cast<UInputKeystrokeInjector*>(injector.get()) != nullptr, uinput);
    EXPECT_EQ(dynamic_cast<UnavailableKeystrokeInjector*>(injector.get()) != nullptr, !uinput);
  }
}

}  // namespace
}  // namespace quorvale
