#pragma once
// Reads a small ONNX image classifier (channel-first) and restates it as a channels-last graph in the
// TF.js graph form the XNNPACK loader builds from: filters turned to height, width, input, output,
// explicit paddings kept, batch norms as a scale and a shift. Only the operations such classifiers use
// are read; anything else is refused by name.

#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/models/ModelManifest.h"

namespace quorvale {

struct OnnxGraph {
  nlohmann::json graph;  // {"modelTopology": {"node": [...]}}
  std::map<std::string, ModelTensor> constants;
  std::string input;   // the image input's node
  std::string output;  // the first output's node

  static std::expected<OnnxGraph, ModelError> read(std::span<const std::uint8_t> bytes);
};

}  // namespace quorvale
