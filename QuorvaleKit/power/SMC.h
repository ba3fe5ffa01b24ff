#pragma once
// The system management controller of Apple hardware: four-character keys, their raw values and
// the 80-byte parameter block its user client exchanges. SMCDecoder is pure; SMCReader talks to
// the controller through an SMCTransport and caches each key's size and type.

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

// The parameter block, in the host's (little-endian) byte order.
struct SMCParameterBlock {
  static constexpr std::size_t size = 80;
  static constexpr std::uint8_t readBytes = 5;
  static constexpr std::uint8_t readKeyInfo = 9;

  std::uint32_t key = 0;
  std::uint32_t dataSize = 0;
  std::uint32_t dataType = 0;
  std::uint8_t result = 0;
  std::uint8_t command = 0;
  std::array<std::uint8_t, 32> bytes{};

  std::array<std::uint8_t, size> encode() const;
  // Reads the fields a reply carries; none unless exactly 80 bytes.
  static std::optional<SMCParameterBlock> decode(const std::vector<std::uint8_t>& raw);
};

// One exchange with the controller's user client: the request block in, the reply block out,
// or none when the call itself failed.
class SMCTransport {
 public:
  virtual ~SMCTransport() = default;
  virtual std::optional<std::vector<std::uint8_t>> call(
      const std::array<std::uint8_t, SMCParameterBlock::size>& request) = 0;
  virtual void close() = 0;
};

class SMCReader {
 public:
  struct KeyInfo {
    int size = 0;
    std::string type;
    friend bool operator==(const KeyInfo&, const KeyInfo&) = default;
  };

  // A reader over the given transport (Linux has no user client for the controller; applesmc
  // machines are read through AppleSMCHwmon).
  static std::unique_ptr<SMCReader> open(std::unique_ptr<SMCTransport> transport);
  ~SMCReader();

  std::optional<KeyInfo> keyInfo(std::string_view key);
  std::optional<std::pair<std::vector<std::uint8_t>, std::string>> readBytes(std::string_view key);
  std::optional<double> value(std::string_view key);
  // Closes the connection and forgets the cache; every later read is none.
  void close();

 private:
  explicit SMCReader(std::unique_ptr<SMCTransport> transport) : transport_(std::move(transport)) {}
  std::optional<SMCParameterBlock> call(std::uint8_t command, std::uint32_t code, SMCParameterBlock request);
  std::optional<KeyInfo> lockedKeyInfo(std::uint32_t code);

  std::mutex lock_;
  std::unique_ptr<SMCTransport> transport_;
  std::map<std::uint32_t, std::optional<KeyInfo>> infos_;
};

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
