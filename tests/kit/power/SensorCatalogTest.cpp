#include <gtest/gtest.h>

#include "QuorvaleKit/power/SensorCatalog.h"

namespace quorvale {
namespace {

using Tier = MacChip::Tier;

TEST(MacChip, DetectsFromTheBrandText) {
  struct Case {
    std::string brand;
    bool arm;
    MacChip chip;
  };
  const std::vector<Case> cases{
      {"Apple M1", true, MacChip::m(1, Tier::base)},
      {"Apple M2 Pro", true, MacChip::m(2, Tier::pro)},
      {"Apple M3 Max", true, MacChip::m(3, Tier::max)},
      {"Apple M2 Ultra", true, MacChip::m(2, Tier::ultra)},
      {"Apple M4 Pro Max", true, MacChip::m(4, Tier::max)},
      {"Apple M12", true, MacChip::m(12, Tier::base)},
      {"Apple MacBook Air (M1, 2020)", true, MacChip::m(1, Tier::base)},
      {"Apple A18 Pro", true, MacChip::a18Pro()},
      {"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", false, MacChip::intel()},
      {"INTEL inside", true, MacChip::intel()},
      {"", true, MacChip::otherAppleSilicon()},
      {"", false, MacChip::unknown()},
      {"Apple M0", true, MacChip::otherAppleSilicon()},
      {"Apple M0", false, MacChip::unknown()},
      {"Apple M3x", true, MacChip::otherAppleSilicon()},
      {"AMD Ryzen 7 5800X 8-Core Processor", false, MacChip::unknown()},
  };
  for (const auto& c : cases) EXPECT_EQ(MacChip::detect(c.brand, c.arm), c.chip) << c.brand;
  EXPECT_TRUE(MacChip::m(1, Tier::base).isAppleSilicon());
  EXPECT_TRUE(MacChip::otherAppleSilicon().isAppleSilicon());
  EXPECT_FALSE(MacChip::intel().isAppleSilicon());
  EXPECT_FALSE(MacChip::unknown().isAppleSilicon());
  EXPECT_EQ(MacChip::m(3, Tier::max).debugDescription(), "m(generation: 3, tier: max)");
  // The running machine is worked out once and kept.
  EXPECT_EQ(&MacChip::current(), &MacChip::current());
}

TEST(MacSensorCatalog, SourcesPerPartAndChip) {
  using S = MacSensorSource;
  const auto m1 = MacChip::m(1, Tier::base);
  const auto cpu = MacSensorCatalog::sources(MacSensorPart::cpu, m1);
  ASSERT_EQ(cpu.size(), 2u);
  EXPECT_EQ(cpu[0].names.front(), "Tp09");
  EXPECT_EQ(cpu[0].names.size(), 10u);
  EXPECT_EQ(cpu[1], S::hid({"pACC MTR Temp Sensor", "eACC MTR Temp Sensor"}));

  EXPECT_EQ(MacSensorCatalog::sources(MacSensorPart::cpu, MacChip::m(12, Tier::base)),
            (std::vector<S>{S::hid({"pACC MTR Temp Sensor", "eACC MTR Temp Sensor"})}));
  EXPECT_EQ(MacSensorCatalog::sources(MacSensorPart::gpu, MacChip::m(12, Tier::base)),
            (std::vector<S>{S::hid({"GPU MTR Temp Sensor"})}));
  EXPECT_EQ(MacSensorCatalog::sources(MacSensorPart::cpu, MacChip::m(5, Tier::base))[0].names.size(), 18u);

  const auto m4base = MacSensorCatalog::sources(MacSensorPart::gpu, MacChip::m(4, Tier::base));
  const auto m4pro = MacSensorCatalog::sources(MacSensorPart::gpu, MacChip::m(4, Tier::pro));
  EXPECT_EQ(m4base[0].names[0], "Tg0G");
  EXPECT_EQ(m4pro[0].names[0], "Tg1U");
  EXPECT_EQ(std::vector(m4base[0].names.begin() + 2, m4base[0].names.end()),
            std::vector(m4pro[0].names.begin() + 2, m4pro[0].names.end()));

  const auto intelCpu = MacSensorCatalog::sources(MacSensorPart::cpu, MacChip::intel());
  ASSERT_EQ(intelCpu.size(), 5u);
  EXPECT_EQ(intelCpu[0].names[9], "TC9C");
  EXPECT_EQ(intelCpu[1].names[0], "TC0c");
  EXPECT_EQ(intelCpu[4], S::smc({"TC0P"}));
  EXPECT_EQ(MacSensorCatalog::sources(MacSensorPart::gpu, MacChip::intel()).size(), 4u);

  EXPECT_TRUE(MacSensorCatalog::sources(MacSensorPart::soc, MacChip::intel()).empty());
  EXPECT_EQ(MacSensorCatalog::sources(MacSensorPart::soc, m1),
            (std::vector<S>{S::hid({"SOC MTR Temp Sensor"}), S::hid({"PMU tdie", "PMU2 tdie"})}));
  EXPECT_EQ(MacSensorCatalog::sources(MacSensorPart::battery, MacChip::intel()),
            (std::vector<S>{S::smc({"TB0T"}), S::smc({"TB1T", "TB2T"})}));
  EXPECT_EQ(MacSensorCatalog::sources(MacSensorPart::battery, m1).back(), S::hid({"gas gauge battery"}));
  for (auto part : kMacSensorParts) EXPECT_TRUE(MacSensorCatalog::sources(part, MacChip::unknown()).empty());

  // The hwmon candidates follow the Apple ones, so ordinary PCs are measured too.
  const auto pc = MacSensorCatalog::candidates(MacSensorPart::cpu, MacChip::unknown());
  ASSERT_FALSE(pc.empty());
  EXPECT_EQ(pc.front(), S::hid({"coretemp Package id"}));
  EXPECT_EQ(MacSensorCatalog::candidates(MacSensorPart::cpu, m1).size(), 2u + pc.size());
}

TEST(MacSensorCatalog, FanKeysAndRanges) {
  EXPECT_EQ(MacSensorCatalog::fanKeys(0), (std::array<std::string, 3>{"F0Ac", "F0Mn", "F0Mx"}));
  EXPECT_EQ(MacSensorCatalog::fanKeys(10), (std::array<std::string, 3>{"FAAc", "FAMn", "FAMx"}));
  EXPECT_EQ(MacSensorCatalog::fanKeys(11), (std::array<std::string, 3>{"FBAc", "FBMn", "FBMx"}));
  EXPECT_EQ(validRange(MacSensorPart::gpu), (std::pair{10.0, 125.0}));
  EXPECT_EQ(validRange(MacSensorPart::battery), (std::pair{1.0, 75.0}));
}

}  // namespace
}  // namespace quorvale
