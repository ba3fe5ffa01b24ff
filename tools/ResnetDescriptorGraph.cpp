// Writes the residual face-descriptor network as a graph our model loader reads, from the weights
// manifest of its package: the graph (model.json form) and the shard of the graph's own constants.
// Usage: resnet-descriptor-graph <package weights manifest> <output folder>
// Prints the SHA-256 of both files for the manifest.

#include "QuorvaleUnlockCore/faces/ResnetDescriptorGraph.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "QuorvaleUnlockCore/models/ModelManifest.h"

using namespace quorvale;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <package weights manifest> <output folder>\n", argv[0]);
    return 2;
  }
  nlohmann::json weights;
  try {
    std::ifstream in(argv[1]);
    weights = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  auto files = ResnetDescriptorGraph::generate(weights);
  if (!files) {
    std::fprintf(stderr, "%s\n", files.error().c_str());
    return 1;
  }
  const std::filesystem::path out(argv[2]);
  const auto graph = out / "resnet-descriptor.json";
  const auto constants = out / ResnetDescriptorGraph::constantsFile;
  std::ofstream(graph, std::ios::binary) << files->modelJson;
  std::ofstream(constants, std::ios::binary)
      .write(reinterpret_cast<const char*>(files->constants.data()), std::streamsize(files->constants.size()));
  const std::vector<std::uint8_t> graphBytes(files->modelJson.begin(), files->modelJson.end());
  std::printf("%s %s\n%s %s\n", sha256Hex(graphBytes).c_str(), graph.filename().c_str(),
              sha256Hex(files->constants).c_str(), constants.filename().c_str());
  return 0;
}
