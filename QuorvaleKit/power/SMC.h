#pragma once
// The system management controller of Apple hardware, as Linux's applesmc driver publishes it in hwmon:
// values by their four-character controller key.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvale {

// The values that Linux's applesmc driver publishes in its hwmon folder, by controller key:
// temperatures under the key in their label, fans as F<n>Ac, F<n>Mn, F<n>Mx and their count FNum.
class AppleSMCHwmon {
 public:
  // Looks for the driver's folder among hwmon devices under `hwmonClass`; none without it.
  static std::optional<AppleSMCHwmon> find(const std::filesystem::path& hwmonClass = "/sys/class/hwmon");
  std::optional<double> value(std::string_view key);

 private:
  explicit AppleSMCHwmon(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
  std::map<std::string, std::filesystem::path> temperatureInputs_;
  int fanCount_ = 0;
};

}  // namespace quorvale
