#pragma once
// Where the face models are in the build tree, and the reference runtime run through Node.

#include <filesystem>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/faces/FaceIdentity.h"
#include "QuorvaleUnlockCore/models/ModelManifest.h"
#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"
#include "QuorvaleUnlockCore/scan/CameraFaceScanner.h"

namespace quorvale::test {

// The manifests in the source tree and the model files installed from npm by scripts/bootstrap.
ModelFolder buildModelFolder();

// Face samples from every twentieth frame of a clip, as the enrolment would save them, up to `count`.
std::vector<FaceSample> samplesFromClip(const RecognitionModels& models, const std::filesystem::path& clip,
                                        std::size_t count = 4);
// True when the model files are there.
bool modelFilesPresent();
// The npm folder with @tensorflow/tfjs, when installed and the configured Node.js (QUORVALE_NODE) runs.
std::optional<std::filesystem::path> tfjsNodeModules();

// Runs the graph with tfjs on each NCHW blob; per blob, the tensors of the named nodes (graph layout).
std::optional<std::vector<std::vector<ModelTensor>>> tfjsOutputs(const std::filesystem::path& modelJson,
                                                                 const std::string& inputNode,
                                                                 const std::vector<std::string>& outputNodes,
                                                                 const std::vector<cv::Mat>& blobs, std::string* error);

// The face-descriptor package's own network run in node on 150 × 150 chips (8-bit BGR); one raw
// descriptor per chip.
std::optional<std::vector<std::vector<float>>> packageDescriptors(const std::vector<cv::Mat>& chips,
                                                                  std::string* error);
// The package folder of the face-descriptor weights.
std::filesystem::path descriptorPackageDir();

// Debian's Python with Arm NN (python3-pyarmnn), which reads TensorFlow Lite files itself; none when missing.
std::optional<std::filesystem::path> armnnPython();
// Runs a TensorFlow Lite file with Arm NN's reference backend (tools/tflite-golden.py) on whole input
// batches, each in the file's own layout; per batch, the first output's values.
std::optional<std::vector<std::vector<float>>> armnnOutputs(const std::filesystem::path& model,
                                                            const std::vector<std::vector<float>>& batches,
                                                            std::string* error);

// Every face photograph of the fixtures (person folders and scenes), sorted.
std::vector<std::filesystem::path> facePhotographs(bool scenes);

}  // namespace quorvale::test
