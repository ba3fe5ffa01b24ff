#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "QuorvaleKit/power/MacSensors.h"
#include "tests/kit/power/PowerFixtures.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Tier = MacChip::Tier;
using S = MacSensorSource;

// Hardware told by the test: controller keys and named sensors, recording every question.
class PretendBackend final : public MacSensorsBackend {
 public:
  std::map<std::string, double> keys;
  std::vector<std::pair<std::string, double>> sensors;
  std::vector<std::string> asked;
  int resets = 0;

  std::optional<double> smcValue(std::string_view key) override {
    asked.emplace_back(key);
    const auto it = keys.find(std::string(key));
    if (it == keys.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::pair<std::string, double>> hidTemperatures(const std::vector<std::string>& prefixes) override {
    std::vector<std::pair<std::string, double>> found;
    for (const auto& s : sensors) {
      for (const auto& p : prefixes) {
        if (s.first.starts_with(p)) {
          found.push_back(s);
          break;
        }
      }
    }
    return found;
  }
  void reset() override { ++resets; }
};

TEST(MacSensorsReader, ChoosesTheWorkingKeysOnceAndReadsOnlyThem) {
  auto backend = std::make_shared<PretendBackend>();
  backend->keys = {{"Tp09", 50}, {"Tp0T", 60}};
  MacSensorsReader reader(MacChip::m(1, Tier::base), backend);
  const auto first = reader.read(0);
  EXPECT_EQ(first.cpu, 55.0);
  EXPECT_EQ(first.soc, std::nullopt);
  EXPECT_EQ(reader.chosenSources().at(MacSensorPart::cpu), S::smc({"Tp09", "Tp0T"}));
  backend->asked.clear();
  EXPECT_EQ(reader.read(1).cpu, 55.0);
  // Later readings ask for the two processor keys and the uncovered parts' nothing else: no look
  // within the minute.
  EXPECT_EQ(backend->asked, (std::vector<std::string>{"Tp09", "Tp0T"}));
}

TEST(MacSensorsReader, ImplausibleCandidatesLose) {
  auto backend = std::make_shared<PretendBackend>();
  backend->keys = {{"Tp09", 130}};
  backend->sensors = {{"pACC MTR Temp Sensor1", 70}};
  MacSensorsReader reader(MacChip::m(1, Tier::base), backend);
  EXPECT_EQ(reader.read(0).cpu, 70.0);
  EXPECT_EQ(reader.chosenSources().at(MacSensorPart::cpu).kind, MacSensorSource::Kind::hid);
}

TEST(MacSensorsReader, SystemOnChipStandsInOnlyWithoutProcessor) {
  auto backend = std::make_shared<PretendBackend>();
  backend->sensors = {{"SOC MTR Temp Sensor0", 40}, {"SOC MTR Temp Sensor1", 50}};
  MacSensorsReader withoutCpu(MacChip::m(1, Tier::base), backend);
  const auto r = withoutCpu.read(0);
  EXPECT_EQ(r.cpu, std::nullopt);
  EXPECT_EQ(r.soc, 45.0);
  EXPECT_TRUE(r.hasProcessor());

  backend->keys = {{"Tp09", 60}};
  MacSensorsReader withCpu(MacChip::m(1, Tier::base), backend);
  const auto r2 = withCpu.read(0);
  EXPECT_EQ(r2.cpu, 60.0);
  EXPECT_EQ(r2.soc, std::nullopt);
  EXPECT_FALSE(withCpu.chosenSources().contains(MacSensorPart::soc));
}

TEST(MacSensorsReader, HoldsTheLastValueForTenSeconds) {
  auto backend = std::make_shared<PretendBackend>();
  backend->keys = {{"Tp09", 60}};
  MacSensorsReader reader(MacChip::m(1, Tier::base), backend);
  EXPECT_EQ(reader.read(100).cpu, 60.0);
  backend->keys.clear();
  EXPECT_EQ(reader.read(105).cpu, 60.0);
  EXPECT_EQ(reader.read(110).cpu, 60.0);
  EXPECT_EQ(reader.read(110.5).cpu, std::nullopt);
  EXPECT_EQ(reader.read(111).cpu, std::nullopt);
}

TEST(MacSensorsReader, LooksAgainOnlyEveryMinuteWhileIncomplete) {
  auto backend = std::make_shared<PretendBackend>();
  backend->keys = {{"Tp09", 60}};  // no battery, no graphics
  MacSensorsReader reader(MacChip::m(1, Tier::base), backend);
  reader.read(0);
  backend->asked.clear();
  reader.read(30);
  EXPECT_EQ(std::count(backend->asked.begin(), backend->asked.end(), "TB0T"), 0);
  reader.read(60);
  EXPECT_EQ(std::count(backend->asked.begin(), backend->asked.end(), "TB0T"), 1);
  EXPECT_EQ(std::count(backend->asked.begin(), backend->asked.end(), "FNum"), 0);  // counted once

  backend->keys["TB0T"] = 30;
  reader.read(130);
  EXPECT_EQ(reader.read(131).battery, 30.0);
}

TEST(MacSensorsReader, FansFromTheirKeys) {
  struct Case {
    std::optional<double> fnum;
    std::size_t fans;
  };
  for (const auto& c : std::vector<Case>{{2.0, 2}, {2.7, 2}, {0, 0}, {11, 0}, {std::nullopt, 0}}) {
    auto backend = std::make_shared<PretendBackend>();
    if (c.fnum) backend->keys["FNum"] = *c.fnum;
    for (const auto* prefix : {"F0", "F1", "F2"}) {
      backend->keys[std::string(prefix) + "Ac"] = 2000;
      backend->keys[std::string(prefix) + "Mn"] = 1000;
      backend->keys[std::string(prefix) + "Mx"] = 6000;
    }
    MacSensorsReader reader(MacChip::intel(), backend);
    const auto r = reader.read(0);
    EXPECT_EQ(r.fans.size(), c.fans) << c.fnum.value_or(-1);
  }

  auto backend = std::make_shared<PretendBackend>();
  backend->keys = {{"FNum", 3},    {"F0Ac", 1300}, {"F0Mx", 6000}, {"F1Ac", 7600},
                   {"F1Mx", 6000}, {"F2Ac", 0},    {"F2Mn", 0},    {"F2Mx", 5000}};
  MacSensorsReader reader(MacChip::intel(), backend);
  const auto fans = reader.read(0).fans;
  ASSERT_EQ(fans.size(), 2u);
  EXPECT_EQ(fans[0], (MacFanReading{0, 1300, 0, 6000}));
  EXPECT_EQ(fans[1].index, 2);
  EXPECT_TRUE(fans[1].isIdle());
}

TEST(MacFanReading, PlausibilityAndShare) {
  EXPECT_TRUE(MacFanReading::make(0, 1300, std::nullopt, 6000));
  EXPECT_FALSE(MacFanReading::make(0, 1300, std::nullopt, 400));
  EXPECT_FALSE(MacFanReading::make(0, 1300, std::nullopt, 13000));
  EXPECT_FALSE(MacFanReading::make(0, 7600, std::nullopt, 6000));
  EXPECT_FALSE(MacFanReading::make(0, std::nan(""), 0, 6000));
  EXPECT_FALSE(MacFanReading::make(0, 100, -1, 6000));
  EXPECT_FALSE(MacFanReading::make(0, 100, 6000, 6000));
  EXPECT_FALSE(MacFanReading::make(0, std::nullopt, 0, 6000));
  EXPECT_EQ(MacFanReading::make(0, 3000, 0, 6000)->share(), 0.5);
  EXPECT_EQ(MacFanReading::make(0, 7000, 0, 6000)->share(), 1.0);
  EXPECT_FALSE(MacFanReading::make(0, 1, 0, 6000)->isIdle());
}

TEST(MacSensorMath, AverageOfPlausibleValues) {
  EXPECT_EQ(MacSensorMath::average({}, 10, 125), std::nullopt);
  EXPECT_EQ(MacSensorMath::average({9.9, 126, std::nan("")}, 10, 125), std::nullopt);
  EXPECT_EQ(MacSensorMath::average({10, 125, 200, INFINITY}, 10, 125), 67.5);
}

TEST(MacTemperatureLevel, ThresholdsAndGauge) {
  using L = MacTemperatureLevel;
  using namespace MacTemperatureLevels;
  EXPECT_EQ(level(MacSensorPart::cpu, 89.9), L::normal);
  EXPECT_EQ(level(MacSensorPart::cpu, 90), L::warm);
  EXPECT_EQ(level(MacSensorPart::cpu, 100), L::hot);
  EXPECT_EQ(level(MacSensorPart::battery, 40), L::warm);
  EXPECT_EQ(level(MacSensorPart::battery, 45), L::hot);
  EXPECT_EQ(level(MacSensorPart::gpu, std::nan("")), L::normal);
  EXPECT_EQ(gaugeFraction(MacSensorPart::cpu, 20), 0);
  EXPECT_EQ(gaugeFraction(MacSensorPart::cpu, 62.5), 0.5);
  EXPECT_EQ(gaugeFraction(MacSensorPart::cpu, 110), 1);
  EXPECT_EQ(gaugeFraction(MacSensorPart::battery, 30), 0.5);
  EXPECT_EQ(macTemperatureLevel("warm"), L::warm);
  EXPECT_EQ(macTemperatureLevel("Warm"), std::nullopt);
}

TEST(MacSensorsReader, DiagnosticsAndReset) {
  auto backend = std::make_shared<PretendBackend>();
  backend->keys = {{"Tp09", 50}, {"FNum", 1}, {"F0Ac", 3000}, {"F0Mn", 1000}, {"F0Mx", 6000}};
  backend->sensors = {{"GPU MTR Temp Sensor1", 41.5}};
  MacSensorsReader reader(MacChip::m(1, Tier::pro), backend);
  const auto lines = reader.diagnostics(0);
  const std::vector<std::string> expected{
      "chip m(generation: 1, tier: pro)",
      "cpu 50.00 from SMC Tp09=50.00",
      "soc none (not needed: the cores are known)",
      "gpu 41.50 from HID GPU MTR Temp Sensor1=41.50",
      "battery none (no source on this computer)",
      "fans 1 (FNum 1.00)",
      "fan 0 3000.00 rpm, min 1000.00, max 6000.00, share 0.50",
  };
  EXPECT_EQ(lines, expected);
  reader.reset();
  EXPECT_EQ(backend->resets, 1);
  EXPECT_TRUE(reader.chosenSources().empty());
  backend->asked.clear();
  reader.read(1);
  EXPECT_EQ(std::count(backend->asked.begin(), backend->asked.end(), "FNum"), 1);  // a fresh look
}

TEST(MacSensorsLiveBackend, ReadsHwmonSensorsAndTheAppleDriver) {
  test::TempDir dir;
  const auto hwmon = dir.path() / "hwmon";
  test::writeFixture(hwmon / "hwmon1/name", "coretemp\n");
  test::writeFixture(hwmon / "hwmon1/temp1_label", "Package id 0\n");
  test::writeFixture(hwmon / "hwmon1/temp1_input", "64000\n");
  test::writeFixture(hwmon / "hwmon1/temp2_label", "Core 0\n");
  test::writeFixture(hwmon / "hwmon1/temp2_input", "60000\n");
  test::writeFixture(hwmon / "hwmon2/name", "nouveau\n");
  test::writeFixture(hwmon / "hwmon2/temp1_input", "48000\n");
  test::writeFixture(hwmon / "hwmon10/name", "applesmc\n");
  test::writeFixture(hwmon / "hwmon10/device/temp1_label", "TB0T\n");
  test::writeFixture(hwmon / "hwmon10/device/temp1_input", "33000\n");
  auto backend = std::make_shared<MacSensorsLiveBackend>(hwmon);
  MacSensorsReader reader(MacChip::intel(), backend);
  const auto r = reader.read(0);
  EXPECT_EQ(r.cpu, 64.0);
  EXPECT_EQ(r.gpu, 48.0);
  EXPECT_EQ(r.battery, 33.0);
  EXPECT_TRUE(r.fans.empty());

  // Sensors found after the first use show up only after a reset.
  test::writeFixture(hwmon / "hwmon3/name", "amdgpu\n");
  test::writeFixture(hwmon / "hwmon3/temp1_label", "edge\n");
  test::writeFixture(hwmon / "hwmon3/temp1_input", "50000\n");
  EXPECT_TRUE(backend->hidTemperatures({"amdgpu"}).empty());
  backend->reset();
  EXPECT_EQ(backend->hidTemperatures({"amdgpu"}).size(), 1u);
}

// A PC's fans, as the common drivers lay them out in hwmon: a ThinkPad gives only the speed, a Super I/O chip
// speed and minimum for each header (an empty header reads 0), a graphics card speed, minimum and maximum.
// The controller's own fans are read through its keys and not twice.
TEST(MacSensorsLiveBackend, PCFansComeFromHwmon) {
  test::TempDir dir;
  const auto hwmon = dir.path() / "hwmon";
  test::writeFixture(hwmon / "hwmon0/name", "acpitz\n");
  test::writeFixture(hwmon / "hwmon0/temp1_input", "45000\n");
  test::writeFixture(hwmon / "hwmon1/name", "amdgpu\n");
  test::writeFixture(hwmon / "hwmon1/fan1_input", "1210\n");
  test::writeFixture(hwmon / "hwmon1/fan1_min", "0\n");
  test::writeFixture(hwmon / "hwmon1/fan1_max", "3300\n");
  test::writeFixture(hwmon / "hwmon2/name", "nct6798\n");
  test::writeFixture(hwmon / "hwmon2/fan1_input", "0\n");
  test::writeFixture(hwmon / "hwmon2/fan1_min", "0\n");
  test::writeFixture(hwmon / "hwmon2/fan2_input", "1045\n");
  test::writeFixture(hwmon / "hwmon2/fan2_min", "200\n");
  test::writeFixture(hwmon / "hwmon2/fan7_input", "999999\n");  // a header that reads garbage
  test::writeFixture(hwmon / "hwmon3/name", "thinkpad\n");
  test::writeFixture(hwmon / "hwmon3/device/fan1_input", "2370\n");  // the driver keeps them in its device
  auto backend = std::make_shared<MacSensorsLiveBackend>(hwmon);
  EXPECT_EQ(backend->hwmonFans(), (std::vector<HwmonFan>{{1210, 0, 3300},
                                                         {0, 0, std::nullopt},
                                                         {1045, 200, std::nullopt},
                                                         {999999, std::nullopt, std::nullopt},
                                                         {2370, std::nullopt, std::nullopt}}));
  MacSensorsReader reader(MacChip::intel(), backend);
  const auto fans = reader.read(0).fans;
  ASSERT_EQ(fans.size(), 4u);
  EXPECT_EQ(fans[0], (MacFanReading{0, 1210, 0, 3300}));
  EXPECT_NEAR(fans[0].share(), 1210.0 / 3300.0, 1e-9);
  EXPECT_EQ(fans[1], (MacFanReading{1, 0, 0, 0}));
  EXPECT_TRUE(fans[1].isIdle());
  EXPECT_EQ(fans[2], (MacFanReading{2, 1045, 200, 0}));
  EXPECT_EQ(fans[2].share(), 0.0);  // no top speed known
  EXPECT_EQ(fans[3], (MacFanReading{4, 2370, 0, 0}));

  // With the controller present its keys give the fans and hwmon's are not added to them.
  test::writeFixture(hwmon / "hwmon4/name", "applesmc\n");
  test::writeFixture(hwmon / "hwmon4/fan1_input", "2000\n");
  EXPECT_EQ(backend->hwmonFans().size(), 5u);
  auto pretend = std::make_shared<PretendBackend>();
  pretend->keys = {{"FNum", 1}, {"F0Ac", 2000}, {"F0Mn", 1200}, {"F0Mx", 6000}};
  MacSensorsReader withController(MacChip::intel(), pretend);
  EXPECT_EQ(withController.read(0).fans, (std::vector<MacFanReading>{{0, 2000, 1200, 6000}}));
}

// This machine's own hwmon, as the backend reads it (the layouts are the fixture's above): what comes is
// a speed for every fan, and the same fans with the same limits when read again.
TEST(MacSensorsLiveBackend, ThisMachinesHwmon) {
  MacSensorsLiveBackend backend;
  const auto fans = backend.hwmonFans();
  if (fans.empty()) GTEST_SKIP() << "this machine shows no fans in hwmon";
  for (std::size_t i = 0; i < fans.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(fans[i].rpm.has_value()) << "a fan is listed only when its speed reads";
    EXPECT_GE(*fans[i].rpm, 0.0);
  }
  const auto again = backend.hwmonFans();
  ASSERT_EQ(again.size(), fans.size());
  for (std::size_t i = 0; i < fans.size(); ++i) {
    EXPECT_EQ(again[i].minimum, fans[i].minimum);
    EXPECT_EQ(again[i].maximum, fans[i].maximum);
  }
}

TEST(HIDTemperatureSensors, PrefixesCaseAndUnreadableSensors) {
  test::TempDir dir;
  const auto hwmon = dir.path() / "hwmon";
  EXPECT_FALSE(HIDTemperatureSensors::open(hwmon));
  test::writeFixture(hwmon / "hwmon0/name", "PMU\n");
  test::writeFixture(hwmon / "hwmon0/temp1_label", "tdie1\n");
  test::writeFixture(hwmon / "hwmon0/temp1_input", "41000\n");
  test::writeFixture(hwmon / "hwmon0/temp2_label", "tdie12\n");
  test::writeFixture(hwmon / "hwmon0/temp2_input", "43000\n");
  test::writeFixture(hwmon / "hwmon0/temp3_label", "tdie3\n");
  test::writeFixture(hwmon / "hwmon0/temp3_input", "\n");  // a sensor that gives nothing
  test::writeFixture(hwmon / "hwmon1/name", "pmu\n");
  test::writeFixture(hwmon / "hwmon1/temp1_label", "tdie1\n");
  test::writeFixture(hwmon / "hwmon1/temp1_input", "39000\n");
  auto sensors = HIDTemperatureSensors::open(hwmon);
  ASSERT_TRUE(sensors);
  EXPECT_EQ(sensors->sensorNames(), (std::vector<std::string>{"PMU tdie1", "PMU tdie12", "PMU tdie3", "pmu tdie1"}));
  using Found = std::vector<std::pair<std::string, double>>;
  EXPECT_EQ(sensors->temperatures({"PMU tdie"}), (Found{{"PMU tdie1", 41}, {"PMU tdie12", 43}}));
  EXPECT_EQ(sensors->temperatures({"PMU tdie", "PMU tdie1"}).size(), 2u);  // each sensor once
  EXPECT_EQ(sensors->temperatures({}).size(), 3u);

  test::TempDir empty;
  auto none = HIDTemperatureSensors::open(empty.path());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->sensorNames().empty());
}

}  // namespace
}  // namespace quorvale
