#include "tests/support/ModelTestSupport.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/videoio.hpp>

#include "QuorvaleUnlockCore/faces/FaceRecognizer.h"
#include "tests/support/TestSupport.h"

namespace quorvale::test {

namespace fs = std::filesystem;

std::vector<FaceSample> samplesFromClip(const RecognitionModels& models, const std::filesystem::path& clip,
                                        std::size_t count) {
  std::vector<FaceSample> samples;
  const FaceRecognizer recognizer(models.detector, models.embedder);
  cv::VideoCapture video(clip.string());
  cv::Mat frame;
  for (int index = 0; samples.size() < count && video.read(frame); ++index) {
    if (index % 20 != 0) continue;
    auto faces = models.detector->detectFaces(frame);
    if (!faces) continue;
    const auto face = FaceRecognizer::primaryFace(*faces);
    if (!face) continue;
    if (auto recognition = recognizer.recognize(*face, frame))
      samples.push_back(FaceSample{recognition->embedding, std::nullopt, 0, face->quality});
  }
  return samples;
}

ModelFolder buildModelFolder() { return {QUORVALE_MODEL_MANIFESTS_DIR, QUORVALE_MODEL_FILES_DIR}; }

bool modelFilesPresent() { return fs::is_regular_file(fs::path(QUORVALE_MODEL_FILES_DIR) / "faceres.json"); }

std::string nodeProgram() { return QUORVALE_NODE; }

std::optional<fs::path> tfjsNodeModules() {
  const fs::path modules = fs::path(QUORVALE_MODELS_NPM_DIR) / "node_modules";
  if (!fs::is_directory(modules / "@tensorflow" / "tfjs") || ::access(QUORVALE_NODE, X_OK) != 0) return std::nullopt;
  return modules;
}

std::optional<std::vector<std::vector<ModelTensor>>> tfjsOutputs(const fs::path& modelJson,
                                                                 const std::string& inputNode,
                                                                 const std::vector<std::string>& outputNodes,
                                                                 const std::vector<cv::Mat>& blobs,
                                                                 std::string* error) {
  const auto modules = tfjsNodeModules();
  if (!modules) {
    *error = "node or @tensorflow/tfjs missing";
    return std::nullopt;
  }
  TempDir dir;
  nlohmann::json request;
  request["outputs"] = outputNodes;
  request["inputs"] = nlohmann::json::array();
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    const cv::Mat& b = blobs[i];
    const int c = b.size[1], h = b.size[2], w = b.size[3];
    std::vector<float> nhwc(std::size_t(c) * h * w);
    const float* src = b.ptr<float>();
    for (int ch = 0; ch < c; ++ch)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) nhwc[(std::size_t(y) * w + x) * c + ch] = src[(std::size_t(ch) * h + y) * w + x];
    const std::string file = fmt::format("input{}.f32", i);
    std::ofstream(dir / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(nhwc.data()), std::streamsize(nhwc.size() * 4));
    request["inputs"].push_back({{"shape", {1, h, w, c}}, {"file", file}});
  }
  std::ofstream(dir / "request.json") << request.dump();
  ChildProcess node({nodeProgram(), (sourceDir() / "tools" / "tfjs-golden.js").string(), modules->string(),
                     modelJson.string(), inputNode, (dir / "request.json").string(), (dir / "answer.json").string()});
  const auto status = node.wait(600);
  if (status != 0) {
    *error = status ? fmt::format("node exited with {}", *status) : "node took too long";
    return std::nullopt;
  }
  std::ifstream in(dir / "answer.json");
  const auto answer = nlohmann::json::parse(in);
  std::vector<std::vector<ModelTensor>> result;
  for (const auto& perInput : answer) {
    std::vector<ModelTensor> tensors;
    for (const auto& t : perInput)
      tensors.push_back({t.at("shape").get<std::vector<int>>(), t.at("values").get<std::vector<float>>()});
    result.push_back(std::move(tensors));
  }
  return result;
}

fs::path descriptorPackageDir() {
  return fs::path(QUORVALE_MODELS_NPM_DIR) / "node_modules" / "@vladmandic" / "face-api";
}

std::optional<std::vector<std::vector<float>>> packageDescriptors(const std::vector<cv::Mat>& chips,
                                                                  std::string* error) {
  const auto modules = tfjsNodeModules();
  if (!modules || !fs::is_directory(descriptorPackageDir())) {
    *error = "node, @tensorflow/tfjs or @vladmandic/face-api missing";
    return std::nullopt;
  }
  TempDir dir;
  nlohmann::json request;
  request["inputs"] = nlohmann::json::array();
  for (std::size_t i = 0; i < chips.size(); ++i) {
    const cv::Mat& chip = chips[i];
    if (chip.type() != CV_8UC3 || chip.rows != 150 || chip.cols != 150) {
      *error = "a chip isn’t 150 × 150 BGR";
      return std::nullopt;
    }
    std::vector<float> rgb;
    rgb.reserve(std::size_t(150) * 150 * 3);
    for (int y = 0; y < chip.rows; ++y)
      for (int x = 0; x < chip.cols; ++x) {
        const auto& p = chip.at<cv::Vec3b>(y, x);
        for (int c = 2; c >= 0; --c) rgb.push_back(float(p[c]));
      }
    const std::string file = fmt::format("chip{}.f32", i);
    std::ofstream(dir / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size() * 4));
    request["inputs"].push_back({{"file", file}});
  }
  std::ofstream(dir / "request.json") << request.dump();
  ChildProcess node({nodeProgram(), (sourceDir() / "tools" / "resnet-descriptor-golden.mjs").string(),
                     modules->string(), (dir / "request.json").string(), (dir / "answer.json").string()});
  const auto status = node.wait(600);
  if (status != 0) {
    *error = status ? fmt::format("node exited with {}", *status) : "node took too long";
    return std::nullopt;
  }
  std::ifstream in(dir / "answer.json");
  return nlohmann::json::parse(in).get<std::vector<std::vector<float>>>();
}

std::optional<fs::path> armnnPython() {
  // Debian's own interpreter: the package installs Arm NN for it, whatever Python comes first on PATH.
  const fs::path python = "/usr/bin/python3";
  if (!fs::exists(python)) return std::nullopt;
  ChildProcess probe({python.string(), "-c", "import pyarmnn"});
  if (probe.wait(120) != 0) return std::nullopt;
  return python;
}

std::optional<std::vector<std::vector<float>>> armnnOutputs(const fs::path& model,
                                                            const std::vector<std::vector<float>>& batches,
                                                            std::string* error) {
  const auto python = armnnPython();
  if (!python) {
    *error = "python3-pyarmnn missing";
    return std::nullopt;
  }
  TempDir dir;
  nlohmann::json request;
  request["inputs"] = nlohmann::json::array();
  for (std::size_t i = 0; i < batches.size(); ++i) {
    const std::string file = fmt::format("batch{}.f32", i);
    std::ofstream(dir / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(batches[i].data()), std::streamsize(batches[i].size() * 4));
    request["inputs"].push_back({{"file", file}});
  }
  std::ofstream(dir / "request.json") << request.dump();
  ChildProcess run({python->string(), (sourceDir() / "tools" / "tflite-golden.py").string(), model.string(),
                    (dir / "request.json").string(), (dir / "answer.json").string()});
  const auto status = run.wait(600);
  if (status != 0) {
    *error = status ? fmt::format("tflite-golden.py exited with {}", *status) : "tflite-golden.py took too long";
    return std::nullopt;
  }
  std::ifstream in(dir / "answer.json");
  return nlohmann::json::parse(in).get<std::vector<std::vector<float>>>();
}

std::vector<fs::path> facePhotographs(bool scenes) {
  std::vector<fs::path> out;
  const auto dir = faceFixturesDir();
  if (!dir) return out;
  for (const auto& entry : fs::recursive_directory_iterator(*dir)) {
    if (entry.path().extension() != ".jpg") continue;
    const bool isScene = entry.path().parent_path().filename() == "scenes";
    if (isScene == scenes) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quorvale::test
