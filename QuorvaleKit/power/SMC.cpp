#include "QuorvaleKit/power/SMC.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "QuorvaleKit/power/HwmonChip.h"
#include "QuorvaleKit/power/SysfsText.h"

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

namespace {
void put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
         (std::uint32_t{at[3]} << 24);
}
}  // namespace

std::array<std::uint8_t, SMCParameterBlock::size> SMCParameterBlock::encode() const {
  std::array<std::uint8_t, size> raw{};
  put32(raw.data(), key);
  put32(raw.data() + 28, dataSize);
  put32(raw.data() + 32, dataType);
  raw[40] = result;
  raw[42] = command;
  std::memcpy(raw.data() + 48, bytes.data(), bytes.size());
  return raw;
}

std::optional<SMCParameterBlock> SMCParameterBlock::decode(const std::vector<std::uint8_t>& raw) {
  if (raw.size() != size) return std::nullopt;
  SMCParameterBlock block;
  block.key = get32(raw.data());
  block.dataSize = get32(raw.data() + 28);
  block.dataType = get32(raw.data() + 32);
  block.result = raw[40];
  block.command = raw[42];
  std::memcpy(block.bytes.data(), raw.data() + 48, block.bytes.size());
  return block;
}

std::unique_ptr<SMCReader> SMCReader::open() { return nullptr; }

std::unique_ptr<SMCReader> SMCReader::open(std::unique_ptr<SMCTransport> transport) {
  if (!transport) return nullptr;
  return std::unique_ptr<SMCReader>(new SMCReader(std::move(transport)));
}

SMCReader::~SMCReader() { close(); }

void SMCReader::close() {
  std::lock_guard hold(lock_);
  if (transport_) transport_->close();
  transport_.reset();
  infos_.clear();
}

std::optional<SMCParameterBlock> SMCReader::call(std::uint8_t command, std::uint32_t code, SMCParameterBlock request) {
  if (!transport_) return std::nullopt;
  request.key = code;
  request.command = command;
  const auto reply = transport_->call(request.encode());
  if (!reply) return std::nullopt;
  auto block = SMCParameterBlock::decode(*reply);
  if (!block || block->result != 0) return std::nullopt;
  return block;
}

std::optional<SMCReader::KeyInfo> SMCReader::lockedKeyInfo(std::uint32_t code) {
  if (auto it = infos_.find(code); it != infos_.end()) return it->second;
  std::optional<KeyInfo> info;
  if (auto reply = call(SMCParameterBlock::readKeyInfo, code, {})) {
    if (reply->dataSize >= 1 && reply->dataSize <= 32) {
      info = KeyInfo{static_cast<int>(reply->dataSize), SMCDecoder::keyText(reply->dataType)};
    }
  }
  infos_[code] = info;
  return info;
}

std::optional<SMCReader::KeyInfo> SMCReader::keyInfo(std::string_view key) {
  const auto code = SMCDecoder::keyCode(key);
  if (!code) return std::nullopt;
  std::lock_guard hold(lock_);
  return lockedKeyInfo(*code);
}

std::optional<std::pair<std::vector<std::uint8_t>, std::string>> SMCReader::readBytes(std::string_view key) {
  const auto code = SMCDecoder::keyCode(key);
  if (!code) return std::nullopt;
  std::lock_guard hold(lock_);
  const auto info = lockedKeyInfo(*code);
  if (!info) return std::nullopt;
  SMCParameterBlock request;
  request.dataSize = static_cast<std::uint32_t>(info->size);
  const auto reply = call(SMCParameterBlock::readBytes, *code, request);
  if (!reply) return std::nullopt;
  return std::pair{std::vector<std::uint8_t>(reply->bytes.begin(), reply->bytes.begin() + info->size), info->type};
}

std::optional<double> SMCReader::value(std::string_view key) {
  const auto raw = readBytes(key);
  if (!raw) return std::nullopt;
  return SMCDecoder::decode(raw->first, raw->second);
}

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
