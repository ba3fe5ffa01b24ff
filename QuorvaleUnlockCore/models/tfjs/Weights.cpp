#include "QuorvaleUnlockCore/models/tfjs/Weights.h"

#include <fmt/format.h>

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

namespace quorvale::tfjsgraph {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

float halfToFloat(std::uint16_t h) {
  const std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
  std::uint32_t exponent = (h >> 10) & 0x1F;
  std::uint32_t mantissa = h & 0x3FF;
  std::uint32_t bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      exponent = 127 - 15 + 1;
      while (!(mantissa & 0x400)) {
        mantissa <<= 1;
        --exponent;
      }
      mantissa &= 0x3FF;
      bits = sign | (exponent << 23) | (mantissa << 13);
    }
  } else if (exponent == 0x1F) {
    bits = sign | 0x7F800000 | (mantissa << 13);
  } else {
    bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
  }
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

using Decoder = float (*)(const std::uint8_t* e, float scale, float minimum);

std::uint32_t le32(const std::uint8_t* e) {
  return std::uint32_t(e[0]) | std::uint32_t(e[1]) << 8 | std::uint32_t(e[2]) << 16 | std::uint32_t(e[3]) << 24;
}

// How each stored type reads one value, and its width; looked up once per tensor.
struct StoredType {
  std::size_t width;
  Decoder decode;
};
const std::map<std::string, StoredType, std::less<>> kStoredTypes = {
    {"float32",
     {4,
      [](const std::uint8_t* e, float, float) {
        const std::uint32_t bits = le32(e);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
      }}},
    {"int32", {4, [](const std::uint8_t* e, float, float) { return float(std::int32_t(le32(e))); }}},
    {"float16", {2, [](const std::uint8_t* e, float, float) { return halfToFloat(std::uint16_t(e[0] | e[1] << 8)); }}},
    {"uint16",
     {2, [](const std::uint8_t* e, float scale, float min) { return float(e[0] | e[1] << 8) * scale + min; }}},
    {"uint8", {1, [](const std::uint8_t* e, float scale, float min) { return float(e[0]) * scale + min; }}},
    {"bool", {1, [](const std::uint8_t* e, float, float) { return float(e[0]); }}},
};

}  // namespace

std::expected<Constants, ModelError> readWeights(const fs::path& folder, const json& graph) {
  Constants constants;
  for (const auto& group : graph.at("weightsManifest")) {
    std::vector<std::uint8_t> data;
    for (const auto& path : group.at("paths")) {
      // Shards sit beside model.json; a path that leads elsewhere is refused.
      const std::string file = path.get<std::string>();
      if (file.empty() || fs::path(file).filename().string() != file || file == "." || file == "..")
        return std::unexpected(ModelError::loadFailed(fmt::format("{} lies outside the model folder", file)));
      auto bytes = readModelFile(folder / file);
      if (!bytes) return std::unexpected(bytes.error());
      data.insert(data.end(), bytes->begin(), bytes->end());
    }
    std::size_t offset = 0;
    for (const auto& w : group.at("weights")) {
      ModelTensor c;
      const std::string name = w.at("name").get<std::string>();
      c.shape = w.at("shape").get<std::vector<int>>();
      const auto count = elementCount(c.shape);
      if (!count)
        return std::unexpected(ModelError::loadFailed(fmt::format("{} has a negative or too large size", name)));
      std::string stored = w.at("dtype").get<std::string>();
      float scale = 1, minimum = 0;
      if (w.contains("quantization")) {
        const auto& q = w["quantization"];
        stored = q.at("dtype").get<std::string>();
        scale = q.value("scale", 1.0f);
        minimum = q.value("min", 0.0f);
      }
      const auto type = kStoredTypes.find(stored);
      if (type == kStoredTypes.end())
        return std::unexpected(
            ModelError::loadFailed(fmt::format("{} is stored as {}, which isn\u2019t supported", name, stored)));
      const auto [width, decode] = type->second;
      if (std::size_t(*count) > (data.size() - offset) / width)
        return std::unexpected(ModelError::loadFailed(fmt::format("the weights end before {}", name)));
      const std::uint8_t* p = data.data() + offset;
      c.values.resize(std::size_t(*count));
      for (std::size_t i = 0; i < c.values.size(); ++i) c.values[i] = decode(p + i * width, scale, minimum);
      offset += c.values.size() * width;
      constants[name] = std::move(c);
    }
    if (offset != data.size())
      return std::unexpected(
          ModelError::loadFailed(fmt::format("the weights hold {} bytes, the graph reads {}", data.size(), offset)));
  }
  return constants;
}

}  // namespace quorvale::tfjsgraph
