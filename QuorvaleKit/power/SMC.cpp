#include "QuorvaleKit/power/SMC.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "QuorvaleKit/power/HwmonChip.h"
#include "QuorvaleKit/system/linux/SysfsText.h"

namespace quorvale {

namespace fs = std::filesystem;

namespace SMCDecoder {

std::optional<std::uint32_t> keyCode(std::string_view key) {
  if (key.size() != 4) return std::nullopt;
  std::uint32_t code = 0;
  for (char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 126) return std::nullopt;
    code = (code << 8) | byte;
  }
  return code;
}

std::string keyText(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<unsigned char>((code >> shift) & 0xFF);
    text.push_back(byte < 32 || byte > 126 ? '?' : static_cast<char>(byte));
  }
  return text;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<double> fixedPoint(const std::vector<std::uint8_t>& bytes, std::string_view type) {
  if (type.size() != 4 || bytes.size() != 2) return std::nullopt;
  const int i = hexValue(type[2]);
  const int f = hexValue(type[3]);
  if (i < 0 || f < 0) return std::nullopt;
  const auto raw = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
  const double scale = std::ldexp(1.0, f);
  if (type.starts_with("fp") && i + f == 16) return raw / scale;
  if (type.starts_with("sp") && i + f == 15) return static_cast<std::int16_t>(raw) / scale;
  return std::nullopt;
}

std::optional<double> integer(const std::vector<std::uint8_t>& bytes, std::string_view type) {
  const auto need = [&](std::size_t n) { return bytes.size() == n; };
  if (type == "ui8 " || type == "flag") return need(1) ? std::optional<double>(bytes[0]) : std::nullopt;
  if (type == "si8 ") return need(1) ? std::optional<double>(static_cast<std::int8_t>(bytes[0])) : std::nullopt;
  if (type == "ui16") {
    if (!need(2)) return std::nullopt;
    return static_cast<double>(static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]));
  }
  if (type == "si16") {
    if (!need(2)) return std::nullopt;
    return static_cast<double>(static_cast<std::int16_t>((bytes[0] << 8) | bytes[1]));
  }
  if (type == "ui32") {
    if (!need(4)) return std::nullopt;
    return static_cast<double>((std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                               (std::uint32_t{bytes[2]} << 8) | bytes[3]);
  }
  return fixedPoint(bytes, type);
}

}  // namespace

std::optional<double> decode(const std::vector<std::uint8_t>& bytes, std::string_view type) {
  std::optional<double> value;
  if (type == "flt ") {
    if (bytes.size() != 4) return std::nullopt;
    const std::uint32_t bits = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                               (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    value = static_cast<double>(std::bit_cast<float>(bits));
  } else {
    value = integer(bytes, type);
  }
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace SMCDecoder

std::optional<AppleSMCHwmon> AppleSMCHwmon::find(const fs::path& hwmonClass) {
  for (const auto& chip : HwmonChip::discover(hwmonClass)) {
    // The driver names its chip "applesmc" and labels each temperature with its controller key.
    if (chip.name != "applesmc") continue;
    AppleSMCHwmon found(chip.folder);
    for (const auto& input : chip.temperatures) {
      if (input.label && SMCDecoder::keyCode(*input.label)) found.temperatureInputs_[*input.label] = input.input;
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
