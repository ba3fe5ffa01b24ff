#pragma once
// The machine's hwmon chips, found in one walk of the class folder: each chip's name and the
// temperature and fan inputs it has, with their labels. Every sensor reader starts from here.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {

// One temperature or fan input: tempN_input or fanN_input, with its label when the driver gives one.
struct HwmonInput {
  int number = 0;
  std::string stem;  // "temp1", "fan2"
  std::filesystem::path input;
  std::optional<std::string> label;
  // A file of the same input beside it: "min" is fanN_min.
  std::filesystem::path file(std::string_view what) const;
  friend bool operator==(const HwmonInput&, const HwmonInput&) = default;
};

struct HwmonChip {
  // Where the chip's files lie: its hwmon folder, or the device folder behind it for drivers that
  // keep them there.
  std::filesystem::path folder;
  std::string name;                      // empty when the driver names none
  std::vector<HwmonInput> temperatures;  // by number
  std::vector<HwmonInput> fans;          // by number
  friend bool operator==(const HwmonChip&, const HwmonChip&) = default;

  // "coretemp Package id 0": the chip's name, a space and the input's label, or its stem without one.
  std::string sensorName(const HwmonInput& input) const;

  // The chips under the class folder, hwmon2 before hwmon10; none when it cannot be read. Names and
  // labels are read as sysfs files are (never a FIFO, never past a cap).
  static std::vector<HwmonChip> discover(const std::filesystem::path& hwmonClass = "/sys/class/hwmon");
};

}  // namespace quorvale
