#include "QuorvaleKit/power/SMC.h"

#include <algorithm>
#include <cstdlib>

#include "QuorvaleKit/power/HwmonChip.h"
#include "QuorvaleKit/system/linux/SysfsText.h"

namespace quorvale {

namespace fs = std::filesystem;

namespace {

// A controller key is exactly four printable ASCII characters.
bool isControllerKey(std::string_view key) {
  return key.size() == 4 && std::ranges::all_of(key, [](char c) {
           const auto byte = static_cast<unsigned char>(c);
           return byte >= 32 && byte <= 126;
         });
}

}  // namespace

std::optional<AppleSMCHwmon> AppleSMCHwmon::find(const fs::path& hwmonClass) {
  for (const auto& chip : HwmonChip::discover(hwmonClass)) {
    // The driver names its chip "applesmc" and labels each temperature with its controller key.
    if (chip.name != "applesmc") continue;
    AppleSMCHwmon found(chip.folder);
    for (const auto& input : chip.temperatures) {
      if (input.label && isControllerKey(*input.label)) found.temperatureInputs_[*input.label] = input.input;
    }
    found.fanCount_ = static_cast<int>(chip.fans.size());
    if (!found.temperatureInputs_.empty() || found.fanCount_ > 0) return found;
  }
  return std::nullopt;
}

std::optional<double> AppleSMCHwmon::value(std::string_view key) {
  if (key == "FNum") return static_cast<double>(fanCount_);
  if (auto it = temperatureInputs_.find(std::string(key)); it != temperatureInputs_.end()) {
    const auto milli = sysfs::readSigned(it->second);
    if (!milli) return std::nullopt;
    return static_cast<double>(*milli) / 1000.0;
  }
  // Fans: F<hex index><Ac|Mn|Mx> are fan<index + 1>_input, _min and _max, in rpm.
  if (key.size() >= 4 && key.front() == 'F') {
    const auto suffix = key.substr(key.size() - 2);
    const char* file = suffix == "Ac" ? "input" : suffix == "Mn" ? "min" : suffix == "Mx" ? "max" : nullptr;
    if (!file) return std::nullopt;
    const auto digits = key.substr(1, key.size() - 3);
    char* end = nullptr;
    const std::string digitText(digits);
    const long index = std::strtol(digitText.c_str(), &end, 16);
    if (digitText.empty() || *end != '\0' || index < 0) return std::nullopt;
    const auto rpm = sysfs::readSigned(folder_ / ("fan" + std::to_string(index + 1) + "_" + file));
    if (!rpm) return std::nullopt;
    return static_cast<double>(*rpm);
  }
  return std::nullopt;
}

}  // namespace quorvale
