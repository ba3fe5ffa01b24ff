#pragma once
// The system management controller of Apple hardware: four-character keys and their raw values
// (SMCDecoder, pure), and the keys Linux's applesmc driver publishes in hwmon.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvale {

namespace SMCDecoder {
// The code of a key of exactly four printable ASCII characters, first character highest.
std::optional<std::uint32_t> keyCode(std::string_view key);
// The four characters of a key or type code, "?" for those outside printable ASCII.
std::string keyText(std::uint32_t code);
// The number the raw bytes of a data type stand for; none for a wrong width, an unknown type or
// a value that is not finite.
std::optional<double> decode(const std::vector<std::uint8_t>& bytes, std::string_view type);
}  // namespace SMCDecoder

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
