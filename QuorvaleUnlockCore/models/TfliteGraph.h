#pragma once
// Reads a small TensorFlow Lite image network (a FlatBuffer, read by hand with every offset and size
// checked) and restates it in the TF.js graph form the XNNPACK loader builds from, one picture per run
// whatever batch the file was made for. Only the operations such networks use are read; anything else is
// refused by name.

#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "QuorvaleUnlockCore/models/ModelManifest.h"

namespace quorvale {

struct TfliteGraph {
  nlohmann::json graph;  // {"modelTopology": {"node": [...]}}
  std::map<std::string, ModelTensor> constants;
  std::string input;   // the image input's node
  std::string output;  // the first output's node

  static std::expected<TfliteGraph, ModelError> read(std::span<const std::uint8_t> bytes);
};

}  // namespace quorvale
