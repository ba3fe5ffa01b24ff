#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "QuorvaleKit/foundation/CanonicalJson.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleUnlockCore/models/OnnxGraph.h"
#include "QuorvaleUnlockCore/models/TfliteGraph.h"
#include "QuorvaleUnlockCore/models/tfjs/Builder.h"
#include "QuorvaleUnlockCore/models/tfjs/Network.h"
#include "QuorvaleUnlockCore/models/tfjs/NodeTable.h"
#include "QuorvaleUnlockCore/models/tfjs/Planner.h"
#include "QuorvaleUnlockCore/models/tfjs/ThreadPool.h"
#include "QuorvaleUnlockCore/models/tfjs/Weights.h"

namespace quorvale {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Multiply-adds below which a layer runs on the calling thread alone.
constexpr std::int64_t kParallelWork = std::int64_t{1} << 21;

bool xnnpackReady() {
  static const bool ready = xnn_initialize(nullptr) == xnn_status_success;
  return ready;
}

xnn_status setupAll(TfjsGraphModel::Network& net, pthreadpool_t pool) {
  for (auto& s : net.steps)
    if (const xnn_status st = s.layer->setup(net, s, s.parallel ? pool : nullptr); st != xnn_status_success) return st;
  net.setUp = true;
  net.setUpFor = pool;
  return xnn_status_success;
}

}  // namespace

// ---- The model ----

struct TfjsGraphModel::Weights {
  const tfjsgraph::Constants& table;
};

TfjsGraphModel::TfjsGraphModel() : net_(std::make_unique<Network>()) {}
TfjsGraphModel::~TfjsGraphModel() = default;

int TfjsGraphModel::inputHeight() const { return net_->shape(net_->input)[1]; }
int TfjsGraphModel::inputWidth() const { return net_->shape(net_->input)[2]; }
int TfjsGraphModel::inputChannels() const { return net_->shape(net_->input)[3]; }

std::string TfjsGraphModel::layerType(const std::string& node) const {
  for (const auto& s : net_->steps)
    if (s.name == node) return s.layer->kind();
  return {};
}

std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> TfjsGraphModel::load(const fs::path& files,
                                                                                const ModelManifest& manifest) {
  std::vector<std::string> nodes;
  for (const auto& o : manifest.outputs) nodes.push_back(o.node);
  auto model = isTfliteModel(manifest.model) ? loadTflite(files / manifest.model, manifest.input.node, nodes)
                                             : load(files / manifest.model, manifest.input.node, nodes);
  if (!model) return model;
  for (std::size_t i = 0; i < manifest.outputs.size(); ++i) {
    const auto& shape = (*model)->net_->shape((*model)->net_->outputs[i]);
    const std::int64_t perImage =
        tfjsgraph::elementCount(shape).value_or(0) / std::max(1, shape.empty() ? 1 : shape[0]);
    const auto expected = manifest.outputs[i].count();
    if (!expected || perImage != *expected)
      return std::unexpected(ModelError{ModelError::Kind::unexpectedOutput,
                                        fmt::format("{} values, expected {}", perImage, expected.value_or(0))});
  }
  return model;
}

std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> TfjsGraphModel::load(
    const fs::path& modelJson, const std::string& inputNode, const std::vector<std::string>& outputNodes) {
  if (!xnnpackReady()) return std::unexpected(ModelError::loadFailed("XNNPACK can\u2019t run on this processor"));
  auto bytes = readModelFile(modelJson);
  if (!bytes) return std::unexpected(bytes.error());
  try {
    const json graph = json::parse(bytes->begin(), bytes->end());
    if (graph.value("format", std::string("graph-model")) != "graph-model")
      return std::unexpected(
          ModelError::loadFailed(fmt::format("{} isn\u2019t a graph model", modelJson.filename().string())));
    auto constants = tfjsgraph::readWeights(modelJson.parent_path(), graph);
    if (!constants) return std::unexpected(constants.error());
    return assemble(graph, Weights{*constants}, inputNode, outputNodes);
  } catch (const std::exception& e) {
    return std::unexpected(ModelError::loadFailed(e.what()));
  }
}

std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> TfjsGraphModel::loadOnnx(
    std::span<const std::uint8_t> onnx) {
  if (!xnnpackReady()) return std::unexpected(ModelError::loadFailed("XNNPACK can\u2019t run on this processor"));
  auto read = OnnxGraph::read(onnx);
  if (!read) return std::unexpected(read.error());
  try {
    return assemble(read->graph, Weights{read->constants}, read->input, {read->output});
  } catch (const std::exception& e) {
    return std::unexpected(ModelError::loadFailed(e.what()));
  }
}

std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> TfjsGraphModel::loadTflite(
    std::span<const std::uint8_t> tflite) {
  if (!xnnpackReady()) return std::unexpected(ModelError::loadFailed("XNNPACK can\u2019t run on this processor"));
  auto read = TfliteGraph::read(tflite);
  if (!read) return std::unexpected(read.error());
  try {
    return assemble(read->graph, Weights{read->constants}, read->input, {read->output});
  } catch (const std::exception& e) {
    return std::unexpected(ModelError::loadFailed(e.what()));
  }
}

std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> TfjsGraphModel::loadTflite(
    const fs::path& file, const std::string& inputNode, const std::vector<std::string>& outputNodes) {
  if (!xnnpackReady()) return std::unexpected(ModelError::loadFailed("XNNPACK can\u2019t run on this processor"));
  auto bytes = readModelFile(file);
  if (!bytes) return std::unexpected(bytes.error());
  auto read = TfliteGraph::read(*bytes);
  if (!read) return std::unexpected(read.error());
  try {
    return assemble(read->graph, Weights{read->constants}, inputNode, outputNodes);
  } catch (const std::exception& e) {
    return std::unexpected(ModelError::loadFailed(e.what()));
  }
}

std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> TfjsGraphModel::assemble(
    const nlohmann::json& graph, const Weights& weights, const std::string& inputNode,
    const std::vector<std::string>& outputNodes) {
  const tfjsgraph::Constants* constants = &weights.table;
  const tfjsgraph::NodeTable nodes(graph, *constants);
  std::unique_ptr<TfjsGraphModel> model(new TfjsGraphModel());
  Network& net = *model->net_;
  if (auto built = tfjsgraph::buildSteps(nodes, *constants, inputNode, outputNodes, net); !built)
    return std::unexpected(built.error());
  tfjsgraph::fold(net);
  tfjsgraph::prune(net);
  for (auto& s : net.steps) {
    if (const xnn_status st = s.layer->create(net, s); st != xnn_status_success)
      return std::unexpected(ModelError::loadFailed(
          fmt::format("{} ({}) can\u2019t be made (XNNPACK status {})", s.name, s.layer->kind(), int(st))));
    // Every hand-over to the pool waits for all its threads, which costs more than a small layer saves.
    s.parallel = s.layer->work(net, s) >= kParallelWork;
  }
  tfjsgraph::plan(net);
  if (!net.arena) return std::unexpected(ModelError::loadFailed("no memory for the network"));
  // One run on zeros settles the network and proves every step takes its input.
  std::lock_guard guard(model->lock_);
  auto first = model->run();
  if (!first) return std::unexpected(ModelError::loadFailed(first.error().detail));
  return model;
}

std::expected<std::vector<ModelTensor>, ModelError> TfjsGraphModel::run() {
  Network& net = *net_;
  pthreadpool_t pool = tfjsgraph::currentPool();
  if (!net.setUp || net.setUpFor != pool)
    if (const xnn_status st = setupAll(net, pool); st != xnn_status_success)
      return std::unexpected(
          ModelError{ModelError::Kind::unexpectedOutput, fmt::format("XNNPACK status {} at setup", int(st))});
  for (auto& s : net.steps) s.layer->run(net, s, s.parallel ? pool : nullptr);
  std::vector<ModelTensor> result;
  for (int o : net.outputs) {
    ModelTensor t;
    t.shape = net.shape(o);
    const float* v = net.data(o);
    t.values.assign(v, v + net.tensor(o).count);
    result.push_back(std::move(t));
  }
  return result;
}

std::expected<std::vector<ModelTensor>, ModelError> TfjsGraphModel::predict(const cv::Mat& blob) {
  const int c = inputChannels(), h = inputHeight(), w = inputWidth();
  if (blob.dims != 4 || blob.size[0] != 1 || blob.size[1] != c || blob.size[2] != h || blob.size[3] != w ||
      blob.type() != CV_32F || !blob.isContinuous())
    return std::unexpected(ModelError{ModelError::Kind::unexpectedInput,
                                      fmt::format("a blob that isn\u2019t 1 \u00d7 {} \u00d7 {} \u00d7 {}", c, h, w)});
  std::lock_guard guard(lock_);
  float* dst = net_->data(net_->input);
  const float* src = blob.ptr<float>();
  const std::size_t plane = std::size_t(h) * std::size_t(w);
  for (std::size_t p = 0; p < plane; ++p)
    for (int ch = 0; ch < c; ++ch) dst[p * std::size_t(c) + std::size_t(ch)] = src[std::size_t(ch) * plane + p];
  return run();
}

std::expected<std::vector<ModelTensor>, ModelError> TfjsGraphModel::predict(const cv::Mat& bgr,
                                                                            const ModelManifest::Input& input) {
  const int h = inputHeight(), w = inputWidth();
  if (bgr.rows != h || bgr.cols != w || (bgr.type() != CV_8UC3 && bgr.type() != CV_8UC4) || inputChannels() != 3)
    return std::unexpected(
        ModelError{ModelError::Kind::unexpectedInput, fmt::format("a picture that isn\u2019t {} \u00d7 {} BGR", w, h)});
  std::lock_guard guard(lock_);
  float* dst = net_->data(net_->input);
  const bool rgb = input.channelOrder == "RGB";
  const float scale = input.scale, offset = input.offset;
  const int n = bgr.channels();  // a fourth byte (alpha) is skipped
  for (int y = 0; y < h; ++y, dst += 3 * w) {
    const std::uint8_t* row = bgr.ptr<std::uint8_t>(y);
    if (rgb) {
      for (int x = 0; x < w; ++x) {
        dst[3 * x] = float(row[n * x + 2]) * scale + offset;
        dst[3 * x + 1] = float(row[n * x + 1]) * scale + offset;
        dst[3 * x + 2] = float(row[n * x]) * scale + offset;
      }
    } else if (n == 3) {
      for (int i = 0; i < 3 * w; ++i) dst[i] = float(row[i]) * scale + offset;
    } else {
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) dst[3 * x + c] = float(row[n * x + c]) * scale + offset;
    }
  }
  return run();
}

cv::Mat modelInputBlob(const cv::Mat& bgr, const ModelManifest::Input& input) {
  const int h = bgr.rows, w = bgr.cols;
  const int dims[] = {1, 3, h, w};
  cv::Mat blob(4, dims, CV_32F);
  float* planes[3];
  for (int c = 0; c < 3; ++c) planes[c] = blob.ptr<float>() + std::size_t(c) * h * w;
  const bool rgb = input.channelOrder == "RGB";
  for (int y = 0; y < h; ++y) {
    const auto* row = bgr.ptr<cv::Vec3b>(y);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        planes[c][std::size_t(y) * w + x] = float(row[x][rgb ? 2 - c : c]) * input.scale + input.offset;
  }
  return blob;
}

namespace TfjsGraphAttributes {

std::string encoded(const std::string& s) {
  return CanonicalJson::base64(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

nlohmann::json intList(const std::vector<std::int64_t>& v) {
  nlohmann::json list = nlohmann::json::array();
  for (auto x : v) list.push_back(std::to_string(x));
  return {{"list", {{"i", list}}}};
}

nlohmann::json textAttr(const std::string& s) { return {{"s", encoded(s)}}; }

}  // namespace TfjsGraphAttributes

}  // namespace quorvale
