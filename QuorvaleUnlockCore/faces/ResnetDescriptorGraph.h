#pragma once
// The residual face-descriptor network (150 × 150 RGB in, 128 values out) written as a graph our
// model loader reads, from the weights manifest its package ships: the graph and a small shard of its own constants.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorvale::ResnetDescriptorGraph {

inline constexpr int side = 150;
inline constexpr const char* inputNode = "input";
inline constexpr const char* outputNode = "descriptor";
inline constexpr const char* constantsFile = "resnet-descriptor-constants.bin";

struct Files {
  std::string modelJson;
  std::vector<std::uint8_t> constants;
};

// `weightsManifest` is the package's manifest (one group naming its shard); any weight missing or of
// an unexpected shape gives a sentence saying which.
std::expected<Files, std::string> generate(const nlohmann::json& weightsManifest);

}  // namespace quorvale::ResnetDescriptorGraph
