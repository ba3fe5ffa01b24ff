#pragma once
// A TensorFlow.js graph model (model.json and its weight shards) compiled for XNNPACK, channels-last as
// the graph itself. Only the part of the graph that feeds the requested outputs is built; predictions run
// one at a time per model, each spread over the one thread pool all models share.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <opencv2/core/mat.hpp>
#include <span>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/models/ModelManifest.h"

namespace quorvale {

// How a graph's node attributes are written, for the readers that restate other formats as such a graph.
namespace TfjsGraphAttributes {
// A text as the graph stores it: base64 of its bytes.
std::string encoded(const std::string& s);
// An integer list attribute (the graph keeps the numbers as texts).
nlohmann::json intList(const std::vector<std::int64_t>& v);
// A text attribute.
nlohmann::json textAttr(const std::string& s);
}  // namespace TfjsGraphAttributes

// The threads every network's predictions share: one pool for the process, created on first use with
// half the cores (fewer when QUORVALE_MODEL_THREADS asks for fewer) and never resized. A prediction
// uses it only while the cores this process may run on have room for it (PoolThreadRule); otherwise,
// and for small layers, it runs on the calling thread.
namespace ModelThreads {
// Threads a prediction started now would use: the pool's size, or 1 when it stays on the calling thread.
int count();
// The pool's size (1 means no pool: every prediction runs on its calling thread).
int poolSize();
// Keeps predictions on their calling thread, or lets them use the pool again (for measuring).
void keepOnCaller(bool onCaller);
}  // namespace ModelThreads

class TfjsGraphModel {
 public:
  ~TfjsGraphModel();

  // Builds the network for the manifest's outputs from the files in `files` (already digest-checked).
  static std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> load(const std::filesystem::path& files,
                                                                         const ModelManifest& manifest);
  // Same, for any graph and any of its nodes (the loader's own tests).
  static std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> load(const std::filesystem::path& modelJson,
                                                                         const std::string& inputNode,
                                                                         const std::vector<std::string>& outputNodes);

  // A channel-first ONNX classifier, run channels-last like the others (see OnnxGraph); its first output.
  static std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> loadOnnx(std::span<const std::uint8_t> onnx);
  // A TensorFlow Lite network (see TfliteGraph), one picture per run; its first output.
  static std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> loadTflite(std::span<const std::uint8_t> tflite);

  int inputHeight() const;
  int inputWidth() const;
  int inputChannels() const;

  // One image as an NCHW float blob (1 × C × H × W) to the outputs, in the order they were asked for.
  std::expected<std::vector<ModelTensor>, ModelError> predict(const cv::Mat& blob);
  // One 8-bit BGR (or BGRA, alpha unread) picture of the input's size, turned into the input's values straight in the
  // network's own input buffer (nothing allocated for it).
  std::expected<std::vector<ModelTensor>, ModelError> predict(const cv::Mat& bgr, const ModelManifest::Input& input);

  // The kind of step a graph node became ("" when the node isn't a step of its own).
  std::string layerType(const std::string& node) const;

  struct Network;

 private:
  TfjsGraphModel();
  struct Weights;
  static std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> loadTflite(
      const std::filesystem::path& file, const std::string& inputNode, const std::vector<std::string>& outputNodes);
  static std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> assemble(
      const nlohmann::json& graph, const Weights& weights, const std::string& inputNode,
      const std::vector<std::string>& outputNodes);
  std::expected<std::vector<ModelTensor>, ModelError> run();
  std::mutex lock_;
  std::unique_ptr<Network> net_;
};

// Converts an 8-bit 3-channel picture (BGR, as OpenCV holds it) to the NCHW blob a manifest's input describes.
cv::Mat modelInputBlob(const cv::Mat& bgr, const ModelManifest::Input& input);

}  // namespace quorvale
