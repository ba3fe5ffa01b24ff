#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaleUnlockCore/session/linux/X11KeystrokeInjector.h"
#include "tests/support/FakeScreenLocker.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

const std::string kClearing = "<End><S-Home><BackSpace><C-u>";

class X11KeystrokeInjectorTest : public ::testing::Test {
 protected:
  void SetUp() override { QUORVALE_REQUIRE(xvfb.ok(), "Xvfb"); }
  test::XvfbServer xvfb;
};

TEST_F(X11KeystrokeInjectorTest, PasswordArrivesExactlyAtTheLockerThenReturn) {
  test::FakeScreenLocker locker(xvfb.display());
  ASSERT_TRUE(locker.ready());
  // A generous settle: on a busy test machine the locker's thread may wait its turn.
  X11KeystrokeInjector injector(xvfb.display(), 0.25);
  ASSERT_TRUE(injector.hasAccessibility());
  // ASCII with shifted characters, accents, CJK and an emoji (a surrogate pair).
  const std::string password = "Ab1 !x\xC3\xA9\xC3\xBC\xC3\x85-\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xF0\x9F\x98\x80z";
  auto pw = bytes(password);
  auto result = injector.type(pw, [] { return true; });
  ASSERT_TRUE(result.has_value()) << message(result.error());
  ASSERT_TRUE(locker.waitForSuffix("<Return>", 3.0)) << locker.transcript();
  EXPECT_EQ(locker.transcript(), kClearing + password + "<Return>");
}

TEST_F(X11KeystrokeInjectorTest, NothingIsTypedWhenNoLockerHoldsTheKeyboard) {
  test::FakeScreenLocker window(xvfb.display(), /*grab=*/false);
  ASSERT_TRUE(window.ready());
  X11KeystrokeInjector injector(xvfb.display());
  auto pw = bytes("secret");
  auto result = injector.type(pw, [] { return true; });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), KeystrokeError::notLocked);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(window.transcript(), "");
  // The probe let go of its own grab: a locker can still take the keyboard.
  test::FakeScreenLocker locker(xvfb.display());
  EXPECT_TRUE(locker.ready());
}

TEST_F(X11KeystrokeInjectorTest, LockEndingMidChunkStopsBeforeTheNextKey) {
  test::FakeScreenLocker locker(xvfb.display());
  ASSERT_TRUE(locker.ready());
  X11KeystrokeInjector injector(xvfb.display());
  auto pw = bytes(std::string(20, 'a') + "bbbbb");
  std::atomic<int> asked = 0;
  // Locked for the start, the six clearing keys, the first chunk's check and seven characters.
  auto result = injector.type(pw, [&] { return asked++ < 15; });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), KeystrokeError::notLocked);
  ASSERT_TRUE(locker.waitForSuffix("aaaaaaa", 3.0)) << locker.transcript();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(locker.transcript(), kClearing + "aaaaaaa");
}

// The session still says locked, but the locker lets go of the keyboard after some keys (as one
// does when the password it already has unlocks it): the rest must not reach the window that
// takes the focus, wherever in the run the grab ends.
TEST_F(X11KeystrokeInjectorTest, LockerLettingGoAfterAnyKeyStopsTheNextOne) {
  const std::string password = std::string(20, 'a') + "bbbbbbbbbb";
  // What each key press spells at the locker, Shift spelling nothing.
  std::vector<std::string> presses{"<End>", "", "<S-Home>", "<BackSpace>", "", "<C-u>"};
  for (const char c : password) presses.emplace_back(1, c);
  for (const int releaseAfter : {1, 3, 4, 5, 6, 7, 13, 26, 27, 33}) {
    SCOPED_TRACE(releaseAfter);
    test::FakeScreenLocker window(xvfb.display(), /*grab=*/false);
    ASSERT_TRUE(window.ready());
    test::FakeScreenLocker locker(xvfb.display());
    ASSERT_TRUE(locker.ready());
    locker.releaseGrabAfterKeyPresses(releaseAfter);
    X11KeystrokeInjector injector(xvfb.display());
    auto pw = bytes(password);
    auto result = injector.type(pw, [&] {
      locker.catchUp();
      return true;
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), KeystrokeError::notLocked);
    std::string expected;
    for (int i = 0; i < releaseAfter; ++i) expected += presses[static_cast<std::size_t>(i)];
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(window.transcript(), "");
    EXPECT_EQ(locker.transcript(), expected);
  }
}

TEST_F(X11KeystrokeInjectorTest, RefusesBadTextAndUnreachableDisplays) {
  X11KeystrokeInjector injector(xvfb.display());
  auto bad = bytes("\xC3(");
  EXPECT_EQ(injector.type(bad, [] { return true; }).error(), KeystrokeError::invalidText);
  X11KeystrokeInjector nowhere(":9999");
  EXPECT_FALSE(nowhere.hasAccessibility());
  auto pw = bytes("secret");
  EXPECT_EQ(nowhere.type(pw, [] { return true; }).error(), KeystrokeError::noAccessibility);
}

}  // namespace
}  // namespace quorvale
