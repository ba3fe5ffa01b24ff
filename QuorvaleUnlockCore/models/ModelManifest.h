#pragma once
// A model resource: its manifest (identifier, files with their SHA-256, input and output mapping)
// checked against what an adapter expects before the graph is built.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvale {

// Failures of the model runtime; each adapter turns them into its own error with its own sentences.
struct ModelError {
  enum class Kind { notFound, loadFailed, wrongModel, unexpectedInput, unexpectedOutput, pixelBuffer };
  Kind kind = Kind::loadFailed;
  std::string detail;
  friend bool operator==(const ModelError&, const ModelError&) = default;

  // A model file that cannot be read as the graph it claims to be.
  static ModelError loadFailed(std::string detail) { return {Kind::loadFailed, std::move(detail)}; }
};

// More elements than any tensor of the face models holds: a larger shape in a graph file is damage.
inline constexpr std::int64_t kMaxTensorElements = std::int64_t{1} << 28;

// A tensor in the graph's own layout (NHWC for images), batch included: a prediction's output, or a
// constant of a graph being built.
struct ModelTensor {
  std::vector<int> shape;
  std::vector<float> values;
};

struct ModelManifest {
  struct Input {
    std::string name;
    std::string node;
    std::vector<int> shape;  // height, width, channels
    std::string channelOrder = "RGB";
    float scale = 1;  // model value = pixel × scale + offset
    float offset = 0;
  };
  struct Output {
    std::string name;
    std::string node;
    std::vector<int> shape;  // without the batch
    // The number of values; none when a dimension is not positive or the product does not fit.
    std::optional<std::int64_t> count() const;
  };
  struct CalibrationMean {
    std::string file;  // little-endian 32-bit floats
    std::string sha256;
  };

  std::string identifier;
  std::string model;                          // the graph's model.json
  std::map<std::string, std::string> sha256;  // every file of the model, with its hex digest
  Input input;
  std::vector<Output> outputs;
  std::optional<CalibrationMean> calibrationMean;

  static std::expected<ModelManifest, ModelError> read(const std::filesystem::path& path);
  const Output* output(const std::string& name) const;
};

// Where the manifests and the model files are; one folder once installed, two in a build tree.
struct ModelFolder {
  std::filesystem::path manifests;
  std::filesystem::path files;
  // The installed resource folder, or the one named by QUORVALE_MODELS_DIR.
  static ModelFolder installed();
};

// What an adapter requires of its resource.
struct ModelExpectation {
  std::string identifier;
  int inputWidth = 0;
  int inputHeight = 0;
  std::vector<std::pair<std::string, std::int64_t>> outputs;  // name, element count
};

// A model file in the TensorFlow Lite format (named *.tflite) rather than a TF.js graph.
bool isTfliteModel(const std::string& model);

std::string sha256Hex(const std::vector<std::uint8_t>& bytes);
// The largest model file read: the shipped ones are under 8 MB.
inline constexpr std::size_t kMaxModelFileBytes = 64u << 20;
// A model file's bytes: a plain file (a link is followed to one) of at most kMaxModelFileBytes.
std::expected<std::vector<std::uint8_t>, ModelError> readModelFile(const std::filesystem::path& path);

// Reads the manifest named `<name>.manifest.json` and checks it against the expectation and the files'
// digests: missing files give notFound, a foreign identifier or digest wrongModel, a wrong input size
// unexpectedInput, a missing output or a wrong element count unexpectedOutput.
std::expected<ModelManifest, ModelError> openModelResource(const ModelFolder& folder, const std::string& name,
                                                           const ModelExpectation& expected);

// The calibration vector that ships with a resource, checked against its digest and length.
std::expected<std::vector<float>, ModelError> readCalibrationMean(const ModelFolder& folder,
                                                                  const ModelManifest& manifest, std::size_t count);

}  // namespace quorvale
