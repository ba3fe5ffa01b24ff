#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "QuorvaleKit/system/AccessibilityAccess.h"
#include "QuorvaleKit/system/linux/DeviceAccessEvents.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using namespace AccessibilityAccess;

TEST(TypingAccess, SessionRouteFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    TypingRoute route;
    std::string display;
  };
  const std::vector<Case> cases{
      {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, TypingRoute::xtest, ":0"},
      {{{"DISPLAY", ":1"}}, TypingRoute::xtest, ":1"},
      {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, TypingRoute::uinput, ""},  // Xwayland
      {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}}, TypingRoute::uinput, ""},
      {{{"DISPLAY", ""}}, TypingRoute::uinput, ""},
      {{}, TypingRoute::uinput, ""},  // a text console
  };
  for (const auto& c : cases) {
    auto getenv = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    const auto session = sessionFor(getenv);
    EXPECT_EQ(session.route, c.route) << c.env.size();
    EXPECT_EQ(session.display, c.display);
    EXPECT_EQ(session.uinputDevice, "/dev/uinput");
  }
}

TEST(TypingAccess, X11AnswersThroughXTestOnTheDisplay) {
  test::XvfbServer x;
  QUORVALE_REQUIRE(x.ok(), "Xvfb");
  EXPECT_TRUE(xtestAnswers(x.display()));
  const TypingSession session{TypingRoute::xtest, x.display(), "/nonexistent/uinput"};
  EXPECT_TRUE(isTrusted(session));
  EXPECT_EQ(explain(session, true).title, "Typing access is allowed");
  // No X server there: not allowed, and the uinput device plays no part on X11.
  EXPECT_FALSE(xtestAnswers(":4242"));
  EXPECT_FALSE(isTrusted(TypingSession{TypingRoute::xtest, ":4242", "/dev/null"}));
  const auto missing = explain(TypingSession{TypingRoute::xtest, ":4242", {}}, false);
  EXPECT_FALSE(missing.allowed);
  EXPECT_NE(missing.detail.find("XTest"), std::string::npos);
}

TEST(TypingAccess, WaylandNeedsTheDeviceToOpenForWriting) {
  test::TempDir dir;
  int xtestAsked = 0;
  auto xtest = [&](const std::string&) {
    ++xtestAsked;
    return true;
  };
  const TypingSession absent{TypingRoute::uinput, {}, dir / "uinput"};
  EXPECT_FALSE(isTrusted(absent, xtest));
  const auto said = explain(absent, false);
  EXPECT_FALSE(said.allowed);
  EXPECT_EQ(said.title, "Typing access is not allowed");
  EXPECT_NE(said.detail.find((dir / "uinput").string()), std::string::npos);

  // A folder never opens for writing, whoever asks (tests may run as root).
  std::filesystem::create_directory(dir / "folder");
  EXPECT_FALSE(isTrusted(TypingSession{TypingRoute::uinput, {}, dir / "folder"}, xtest));
  std::ofstream(dir / "writable").put('x');
  EXPECT_TRUE(isTrusted(TypingSession{TypingRoute::uinput, {}, dir / "writable"}, xtest));
  EXPECT_EQ(xtestAsked, 0);
}

TEST(DeviceAccessEvents, PermissionChangesAndTheDeviceComingOrGoingFire) {
  test::qtApplication();
  test::TempDir dir;
  const auto device = dir / "uinput";
  DeviceAccessEvents events(device);
  int fired = 0;
  auto subscription = events.subscribe([&] { ++fired; });
  auto waitFor = [&](int count) { return test::spinUntil([&] { return fired >= count; }, 3.0); };

  std::ofstream(dir / "unrelated").put('x');
  test::spinFor(0.2);
  EXPECT_EQ(fired, 0) << "another file in the folder is no sign";

  std::ofstream(device).put('x');
  ASSERT_TRUE(waitFor(1)) << "the device appeared";
  const int afterCreate = fired;
  ASSERT_EQ(::chmod(device.c_str(), 0600), 0);
  ASSERT_TRUE(waitFor(afterCreate + 1)) << "its permissions changed";
  const int afterChmod = fired;
  std::filesystem::remove(device);
  ASSERT_TRUE(waitFor(afterChmod + 1)) << "it went away";

  subscription.cancel();
  const int before = fired;
  std::ofstream(device).put('x');
  test::spinFor(0.2);
  EXPECT_EQ(fired, before);
}

}  // namespace
}  // namespace quorvale
