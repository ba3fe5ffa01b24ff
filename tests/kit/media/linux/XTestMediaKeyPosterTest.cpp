#include <X11/XF86keysym.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "QuorvaleKit/media/linux/XTestMediaKeyPoster.h"
#include "tests/support/FakeScreenLocker.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// A window that takes key presses on a private X server sees the play key the poster sends.
TEST(XTestMediaKeyPoster, ThePlayKeyArrivesAtTheWindowWithTheFocus) {
  test::XvfbServer xvfb;
  QUORVALE_REQUIRE(xvfb.ok(), "Xvfb");
  test::FakeScreenLocker window(xvfb.display(), /*grab=*/false);
  ASSERT_TRUE(window.ready());
  XTestMediaKeyPoster poster(xvfb.display());
  ASSERT_TRUE(poster.isAvailable());
  const auto posted = poster.post(MediaKey::playPause);
  ASSERT_TRUE(posted) << message(posted.error());
  EXPECT_TRUE(window.waitForSuffix(fmt::format("<{}>", XF86XK_AudioPlay), 30)) << window.transcript();

  // The factory takes XTest where the display offers it, and refuses without a display.
  EXPECT_TRUE(makeSessionMediaKeyPoster(xvfb.display())->post(MediaKey::playPause));
  XTestMediaKeyPoster nowhere(":9999");
  EXPECT_FALSE(nowhere.isAvailable());
  EXPECT_EQ(nowhere.post(MediaKey::playPause), std::unexpected(MediaKeyError::unavailable));
  EXPECT_EQ(makeSessionMediaKeyPoster(":9999")->post(MediaKey::playPause), std::unexpected(MediaKeyError::unavailable));
}

}  // namespace
}  // namespace quorvale
