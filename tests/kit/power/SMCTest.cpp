#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "QuorvaleKit/power/SMC.h"
#include "tests/kit/power/PowerFixtures.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SMCDecoder, KeyCodesAndTexts) {
  const auto code = SMCDecoder::keyCode("TC0P");
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0x54433050u);
  EXPECT_EQ(SMCDecoder::keyText(*code), "TC0P");
  EXPECT_EQ(SMCDecoder::keyCode("TC0"), std::nullopt);
  EXPECT_EQ(SMCDecoder::keyCode("TC0PX"), std::nullopt);
  EXPECT_EQ(SMCDecoder::keyCode("TC\x7f"
                                "P"),
            std::nullopt);
  EXPECT_EQ(SMCDecoder::keyCode("T\xc3\xa9"), std::nullopt);  // two characters, three bytes
  EXPECT_EQ(SMCDecoder::keyCode("ui8 "), 0x75693820u);
  EXPECT_EQ(SMCDecoder::keyText(0x540A3050u), "T?0P");
}

TEST(SMCDecoder, DecodesEachDataType) {
  struct Case {
    Bytes bytes;
    std::string type;
    std::optional<double> value;
  };
  const std::vector<Case> cases{
      {{0x2D, 0x80}, "sp78", 45.5},
      {{0xFF, 0x00}, "sp78", -1.0},
      {{0x01, 0x90}, "fpe2", 100.0},
      {{0x01, 0x00}, "fp88", 1.0},
      {{0x01, 0x02}, "ui16", 258.0},
      {{0xFF, 0xFE}, "si16", -2.0},
      {{0xF6}, "si8 ", -10.0},
      {{0xF6}, "ui8 ", 246.0},
      {{0x01}, "flag", 1.0},
      {{0x00, 0x01, 0x00, 0x02}, "ui32", 65538.0},
      {{0x00, 0x00, 0x48, 0x42}, "flt ", 50.0},
      {{0x00, 0x00, 0xC0, 0x7F}, "flt ", std::nullopt},  // NaN
      {{0x00, 0x00, 0x80, 0x7F}, "flt ", std::nullopt},  // infinity
      {{0x00, 0x01}, "ui32", std::nullopt},
      {{0x01, 0x00, 0x00}, "fp88", std::nullopt},
      {{0x01, 0x00}, "fpx8", std::nullopt},
      {{0x01, 0x00}, "FP88", std::nullopt},
      {{0x01, 0x00}, "fp87", std::nullopt},
      {{0xFF, 0xE0}, "spA5", -1.0},
      {{0x00, 0x40}, "spA5", 2.0},
      {{0x01, 0x00}, "fp8", std::nullopt},
      {{0x01, 0x00}, "xy88", std::nullopt},
      {{0x01, 0x02}, "ui8 ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SMCDecoder::decode(c.bytes, c.type), c.value) << c.type;
}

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
}

}  // namespace
}  // namespace quorvale
