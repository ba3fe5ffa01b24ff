#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvale
