#include <gtest/gtest.h>

#include "QuorvaleKit/system/AppVersion.h"
#include "QuorvaleKit/system/FamilyApp.h"

namespace quorvale {
namespace {

TEST(AppVersion, ParsesTheTextsThatAreVersionsOnly) {
  struct Case {
    const char* text;
    std::optional<std::vector<std::int64_t>> numbers;  // none: does not parse
    std::optional<std::string> prerelease;
    const char* description;
  };
  const std::vector<Case> cases{
      {" v1.2.3\n", std::vector<std::int64_t>{1, 2, 3}, std::nullopt, "1.2.3"},
      {"V1.2.3", std::vector<std::int64_t>{1, 2, 3}, std::nullopt, "1.2.3"},
      {"v01.2", std::vector<std::int64_t>{1, 2}, std::nullopt, "1.2"},
      {"1.2-rc-1", std::vector<std::int64_t>{1, 2}, "rc-1", "1.2-rc-1"},
      {"1.2-", std::vector<std::int64_t>{1, 2}, std::nullopt, "1.2"},
      {"7", std::vector<std::int64_t>{7}, std::nullopt, "7"},
      {"+3.1", std::vector<std::int64_t>{3, 1}, std::nullopt, "3.1"},
      {"9223372036854775807", std::vector<std::int64_t>{INT64_MAX}, std::nullopt, "9223372036854775807"},
      {"9223372036854775808", std::nullopt, std::nullopt, ""},  // out of range
      {"-1.2", std::nullopt, std::nullopt, ""},
      {"", std::nullopt, std::nullopt, ""},
      {"   ", std::nullopt, std::nullopt, ""},
      {"1..2", std::nullopt, std::nullopt, ""},
      {"1.2.", std::nullopt, std::nullopt, ""},
      {".1", std::nullopt, std::nullopt, ""},
      {"1.x", std::nullopt, std::nullopt, ""},
      {"vv1.2", std::nullopt, std::nullopt, ""},
      {"1.2 beta", std::nullopt, std::nullopt, ""},
      {"v", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto v = AppVersion::parse(c.text);
    ASSERT_EQ(v.has_value(), c.numbers.has_value()) << '"' << c.text << '"';
    if (!v) continue;
    EXPECT_EQ(v->numbers, *c.numbers) << c.text;
    EXPECT_EQ(v->prerelease, c.prerelease) << c.text;
    EXPECT_EQ(v->description(), c.description) << c.text;
  }
}

TEST(AppVersion, OrdersNumbersThenPrereleases) {
  enum Order { less, equal, greater, unordered };
  struct Case {
    const char* a;
    const char* b;
    Order order;
  };
  const std::vector<Case> cases{
      {"1.0", "1.0.0", equal},
      {"1.9", "1.10", less},
      {"1.0-alpha", "1.0", less},
      {"1.0", "1.0.1-alpha", less},
      {"1.0-alpha", "1.0.1-alpha", less},
      {"1.0-rc2", "1.0-rc10", less},
      {"1.0-alpha", "1.0-beta", less},
      {"1.0-beta2", "1.0-beta10", less},
      {"2.0", "1.99.99", greater},
      {"1.0-Beta", "1.0-beta", less},  // case-sensitive: capitals first
      {"1.0-rc", "1.0-rc", equal},
      {"1.0-beta01", "1.0-beta1", unordered},
      {"1.0-beta99999999999999999999", "1.0-beta100000000000000000000", less},  // longer than 64 bits
  };
  for (const auto& c : cases) {
    const auto a = *AppVersion::parse(c.a);
    const auto b = *AppVersion::parse(c.b);
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(a == b, c.order == equal);
    EXPECT_EQ(a < b, c.order == less);
    EXPECT_EQ(a > b, c.order == greater);
    EXPECT_EQ(b < a, c.order == greater);
    EXPECT_EQ(a <= b, c.order == less || c.order == equal || c.order == unordered);
    EXPECT_EQ(a >= b, c.order == greater || c.order == equal || c.order == unordered);
  }
  EXPECT_EQ(AppVersion::parse("1.0")->description(), "1.0");
  EXPECT_EQ(AppVersion::parse("1.0.0")->description(), "1.0.0");
  EXPECT_EQ(AppVersion::parse("v3.4")->major(), 3);
  EXPECT_EQ(AppVersion{}.major(), 0);
}

TEST(UpdatePolicy, NewerAndWithinMajor) {
  struct Case {
    const char* from;
    const char* to;
    bool newer;
    bool withinMajor;
  };
  const std::vector<Case> cases{
      {"1.2", "1.3", true, true},      {"1.9", "2.0", true, false},       {"1.2", "1.2", false, false},
      {"1.2.0", "1.2", false, false},  {"1.2", "x", false, false},        {"garbage", "1.3", false, false},
      {"1.3-beta", "1.3", true, true}, {"1.3", "1.3-beta", false, false}, {"2.0", "1.9", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdatePolicy::isNewer(c.to, c.from), c.newer) << c.from << " -> " << c.to;
    EXPECT_EQ(UpdatePolicy::isUpdateWithinMajor(c.from, c.to), c.withinMajor) << c.from << " -> " << c.to;
  }
}

TEST(Brand, FamilyIdentifiersShareThePrefix) {
  EXPECT_EQ(Brand::bundlePrefix.size(), 16u);
  EXPECT_EQ(UpdateChannel::name, Brand::slug);
  EXPECT_EQ(FamilyApp::bundleIdentifier("unlock"), "app.kelpmarrows.unlock");
  EXPECT_TRUE(FamilyApp::isFamily(std::string_view("app.kelpmarrows.anything")));
  EXPECT_TRUE(FamilyApp::isFamily(FamilyApp::bundleIdentifier("dock")));
  EXPECT_FALSE(FamilyApp::isFamily(std::nullopt));
  EXPECT_FALSE(FamilyApp::isFamily(std::string_view("app.kelpmarrow.unlock")));
  EXPECT_FALSE(FamilyApp::isFamily(std::string_view("org.example.app.kelpmarrows.x")));
}

}  // namespace
}  // namespace quorvale
