#pragma once
// From a graph's nodes to the network's steps: one step per node the outputs read, each checked as it is
// made, so a graph the network can't run is refused with the node at fault named.

#include <expected>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/models/tfjs/Network.h"
#include "QuorvaleUnlockCore/models/tfjs/NodeTable.h"

namespace quorvale::tfjsgraph {

// Builds the input and then the steps of each output, in order, into `net` (its input and outputs too).
std::expected<void, ModelError> buildSteps(const NodeTable& nodes, const Constants& constants,
                                           const std::string& inputNode, const std::vector<std::string>& outputNodes,
                                           Network& net);

}  // namespace quorvale::tfjsgraph
