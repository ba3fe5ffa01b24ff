#include <gtest/gtest.h>

#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/system/LaunchReason.h"

namespace quorvale {
namespace {

TEST(LaunchReason, RawTextsRoundTripAndOthersAreRefused) {
  for (auto [reason, raw, automatic] :
       {std::tuple{LaunchReason::opened, "opened", false}, std::tuple{LaunchReason::login, "login", true},
        std::tuple{LaunchReason::relaunch, "relaunch", true}}) {
    EXPECT_EQ(rawValue(reason), raw);
    EXPECT_EQ(launchReasonFromRaw(raw), reason);
    EXPECT_EQ(isAutomatic(reason), automatic);
  }
  for (auto [window, raw] : {std::pair{LaunchWindow::nothing, "nothing"}, std::pair{LaunchWindow::welcome, "welcome"},
                             std::pair{LaunchWindow::settings, "settings"}}) {
    EXPECT_EQ(rawValue(window), raw);
    EXPECT_EQ(launchWindowFromRaw(raw), window);
  }
  EXPECT_EQ(launchReasonFromRaw("Opened"), std::nullopt);
  EXPECT_EQ(launchWindowFromRaw(""), std::nullopt);
}

using enum LaunchReason;
constexpr TimePoint kNow = 800'000'000.0;

TEST(LaunchReason, ResolveWindows) {
  struct Case {
    const char* what;
    bool loginEvent;
    std::optional<Duration> markerAge;  // now - marker
    bool loginItem;
    std::optional<Duration> sinceSession;  // now - session start
    LaunchReason expected;
  };
  const std::vector<Case> cases{
      {"marker 3 s old", false, 3.0, false, std::nullopt, relaunch},
      {"marker 119.9 s old", false, 119.9, false, std::nullopt, relaunch},
      {"marker 120 s old", false, 120.0, false, std::nullopt, opened},
      {"marker 120 s old, login 10 s ago", false, 120.0, true, 10.0, login},
      {"marker now", false, 0.0, false, std::nullopt, relaunch},
      {"marker 4.9 s ahead", false, -4.9, false, std::nullopt, relaunch},
      {"marker 5 s ahead", false, -5.0, false, std::nullopt, relaunch},
      {"marker 5.1 s ahead", false, -5.1, false, std::nullopt, opened},
      {"marker wins over the login argument", true, 10.0, true, 1.0, relaunch},
      {"login argument with an old marker", true, 500.0, false, std::nullopt, login},
      {"login argument alone", true, std::nullopt, false, std::nullopt, login},
      {"login item 89 s after the session began", false, std::nullopt, true, 89.0, login},
      {"login item 90 s after", false, std::nullopt, true, 90.0, opened},
      {"login item at the session's first moment", false, std::nullopt, true, 0.0, login},
      {"session start in the future", false, std::nullopt, true, -1.0, opened},
      {"session start unknown", false, std::nullopt, true, std::nullopt, opened},
      {"not a login item, 10 s after", false, std::nullopt, false, 10.0, opened},
  };
  for (const auto& c : cases) {
    const auto marker = c.markerAge ? std::optional<TimePoint>(kNow - *c.markerAge) : std::nullopt;
    const auto start = c.sinceSession ? std::optional<TimePoint>(kNow - *c.sinceSession) : std::nullopt;
    EXPECT_EQ(LaunchReasons::resolve(c.loginEvent, marker, c.loginItem, start, kNow), c.expected) << c.what;
  }
}

TEST(LaunchReason, CurrentConsumesTheMarkerWhateverItHolds) {
  const std::vector<std::string> plain{"/usr/bin/quorvale-unlock"};
  const std::vector<std::string> autostart{"/usr/bin/quorvale-unlock", "--login-item"};
  auto noSession = [] { return std::optional<TimePoint>(); };
  InMemoryDefaultsStore defaults;

  LaunchReasons::markRelaunch(defaults, kNow - 2.0);
  EXPECT_EQ(defaults.date(LaunchReasons::relaunchMarkerKey), kNow - 2.0);
  EXPECT_EQ(LaunchReasons::current(false, defaults, kNow, plain, noSession), relaunch);
  EXPECT_FALSE(defaults.contains(LaunchReasons::relaunchMarkerKey));
  // The same marker never counts twice.
  EXPECT_EQ(LaunchReasons::current(false, defaults, kNow + 1, plain, noSession), opened);

  // Only a date is a marker; anything else is dropped all the same.
  for (const auto& notADate : {DefaultsValue::string("2026-01-01"), DefaultsValue::real(kNow),
                               DefaultsValue::integer(static_cast<std::int64_t>(kNow))}) {
    ASSERT_TRUE(defaults.set(LaunchReasons::relaunchMarkerKey, notADate));
    EXPECT_EQ(LaunchReasons::current(false, defaults, kNow, plain, noSession), opened);
    EXPECT_FALSE(defaults.contains(LaunchReasons::relaunchMarkerKey));
  }

  // A later note replaces an earlier one.
  LaunchReasons::markRelaunch(defaults, kNow - 1000);
  LaunchReasons::markRelaunch(defaults, kNow - 1);
  EXPECT_EQ(LaunchReasons::current(false, defaults, kNow, plain, noSession), relaunch);

  EXPECT_EQ(LaunchReasons::current(false, defaults, kNow, autostart, noSession), login);
  int asked = 0;
  auto recentSession = [&] {
    ++asked;
    return std::optional<TimePoint>(kNow - 30);
  };
  EXPECT_EQ(LaunchReasons::current(true, defaults, kNow, plain, recentSession), login);
  EXPECT_EQ(LaunchReasons::current(false, defaults, kNow, plain, recentSession), opened);
  EXPECT_EQ(asked, 1) << "the session is asked only for a registered login item";
}

TEST(LaunchReason, LoginArgumentAndFlags) {
  EXPECT_TRUE(LaunchReasons::isLoginItemLaunch({"app", "--verbose", "--login-item"}));
  EXPECT_FALSE(LaunchReasons::isLoginItemLaunch({"--login-item"}));  // the program's own name
  EXPECT_FALSE(LaunchReasons::isLoginItemLaunch({"app", "--login-item=1"}));
  EXPECT_FALSE(LaunchReasons::isLoginItemLaunch({}));

  const std::vector<std::pair<std::vector<std::string>, bool>> flags{
      {{"app", "-demo", "YES"}, true},
      {{"app", "-demo", "true"}, true},
      {{"app", "-demo", "1"}, true},
      {{"app", "-demo", "no"}, false},
      {{"app", "-demo", "2"}, false},
      {{"app", "-demo"}, false},
      {{"app", "--demo", "yes"}, false},
      {{"app", "-demox", "yes"}, false},
      {{"app"}, false},
      {{"app", "-demo", "yes", "-demo", "no"}, false},  // the later pair wins
      {{"-demo", "yes"}, false},                        // the program's name is no key
  };
  for (const auto& [args, expected] : flags) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(launchArgumentFlag("demo", args), expected) << joined;
  }
}

TEST(LaunchWindow, ChooseTable) {
  struct Case {
    bool setUp, userOpened, windowShowing;
    LaunchWindow expected;
  };
  for (const auto& c : std::vector<Case>{{false, true, false, LaunchWindow::welcome},
                                         {true, true, false, LaunchWindow::settings},
                                         {false, true, true, LaunchWindow::nothing},
                                         {true, true, true, LaunchWindow::nothing},
                                         {false, false, false, LaunchWindow::nothing},
                                         {true, false, false, LaunchWindow::nothing}}) {
    EXPECT_EQ(LaunchWindows::choose(c.setUp, c.userOpened, c.windowShowing), c.expected)
        << c.setUp << c.userOpened << c.windowShowing;
  }
}

}  // namespace
}  // namespace quorvale
