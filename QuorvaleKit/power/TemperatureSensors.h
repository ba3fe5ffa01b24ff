#pragma once
// The machine's named temperature sensors, found once through the hwmon discovery: each temperature
// input is named by its chip's name, a space and its label (or "tempN" without one), read in degrees Celsius.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvale {

class HIDTemperatureSensors {
 public:
  // Lists the sensors under `hwmonClass`; none when the folder cannot be read.
  static std::unique_ptr<HIDTemperatureSensors> open(const std::filesystem::path& hwmonClass = "/sys/class/hwmon");

  // Every sensor whose name starts with one of the prefixes (all with none), in sensor order;
  // sensors that cannot be read or give no finite value are left out.
  std::vector<std::pair<std::string, double>> temperatures(const std::vector<std::string>& prefixes);
  std::vector<std::string> sensorNames() const;

 private:
  HIDTemperatureSensors() = default;
  std::vector<std::pair<std::string, std::filesystem::path>> sensors_;
  std::mutex lock_;
};

}  // namespace quorvale
