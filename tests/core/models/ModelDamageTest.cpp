// Damaged model files, re-stamped with their new digest in the manifest so that the damage gets
// past the digest check and reaches the parsers: every loader of the shipped resources refuses
// each with a sentence of its own (or, for weights that still parse, builds a model), and never
// crashes, reads out of bounds or overflows (the sanitizers watch).

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"
#include "QuorvaleUnlockCore/faces/FaceresEmbedder.h"
#include "QuorvaleUnlockCore/faces/ResnetEmbedder.h"
#include "QuorvaleUnlockCore/liveness/MiniFASNet.h"
#include "QuorvaleUnlockCore/models/ModelManifest.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a load came to: built, or refused with the text of its error and whether that was the digest.
struct Outcome {
  bool built = false;
  bool digestRefused = false;
  std::string text;
};

template <typename Result>
Outcome outcomeOf(const Result& result) {
  if (result) return {true, false, {}};
  const std::string message = result.error().message();
  return {false, message.find("SHA-256") != std::string::npos, message};
}

struct Loader {
  std::string name;
  std::vector<std::string> manifests;  // the resources it opens
  std::function<Outcome(const ModelFolder&)> load;
};

const std::vector<Loader>& loaders() {
  static const std::vector<Loader> all{
      {"descriptor embedder",
       {"resnet-descriptor"},
       [](const ModelFolder& f) { return outcomeOf(ResnetEmbedder::load(f)); }},
      {"faceres embedder", {"faceres"}, [](const ModelFolder& f) { return outcomeOf(FaceresEmbedder::load(f)); }},
      {"face mesh",
       {"blazeface-front", "facemesh", "iris"},
       [](const ModelFolder& f) { return outcomeOf(FaceMeshDetector::load(f)); }},
      {"real-face networks",
       {"minifasnet-v1se", "minifasnet-v2"},
       [](const ModelFolder& f) { return outcomeOf(MiniFASNet::load(f)); }},
  };
  return all;
}

// The shipped folders seen through links, so that one file at a time can be swapped for a damaged copy.
struct Shadow {
  test::TempDir dir;
  ModelFolder real = test::buildModelFolder();
  ModelFolder folder() const { return {dir / "manifests", dir / "files"}; }

  Shadow() {
    for (const auto& [from, to] :
         {std::pair{real.manifests, dir / "manifests"}, std::pair{real.files, dir / "files"}}) {
      fs::create_directories(to);
      for (const auto& entry : fs::directory_iterator(from))
        fs::create_symlink(entry.path(), to / entry.path().filename());
    }
  }
  // Where the loaders look for a file a manifest names: beside the manifests when it ships there.
  fs::path locate(const std::string& file) const {
    return fs::exists(dir / "manifests" / file) && !fs::exists(dir / "files" / file) ? dir / "manifests" / file
                                                                                     : dir / "files" / file;
  }
  json manifest(const std::string& resource) const {
    return json::parse(readText(dir / "manifests" / (resource + ".manifest.json")));
  }
  void writeManifest(const std::string& resource, const json& j) const {
    const fs::path path = dir / "manifests" / (resource + ".manifest.json");
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << j.dump(2);
  }
  // Writes the damaged bytes in place of the file and stamps their digest in every manifest naming it.
  void damage(const std::vector<std::string>& resources, const std::string& file, const std::string& bytes) const {
    for (const auto& at : {dir / "manifests" / file, dir / "files" / file}) {
      if (!fs::exists(fs::symlink_status(at))) continue;
      fs::remove(at);
      std::ofstream(at, std::ios::binary) << bytes;
    }
    for (const auto& resource : resources) {
      json j = manifest(resource);
      if (!j["sha256"].contains(file)) continue;
      j["sha256"][file] = sha256Hex(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      writeManifest(resource, j);
    }
  }
};

struct Damage {
  std::string what;
  bool mustFail;  // false where the damaged bytes may still be a model, only different
  std::function<std::string(const std::string&, bool isJson)> apply;
};

const std::vector<Damage> damages{
    {"empty", true, [](const std::string&, bool) { return std::string(); }},
    {"cut to a tenth", true, [](const std::string& b, bool) { return b.substr(0, b.size() / 10); }},
    {"cut short by seven bytes", true, [](const std::string& b, bool) { return b.substr(0, b.size() - 7); }},
    {"another shape of JSON", true,
     [](const std::string& b, bool isJson) {
       return isJson ? std::string("{\"modelTopology\":{\"node\":[{\"name\":7}]},\"weightsManifest\":[{}]}")
                     : b.substr(0, 3);
     }},
    {"nested far too deep", true,
     [](const std::string& b, bool isJson) { return isJson ? std::string(200000, '[') : b.substr(b.size() / 2); }},
    {"bytes flipped throughout", false,
     [](const std::string& b, bool) {
       std::string out = b;
       for (std::size_t i = 0; i < 64 && !out.empty(); ++i) out[(i * 7919 * 104729) % out.size()] ^= 0x5a;
       return out;
     }},
};

TEST(ModelDamage, EveryShippedFileDamagedReachesItsParserAndIsRefused) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
  int reachedParsers = 0;
  for (const auto& loader : loaders()) {
    // The untouched resources load, so that every refusal below is the damage's.
    {
      Shadow intact;
      const Outcome outcome = loader.load(intact.folder());
      ASSERT_TRUE(outcome.built) << loader.name << ": " << outcome.text;
    }
    std::set<std::string> files;
    {
      Shadow shadow;
      for (const auto& resource : loader.manifests) {
        const json manifest = shadow.manifest(resource);
        for (const auto& [file, digest] : manifest["sha256"].items()) files.insert(file);
      }
    }
    for (const auto& file : files) {
      for (const auto& damage : damages) {
        Shadow shadow;
        const std::string original = readText(shadow.locate(file));
        shadow.damage(loader.manifests, file, damage.apply(original, file.ends_with(".json")));
        const Outcome outcome = loader.load(shadow.folder());
        const std::string where = loader.name + ", " + file + ", " + damage.what;
        EXPECT_FALSE(outcome.digestRefused) << where << ": stopped at the digest: " << outcome.text;
        if (damage.mustFail) {
          EXPECT_FALSE(outcome.built) << where;
        }
        if (!outcome.built) {
          EXPECT_FALSE(outcome.text.empty()) << where;
        }
        if (!outcome.digestRefused) ++reachedParsers;
      }
    }
  }
  EXPECT_GE(reachedParsers, 60);
}

// Output dimensions whose product does not fit, or that are not sizes at all, are refused when the
// manifest is read, for every shipped resource.
TEST(ModelDamage, HostileOutputDimensionsAreRefusedWithoutOverflow) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
  const std::vector<json> shapes{{2147483647, 2147483647, 3}, {65536, 65536, 65536, 65536}, {-1, -1}, {0}, {-128}};
  for (const auto& loader : loaders()) {
    for (const auto& shape : shapes) {
      Shadow shadow;
      for (const auto& resource : loader.manifests) {
        json j = shadow.manifest(resource);
        for (auto& output : j["outputs"]) output["shape"] = shape;
        shadow.writeManifest(resource, j);
      }
      const Outcome outcome = loader.load(shadow.folder());
      EXPECT_FALSE(outcome.built) << loader.name << " " << shape.dump();
      EXPECT_NE(outcome.text.find("has no possible size"), std::string::npos)
          << loader.name << " " << shape.dump() << ": " << outcome.text;
    }
  }
}

TEST(ModelManifestOutput, CountsWithCheckedArithmetic) {
  const std::vector<std::pair<std::vector<int>, std::optional<std::int64_t>>> cases{
      {{1024}, 1024},
      {{}, 1},
      {{2147483647, 2147483647}, std::int64_t{2147483647} * 2147483647},
      {{2147483647, 2147483647, 3}, std::nullopt},
      {{65536, 65536, 65536, 65536}, std::nullopt},
      {{-1, -1}, std::nullopt},
      {{3, 0}, std::nullopt},
      {{-2147483647 - 1}, std::nullopt},
  };
  for (const auto& [shape, count] : cases) {
    EXPECT_EQ((ModelManifest::Output{"o", "n", shape}.count()), count) << ::testing::PrintToString(shape);
  }
}

}  // namespace
}  // namespace quorvale
