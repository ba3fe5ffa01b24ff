#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "QuorvaleKit/power/HwmonChip.h"
#include "QuorvaleKit/power/MacSensors.h"
#include "QuorvaleKit/power/TemperatureSensors.h"
#include "tests/kit/power/PowerFixtures.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

// The shape of a real kernel's tree: /sys/class/hwmon/hwmonN are links to the chip's folder under its
// device, which holds the name, the inputs with their labels, limits the readers pass over, and a
// "device" link back to the device; older drivers keep their inputs in the device folder itself.
class HwmonTree : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(hwmonClass()); }
  fs::path hwmonClass() const { return dir_ / "sys/class/hwmon"; }
  // A chip at devices/<device>/hwmon/<node>, linked from the class folder as the kernel links it.
  fs::path chip(const std::string& device, const std::string& node) {
    const auto deviceFolder = dir_ / "sys/devices" / device;
    const auto folder = deviceFolder / "hwmon" / node;
    fs::create_directories(folder / "power");
    test::writeFixture(folder / "uevent", "");
    fs::create_directory_symlink(fs::relative(deviceFolder, folder), folder / "device");
    fs::create_directory_symlink(fs::relative(folder, hwmonClass()), hwmonClass() / node);
    return folder;
  }
  test::TempDir dir_;
};

TEST_F(HwmonTree, DiscoversEachChipWithItsInputsAndLabels) {
  const auto core = chip("platform/coretemp.0", "hwmon3");
  test::writeFixture(core / "name", "coretemp\n");
  test::writeFixture(core / "temp1_input", "64000\n");
  test::writeFixture(core / "temp1_label", "Package id 0\n");
  test::writeFixture(core / "temp1_crit", "100000\n");
  test::writeFixture(core / "temp10_input", "59000\n");
  test::writeFixture(core / "temp10_label", "Core 8\n");
  test::writeFixture(core / "temp2_input", "60000\n");
  test::writeFixture(core / "temp2_label", "Core 0\n");
  const auto nvme = chip("pci0000:00/0000:00:1d.0/nvme/nvme0", "hwmon10");
  test::writeFixture(nvme / "name", "nvme\n");
  test::writeFixture(nvme / "temp1_input", "38850\n");
  test::writeFixture(nvme / "temp1_label", "Composite\n");
  test::writeFixture(nvme / "temp1_max", "81850\n");
  const auto super = chip("platform/nct6775.656", "hwmon2");
  test::writeFixture(super / "name", "nct6798\n");
  test::writeFixture(super / "fan2_input", "1045\n");
  test::writeFixture(super / "fan2_min", "200\n");
  test::writeFixture(super / "fan1_input", "0\n");
  test::writeFixture(super / "fan1_target", "0\n");
  test::writeFixture(super / "pwm1", "128\n");
  test::writeFixture(super / "temp7_input", "31000\n");
  // An older driver: the inputs beside the device, the name only in the chip's own folder.
  const auto pad = chip("platform/thinkpad_hwmon", "hwmon4");
  test::writeFixture(pad / "name", "thinkpad\n");
  test::writeFixture(dir_ / "sys/devices/platform/thinkpad_hwmon/fan1_input", "2370\n");
  const auto nameless = chip("virtual/thermal/thermal_zone9", "hwmon5");
  test::writeFixture(nameless / "temp1_input", "20000\n");
  test::writeFixture(hwmonClass() / "notes", "not a chip\n");

  const auto chips = HwmonChip::discover(hwmonClass());
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& c : chips) out.push_back(c.name);
    return out;
  }();
  EXPECT_EQ(names, (std::vector<std::string>{"nct6798", "coretemp", "thinkpad", "", "nvme"}));
  ASSERT_EQ(chips.size(), 5u);

  const auto& intel = chips[1];
  EXPECT_EQ(intel.folder, hwmonClass() / "hwmon3");
  ASSERT_EQ(intel.temperatures.size(), 3u);
  EXPECT_EQ(intel.temperatures[0], (HwmonInput{1, "temp1", intel.folder / "temp1_input", "Package id 0"}));
  EXPECT_EQ(intel.sensorName(intel.temperatures[1]), "coretemp Core 0");
  EXPECT_EQ(intel.sensorName(intel.temperatures[2]), "coretemp Core 8");
  EXPECT_TRUE(intel.fans.empty());

  const auto& board = chips[0];
  ASSERT_EQ(board.fans.size(), 2u);
  EXPECT_EQ(board.fans[0].stem, "fan1");
  EXPECT_EQ(board.fans[1].file("min"), board.folder / "fan2_min");
  EXPECT_EQ(board.sensorName(board.temperatures.at(0)), "nct6798 temp7");

  EXPECT_EQ(chips[2].folder, hwmonClass() / "hwmon4" / "device");
  ASSERT_EQ(chips[2].fans.size(), 1u);
  EXPECT_EQ(chips[2].fans[0].input, hwmonClass() / "hwmon4" / "device" / "fan1_input");
  EXPECT_EQ(chips[3].temperatures.size(), 1u);  // found, though it has no name
  EXPECT_EQ(chips[4].sensorName(chips[4].temperatures.at(0)), "nvme Composite");

  EXPECT_TRUE(HwmonChip::discover(dir_ / "absent").empty());
}

// The temperature, fan and controller readers all take their chips from the one discovery: a chip whose
// inputs lie beside its device is seen by each, and chips come in the kernel's numbering.
TEST_F(HwmonTree, EveryReaderSeesTheChipsTheDiscoveryFinds) {
  const auto gpu = chip("pci0000:00/0000:03:00.0", "hwmon10");
  test::writeFixture(gpu / "name", "amdgpu\n");
  test::writeFixture(gpu / "fan1_input", "1210\n");
  test::writeFixture(gpu / "temp1_input", "50000\n");
  test::writeFixture(gpu / "temp1_label", "edge\n");
  const auto pad = chip("platform/thinkpad_hwmon", "hwmon2");
  test::writeFixture(pad / "name", "thinkpad\n");
  test::writeFixture(dir_ / "sys/devices/platform/thinkpad_hwmon/fan1_input", "2370\n");
  test::writeFixture(dir_ / "sys/devices/platform/thinkpad_hwmon/temp1_input", "47000\n");
  const auto smc = chip("platform/applesmc.768", "hwmon11");
  test::writeFixture(dir_ / "sys/devices/platform/applesmc.768/name", "applesmc\n");
  test::writeFixture(dir_ / "sys/devices/platform/applesmc.768/temp1_label", "TB0T\n");
  test::writeFixture(dir_ / "sys/devices/platform/applesmc.768/temp1_input", "33000\n");
  test::writeFixture(dir_ / "sys/devices/platform/applesmc.768/fan1_input", "2000\n");

  const auto sensors = HIDTemperatureSensors::open(hwmonClass());
  ASSERT_TRUE(sensors);
  EXPECT_EQ(sensors->sensorNames(), (std::vector<std::string>{"thinkpad temp1", "amdgpu edge", "applesmc TB0T"}));

  MacSensorsLiveBackend backend(hwmonClass());
  EXPECT_EQ(backend.hwmonFans(),
            (std::vector<HwmonFan>{{2370, std::nullopt, std::nullopt}, {1210, std::nullopt, std::nullopt}}));

  auto controller = AppleSMCHwmon::find(hwmonClass());
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->value("TB0T"), 33.0);
  EXPECT_EQ(controller->value("FNum"), 1.0);
  EXPECT_EQ(controller->value("F0Ac"), 2000.0);
}

// A FIFO in place of a chip's name or an input's label is never waited on.
TEST_F(HwmonTree, NamesAndLabelsAreNeverWaitedOn) {
  const auto core = chip("platform/coretemp.0", "hwmon0");
  test::writeFixture(core / "temp1_input", "64000\n");
  test::expectOutsideFilesRefused({
      {"a chip's name", core / "name", [&] { return HwmonChip::discover(hwmonClass()).at(0).name == "coretemp"; },
       "coretemp\n"},
      {"an input's label", core / "temp1_label",
       [&] { return HwmonChip::discover(hwmonClass()).at(0).temperatures.at(0).label == "Package id 0"; },
       "Package id 0\n"},
  });
}

}  // namespace
}  // namespace quorvale
