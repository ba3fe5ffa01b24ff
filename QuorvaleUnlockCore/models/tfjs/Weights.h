#pragma once
// The weights of a graph model: the shards model.json names, beside it, decoded to floats by name.

#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>

#include "QuorvaleUnlockCore/models/tfjs/Network.h"

namespace quorvale::tfjsgraph {

// Every tensor of the graph's weights manifest; a shard outside the folder, a type it can't decode or a
// size that doesn't match the shards is refused.
std::expected<Constants, ModelError> readWeights(const std::filesystem::path& folder, const nlohmann::json& graph);

}  // namespace quorvale::tfjsgraph
