// A model resource is checked before it is used: missing files, foreign digests and identifiers, a
// wrong input size or output count, and graphs the loader cannot build fail with their sentences.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "QuorvaleUnlockCore/faces/FaceresEmbedder.h"
#include "QuorvaleUnlockCore/faces/MobileFaceNetEmbedder.h"
#include "QuorvaleUnlockCore/models/ModelManifest.h"
#include "tests/support/FileTestSupport.h"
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
void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
std::string digestOf(const fs::path& p) {
  const auto text = readText(p);
  return sha256Hex(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A copy of the embedder's resource in a temporary folder, model files linked to the real ones.
struct Resource {
  test::TempDir dir;
  fs::path manifest() const { return dir.path() / "faceres.manifest.json"; }
  json read() const { return json::parse(readText(manifest())); }
  void write(const json& j) const { writeText(manifest(), j.dump(2)); }
  // Replaces a linked model file with a real copy that can be changed, and records its digest.
  void replaceFile(const std::string& name, const std::function<void(std::string&)>& change) const {
    std::string text = readText(dir.path() / name);
    change(text);
    fs::remove(dir.path() / name);
    writeText(dir.path() / name, text);
    json j = read();
    j["sha256"][name] = digestOf(dir.path() / name);
    write(j);
  }
  ModelFolder folder() const { return {dir.path(), dir.path()}; }

  Resource() {
    const ModelFolder real = test::buildModelFolder();
    fs::copy_file(real.manifests / "faceres.manifest.json", manifest());
    fs::copy_file(real.manifests / "faceres-calibration-mean.f32", dir.path() / "faceres-calibration-mean.f32");
    for (const auto& name : {"faceres.json", "faceres.bin"}) fs::create_symlink(real.files / name, dir.path() / name);
  }
};

struct FailureCase {
  std::string what;
  std::function<void(const Resource&)> spoil;
  FaceModelError::Kind kind;
  std::string sentence;  // whole, or its start when it ends with "…"
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

const std::vector<FailureCase> failures = {
    {"no manifest", [](const Resource& r) { fs::remove(r.manifest()); }, FaceModelError::Kind::notFound,
     "The face model isn\u2019t in the app (faceres.manifest.json). Reinstall Quorvale Unlock."},
    {"no weights", [](const Resource& r) { fs::remove(r.dir.path() / "faceres.bin"); }, FaceModelError::Kind::notFound,
     "The face model isn\u2019t in the app (faceres.bin). Reinstall Quorvale Unlock."},
    {"a directory where the graph should be",
     [](const Resource& r) {
       fs::remove(r.dir.path() / "faceres.json");
       fs::create_directory(r.dir.path() / "faceres.json");
     },
     FaceModelError::Kind::notFound, "The face model isn\u2019t in the app (faceres.json). Reinstall Quorvale Unlock."},
    {"changed weights",
     [](const Resource& r) {
       std::string text = readText(r.dir.path() / "faceres.bin");
       text[1000] ^= 1;
       fs::remove(r.dir.path() / "faceres.bin");
       writeText(r.dir.path() / "faceres.bin", text);
     },
     FaceModelError::Kind::wrongModel,
     "The face model isn\u2019t the one this version expects: faceres.bin doesn\u2019t have the expected SHA-256"},
    {"wrong digest in the manifest",
     [](const Resource& r) {
       json j = r.read();
       j["sha256"]["faceres.json"] = std::string(64, '0');
       r.write(j);
     },
     FaceModelError::Kind::wrongModel,
     "The face model isn\u2019t the one this version expects: faceres.json doesn\u2019t have the expected SHA-256"},
    {"foreign identifier",
     [](const Resource& r) {
       json j = r.read();
       j["identifier"] = "mobilefacenet-tfjs-1";
       r.write(j);
     },
     FaceModelError::Kind::wrongModel,
     "The face model isn\u2019t the one this version expects: identifier mobilefacenet-tfjs-1, expected "
     "faceres-tfjs-1"},
    {"no identifier",
     [](const Resource& r) {
       json j = r.read();
       j.erase("identifier");
       r.write(j);
     },
     FaceModelError::Kind::wrongModel,
     "The face model isn\u2019t the one this version expects: identifier missing, expected faceres-tfjs-1"},
    {"input size in the manifest",
     [](const Resource& r) {
       json j = r.read();
       j["input"]["shape"] = {96, 96, 3};
       r.write(j);
     },
     FaceModelError::Kind::unexpectedInput,
     "The face model takes the wrong input: 96 \u00d7 96, expected 224 \u00d7 224"},
    {"input size in the graph",
     [](const Resource& r) {
       r.replaceFile("faceres.json", [](std::string& text) {
         json g = json::parse(text);
         for (auto& n : g["modelTopology"]["node"])
           if (n["name"] == "input_1") {
             n["attr"]["shape"]["shape"]["dim"][1]["size"] = "112";
             n["attr"]["shape"]["shape"]["dim"][2]["size"] = "112";
           }
         text = g.dump();
       });
     },
     FaceModelError::Kind::unexpectedInput,
     "The face model takes the wrong input: 112 \u00d7 112, expected 224 \u00d7 224"},
    {"output count in the manifest",
     [](const Resource& r) {
       json j = r.read();
       j["outputs"][0]["shape"] = {128};
       r.write(j);
     },
     FaceModelError::Kind::unexpectedOutput, "The face model gave something unexpected: 128 values, expected 1024"},
    {"output count in the graph",
     [](const Resource& r) {
       json j = r.read();
       j["outputs"][0]["node"] = "feats/Relu";
       r.write(j);
     },
     FaceModelError::Kind::unexpectedOutput, "The face model gave something unexpected: 256 values, expected 1024"},
    {"no output of that name",
     [](const Resource& r) {
       json j = r.read();
       j["outputs"][0]["name"] = "descriptor";
       r.write(j);
     },
     FaceModelError::Kind::unexpectedOutput, "The face model gave something unexpected: no output named embedding"},
    {"an operation the loader doesn\u2019t know",
     [](const Resource& r) {
       r.replaceFile("faceres.json", [](std::string& text) {
         json g = json::parse(text);
         for (auto& n : g["modelTopology"]["node"])
           if (n["name"] == "conv1_relu/Relu") n["op"] = "Erf";
         text = g.dump();
       });
     },
     FaceModelError::Kind::loadFailed,
     "The face model couldn\u2019t be loaded: conv1_relu/Relu (Erf) isn\u2019t supported"},
    {"weights cut short",
     [](const Resource& r) { r.replaceFile("faceres.bin", [](std::string& text) { text.resize(text.size() / 2); }); },
     FaceModelError::Kind::loadFailed, "The face model couldn\u2019t be loaded: the weights end before \u2026"},
    {"a shard outside the model folder",
     [](const Resource& r) {
       r.replaceFile("faceres.json", [](std::string& text) {
         json g = json::parse(text);
         g["weightsManifest"][0]["paths"][0] = "../faceres.bin";
         text = g.dump();
       });
     },
     FaceModelError::Kind::loadFailed,
     "The face model couldn\u2019t be loaded: ../faceres.bin lies outside the model folder"},
    {"changed calibration mean",
     [](const Resource& r) {
       fs::path mean = r.dir.path() / "faceres-calibration-mean.f32";
       std::string text = readText(mean);
       text[0] ^= 1;
       writeText(mean, text);
     },
     FaceModelError::Kind::wrongModel,
     "The face model isn\u2019t the one this version expects: faceres-calibration-mean.f32 doesn\u2019t have the "
     "expected SHA-256"},
};

class ModelManifestFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ModelManifestFailureTest, FailsWithItsSentence) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
  const FailureCase& c = GetParam();
  Resource resource;
  c.spoil(resource);
  auto embedder = FaceresEmbedder::load(resource.folder());
  ASSERT_FALSE(embedder.has_value());
  EXPECT_EQ(embedder.error().kind, c.kind);
  const std::string ellipsis = "\u2026";
  if (c.sentence.ends_with(ellipsis))
    EXPECT_TRUE(embedder.error().message().starts_with(c.sentence.substr(0, c.sentence.size() - ellipsis.size())))
        << embedder.error().message();
  else
    EXPECT_EQ(embedder.error().message(), c.sentence);
}

INSTANTIATE_TEST_SUITE_P(Resources, ModelManifestFailureTest, ::testing::ValuesIn(failures),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// A model file is read only as a plain file of a sane size: a FIFO or device put in its place is
// refused at once instead of holding the loader, and a link (as the build tree makes) is followed.
TEST(ModelManifest, ModelFilesAreReadOnlyAsPlainFilesOfASaneSize) {
  test::TempDir dir;
  std::ofstream(dir / "model.bin", std::ios::binary) << "weights";
  std::filesystem::create_symlink(dir / "model.bin", dir / "linked.bin");
  ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
  // Sparse, so it takes no room on the disk.
  std::ofstream(dir / "huge.bin").put('x');
  std::filesystem::resize_file(dir / "huge.bin", kMaxModelFileBytes + 1);

  const auto plain = readModelFile(dir / "model.bin");
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string(plain->begin(), plain->end()), "weights");
  EXPECT_TRUE(readModelFile(dir / "linked.bin"));
  EXPECT_EQ(readModelFile(dir / "missing.bin").error().kind, ModelError::Kind::notFound);
  EXPECT_EQ(readModelFile(dir / "huge.bin").error().kind, ModelError::Kind::loadFailed);
  EXPECT_EQ(readModelFile("/dev/zero").error().kind, ModelError::Kind::notFound);
  std::optional<ModelError::Kind> fifo;
  EXPECT_TRUE(test::returnsDespiteFifo(dir / "fifo.bin", [&] {
    const auto read = readModelFile(dir / "fifo.bin");
    if (!read) fifo = read.error().kind;
  }));
  EXPECT_EQ(fifo, ModelError::Kind::notFound);
}

TEST(ModelManifest, TheUntouchedResourceLoads) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
  Resource resource;
  auto embedder = FaceresEmbedder::load(resource.folder());
  ASSERT_TRUE(embedder.has_value()) << embedder.error().message();
  EXPECT_EQ((*embedder)->modelIdentifier(), "faceres-tfjs-1");
  EXPECT_EQ((*embedder)->dimension(), 1024);
  EXPECT_EQ((*embedder)->inputSide(), 224);
}

// A TensorFlow Lite graph is checked like a TF.js one: its input's size, and a file the reader refuses
// (even one whose digest the manifest agrees with) fails as a model that can't be loaded.
TEST(ModelManifest, ATfliteGraphIsCheckedBeforeUse) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
  const ModelFolder real = test::buildModelFolder();
  test::TempDir dir;
  const auto manifest = dir / "mobilefacenet.manifest.json";
  fs::copy_file(real.manifests / "mobilefacenet.manifest.json", manifest);
  const std::string whole = readText(real.files / "MobileFaceNet.tflite");
  writeText(dir / "MobileFaceNet.tflite", whole);
  const ModelFolder folder{dir.path(), dir.path()};
  auto loaded = MobileFaceNetEmbedder::load(folder);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ((*loaded)->inputSide(), 112);

  // The manifest claims another input size than the file's.
  json j = json::parse(readText(manifest));
  j["input"]["shape"] = {150, 150, 3};
  writeText(manifest, j.dump());
  auto resized = openModelResource(folder, "mobilefacenet", {MobileFaceNetEmbedder::expectedIdentifier, 150, 150, {}});
  ASSERT_FALSE(resized.has_value());
  EXPECT_EQ(resized.error().kind, ModelError::Kind::unexpectedInput);
  EXPECT_EQ(resized.error().detail, "112 \u00d7 112, expected 150 \u00d7 150");

  // The file cut short, its digest recorded.
  fs::copy_file(real.manifests / "mobilefacenet.manifest.json", manifest, fs::copy_options::overwrite_existing);
  writeText(dir / "MobileFaceNet.tflite", whole.substr(0, whole.size() / 3));
  j = json::parse(readText(manifest));
  j["sha256"]["MobileFaceNet.tflite"] = digestOf(dir / "MobileFaceNet.tflite");
  writeText(manifest, j.dump());
  auto cut = MobileFaceNetEmbedder::load(folder);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().kind, FaceModelError::Kind::loadFailed);
  EXPECT_NE(cut.error().message().find("MobileFaceNet.tflite (the model file"), std::string::npos)
      << cut.error().message();
}

TEST(ModelManifest, EveryShippedManifestMatchesItsFiles) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
  const ModelFolder folder = test::buildModelFolder();
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(folder.manifests)) {
    if (!entry.path().string().ends_with(".manifest.json")) continue;
    auto m = ModelManifest::read(entry.path());
    ASSERT_TRUE(m.has_value()) << entry.path() << ": " << m.error().detail;
    for (const auto& [file, digest] : m->sha256) {
      // Models that ship in the repository sit beside their manifests.
      const auto path = fs::exists(folder.manifests / file) ? folder.manifests / file : folder.files / file;
      EXPECT_EQ(digestOf(path), digest) << file;
    }
    ++seen;
  }
  EXPECT_GE(seen, 4);
}

}  // namespace
}  // namespace quorvale
