// The face-descriptor graph written from its package's weights manifest: the shipped files are what
// the writer makes of the pinned package, and a manifest that doesn't fit the network is refused.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "QuorvaleUnlockCore/faces/ResnetDescriptorGraph.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

fs::path packageManifest() {
  return test::descriptorPackageDir() / "model" / "face_recognition_model-weights_manifest.json";
}

TEST(ResnetDescriptorGraph, ShippedGraphIsWhatTheWriterMakesOfThePackage) {
  QUORVALE_REQUIRE(fs::is_regular_file(packageManifest()), "the face-descriptor package (run scripts/bootstrap)");
  const auto files = ResnetDescriptorGraph::generate(nlohmann::json::parse(readAll(packageManifest())));
  ASSERT_TRUE(files.has_value()) << files.error();
  EXPECT_EQ(files->modelJson, readAll(test::sourceDir() / "models" / "resnet-descriptor.json"));
  const std::string constants(files->constants.begin(), files->constants.end());
  EXPECT_EQ(constants, readAll(test::sourceDir() / "models" / ResnetDescriptorGraph::constantsFile));

  // The graph's second shard is its own; every constant it names is covered by it exactly.
  const auto graph = nlohmann::json::parse(files->modelJson);
  const auto& own = graph.at("weightsManifest").at(1);
  EXPECT_EQ(own.at("paths"), nlohmann::json::array({ResnetDescriptorGraph::constantsFile}));
  std::size_t bytes = 0;
  for (const auto& w : own.at("weights")) {
    std::size_t count = 1;
    for (int d : w.at("shape").get<std::vector<int>>()) count *= std::size_t(d);
    bytes += 4 * count;
  }
  EXPECT_EQ(bytes, files->constants.size());
}

TEST(ResnetDescriptorGraph, RefusesManifestsThatDontFitTheNetwork) {
  QUORVALE_REQUIRE(fs::is_regular_file(packageManifest()), "the face-descriptor package (run scripts/bootstrap)");
  const auto good = nlohmann::json::parse(readAll(packageManifest()));
  auto& weights = good.at(0).at("weights");
  const auto without = [&](const std::string& name) {
    auto m = good;
    auto& w = m[0]["weights"];
    for (auto it = w.begin(); it != w.end(); ++it)
      if ((*it)["name"] == name) {
        w.erase(it);
        break;
      }
    return m;
  };
  const auto reshaped = [&](const std::string& name, std::vector<int> shape) {
    auto m = good;
    for (auto& w : m[0]["weights"])
      if (w["name"] == name) w["shape"] = shape;
    return m;
  };
  ASSERT_GT(weights.size(), 100u);
  struct Case {
    const char* what;
    nlohmann::json manifest;
    const char* mentions;
  };
  const Case cases[] = {
      {"a missing filter", without("conv128_1/conv2/conv/filters"), "conv128_1/conv2/conv/filters"},
      {"a missing scale", without("conv32_down/scale/weights"), "conv32_down/scale/weights"},
      {"the final matrix missing", without("fc"), "fc"},
      {"a filter of another size", reshaped("conv64_down/conv1/conv/filters", {3, 3, 32, 32}),
       "conv64_down/conv1/conv/filters"},
      {"a final matrix of another width", reshaped("fc", {256, 512}), "fc"},
      {"two groups", nlohmann::json::array({good[0], good[0]}), "one group"},
      {"not a manifest", nlohmann::json::object(), "one group"},
  };
  for (const auto& c : cases) {
    const auto r = ResnetDescriptorGraph::generate(c.manifest);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_NE(r.error().find(c.mentions), std::string::npos) << c.what << ": " << r.error();
  }
}

}  // namespace
}  // namespace quorvale
