#include "QuorvaleKit/power/TemperatureSensors.h"

#include <algorithm>
#include <cmath>

#include "QuorvaleKit/system/linux/SysfsText.h"

namespace quorvale {

namespace fs = std::filesystem;

namespace {
// hwmon2 before hwmon10, temp2 before temp10.
bool naturalLess(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& s) {
    const auto digit = s.find_first_of("0123456789");
    const auto end = s.find_first_not_of("0123456789", digit == std::string::npos ? s.size() : digit);
    const std::string head = s.substr(0, digit);
    const long number = digit == std::string::npos ? -1 : std::strtol(s.c_str() + digit, nullptr, 10);
    return std::tuple(head, number, end == std::string::npos ? std::string() : s.substr(end));
  };
  return split(a) < split(b);
}

std::vector<fs::path> sortedEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return naturalLess(a.filename().string(), b.filename().string());
  });
  return entries;
}
}  // namespace

std::unique_ptr<HIDTemperatureSensors> HIDTemperatureSensors::open(const fs::path& hwmonClass) {
  std::error_code ec;
  if (!fs::is_directory(hwmonClass, ec)) return nullptr;
  std::unique_ptr<HIDTemperatureSensors> found(new HIDTemperatureSensors());
  for (const auto& device : sortedEntries(hwmonClass)) {
    const auto deviceName = sysfs::readLine(device / "name");
    if (!deviceName) continue;
    for (const auto& file : sortedEntries(device)) {
      const auto name = file.filename().string();
      if (!name.starts_with("temp") || !name.ends_with("_input")) continue;
      const auto stem = name.substr(0, name.size() - 6);
      const auto label = sysfs::readLine(device / (stem + "_label"));
      found->sensors_.emplace_back(*deviceName + " " + (label && !label->empty() ? *label : stem), file);
    }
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
