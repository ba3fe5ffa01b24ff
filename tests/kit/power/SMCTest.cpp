#include <gtest/gtest.h>

#include "QuorvaleKit/power/SMC.h"
#include "tests/kit/power/PowerFixtures.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

TEST(AppleSMCHwmon, ReadsTheDriversKeysAndFans) {
  test::TempDir dir;
  const auto hwmon = dir.path() / "class/hwmon";
  EXPECT_FALSE(AppleSMCHwmon::find(hwmon));
  test::writeFixture(hwmon / "hwmon0/name", "coretemp\n");
  test::writeFixture(hwmon / "hwmon0/temp1_input", "50000\n");
  EXPECT_FALSE(AppleSMCHwmon::find(hwmon));
  const auto device = hwmon / "hwmon3/device";
  test::writeFixture(hwmon / "hwmon3/name", "applesmc\n");
  test::writeFixture(device / "temp1_label", "TC0P\n");
  test::writeFixture(device / "temp1_input", "61250\n");
  test::writeFixture(device / "temp2_label", "TB0T\n");
  test::writeFixture(device / "temp2_input", "31000\n");
  // A label that is no four-character key is not the controller's.
  test::writeFixture(device / "temp3_label", "Core 0\n");
  test::writeFixture(device / "temp3_input", "40000\n");
  test::writeFixture(device / "fan1_input", "2100\n");
  test::writeFixture(device / "fan1_min", "1200\n");
  test::writeFixture(device / "fan1_max", "6200\n");
  test::writeFixture(device / "fan2_input", "0\n");
  auto smc = AppleSMCHwmon::find(hwmon);
  ASSERT_TRUE(smc);
  EXPECT_EQ(smc->value("TC0P"), 61.25);
  EXPECT_EQ(smc->value("TB0T"), 31.0);
  EXPECT_EQ(smc->value("FNum"), 2.0);
  EXPECT_EQ(smc->value("F0Ac"), 2100.0);
  EXPECT_EQ(smc->value("F0Mn"), 1200.0);
  EXPECT_EQ(smc->value("F0Mx"), 6200.0);
  EXPECT_EQ(smc->value("F1Ac"), 0.0);
  EXPECT_EQ(smc->value("F1Mx"), std::nullopt);
  EXPECT_EQ(smc->value("TG0P"), std::nullopt);
  EXPECT_EQ(smc->value("FzAc"), std::nullopt);
  EXPECT_EQ(smc->value("Core 0"), std::nullopt);
}

}  // namespace
}  // namespace quorvale
