#pragma once
// A TensorFlow.js graph model (model.json and its weight shards) rebuilt as an OpenCV dnn network.
// Only the part of the graph that feeds the requested outputs is built; predictions run one at a time.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/models/ModelManifest.h"

namespace quorvale {

// A tensor in the graph's own layout (NHWC for images), batch included.
struct ModelTensor {
  std::vector<int> shape;
  std::vector<float> values;
};

class TfjsGraphModel {
 public:
  // Builds the network for the manifest's outputs from the files in `files` (already digest-checked).
  static std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> load(const std::filesystem::path& files,
                                                                         const ModelManifest& manifest);
  // Same, for any graph and any of its nodes (the loader's own tests).
  static std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> load(const std::filesystem::path& modelJson,
                                                                         const std::string& inputNode,
                                                                         const std::vector<std::string>& outputNodes);

  int inputHeight() const { return inputShape_[1]; }
  int inputWidth() const { return inputShape_[2]; }
  int inputChannels() const { return inputShape_[3]; }

  // One image as an NCHW float blob (1 × C × H × W) to the outputs, in the order they were asked for.
  std::expected<std::vector<ModelTensor>, ModelError> predict(const cv::Mat& blob);

  // The network layer's type that a graph node became ("" when the node isn't a layer of its own).
  std::string layerType(const std::string& node) const;

 private:
  TfjsGraphModel() = default;
  std::mutex lock_;
  cv::dnn::Net net_;
  std::vector<int> inputShape_;  // NHWC
  std::vector<std::string> outputLayers_;
  std::vector<std::vector<int>> outputShapes_;  // graph layout
  std::vector<bool> outputsTransposed_;         // NCHW in the network, NHWC in the graph
};

// Converts an 8-bit 3-channel picture (BGR, as OpenCV holds it) to the NCHW blob a manifest's input describes.
cv::Mat modelInputBlob(const cv::Mat& bgr, const ModelManifest::Input& input);

}  // namespace quorvale
