#include "QuorvaleKit/power/TemperatureSensors.h"

#include <algorithm>
#include <cmath>

#include "QuorvaleKit/power/HwmonChip.h"
#include "QuorvaleKit/power/SysfsText.h"

namespace quorvale {

namespace fs = std::filesystem;

std::unique_ptr<HIDTemperatureSensors> HIDTemperatureSensors::open(const fs::path& hwmonClass) {
  std::error_code ec;
  if (!fs::is_directory(hwmonClass, ec)) return nullptr;
  std::unique_ptr<HIDTemperatureSensors> found(new HIDTemperatureSensors());
  for (const auto& chip : HwmonChip::discover(hwmonClass)) {
    // A sensor is known by its chip's name; a chip without one names none.
    if (chip.name.empty()) continue;
    for (const auto& input : chip.temperatures) found->sensors_.emplace_back(chip.sensorName(input), input.input);
  }
  return found;
}

std::vector<std::pair<std::string, double>> HIDTemperatureSensors::temperatures(
    const std::vector<std::string>& prefixes) {
  std::lock_guard hold(lock_);
  std::vector<std::pair<std::string, double>> values;
  for (const auto& [name, input] : sensors_) {
    if (!prefixes.empty() &&
        std::none_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return name.starts_with(p); })) {
      continue;
    }
    const auto milli = sysfs::readSigned(input);
    if (!milli) continue;
    const double celsius = static_cast<double>(*milli) / 1000.0;
    if (std::isfinite(celsius)) values.emplace_back(name, celsius);
  }
  return values;
}

std::vector<std::string> HIDTemperatureSensors::sensorNames() const {
  std::vector<std::string> names;
  for (const auto& s : sensors_) names.push_back(s.first);
  return names;
}

}  // namespace quorvale
