#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <pthreadpool.h>
#include <xnnpack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include "QuorvaleKit/foundation/CanonicalJson.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleUnlockCore/models/OnnxGraph.h"
#include "QuorvaleUnlockCore/models/PoolThreadRule.h"
#include "QuorvaleUnlockCore/models/TfliteGraph.h"
#include "QuorvaleUnlockCore/models/linux/ProcCoreLoad.h"

namespace quorvale {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// No tensor of a face model comes near this many values; a graph that claims more is refused before
// anything is multiplied out or allocated.
// Multiply-adds below which a layer runs on the calling thread alone.
constexpr std::int64_t kParallelWork = std::int64_t{1} << 21;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// XNNPACK may read (never write) a little past the end of a tensor.
constexpr std::size_t kSlack = (XNN_EXTRA_BYTES + sizeof(float) - 1) / sizeof(float);

// The number of values of a shape, or none when a size is negative or the count would overflow.
std::optional<std::int64_t> elementCount(const std::vector<int>& shape) {
  std::int64_t n = 1;
  for (int d : shape)
    if (d < 0 || __builtin_mul_overflow(n, std::int64_t{d}, &n) || n > kMaxTensorElements) return std::nullopt;
  return n;
}

// A float from a constant used as a size or an index, when it is a whole number in range.
std::optional<int> wholeNumber(float v) {
  if (!std::isfinite(v) || v != std::trunc(v) || std::abs(v) > float(1 << 30)) return std::nullopt;
  return int(v);
}

float halfToFloat(std::uint16_t h) {
  const std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
  std::uint32_t exponent = (h >> 10) & 0x1F;
  std::uint32_t mantissa = h & 0x3FF;
  std::uint32_t bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      exponent = 127 - 15 + 1;
      while (!(mantissa & 0x400)) {
        mantissa <<= 1;
        --exponent;
      }
      mantissa &= 0x3FF;
      bits = sign | (exponent << 23) | (mantissa << 13);
    }
  } else if (exponent == 0x1F) {
    bits = sign | 0x7F800000 | (mantissa << 13);
  } else {
    bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
  }
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::string stripPort(const std::string& name) {
  const auto colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(0, colon);
}

std::string decoded(const json& text) {
  const auto bytes = CanonicalJson::fromBase64(text.get<std::string>());
  if (!bytes) throw std::runtime_error("an attribute isn\u2019t Base64 text");
  return std::string(bytes->begin(), bytes->end());
}

// Values with zeros behind them for XNNPACK's reads past the end; the tensor keeps its own count.
std::shared_ptr<std::vector<float>> padded(std::vector<float> values) {
  values.resize(values.size() + kSlack, 0.0f);
  return std::make_shared<std::vector<float>>(std::move(values));
}

// ---- The graph's nodes ----

struct Node {
  std::string name;
  std::string op;
  std::vector<std::string> inputs;  // ports and control inputs dropped
  const json* attrs = nullptr;
  std::vector<float> extra;  // what a rewritten node carries (slopes, epsilon)

  const json* attr(const char* key) const {
    if (!attrs || !attrs->contains(key)) return nullptr;
    return &(*attrs)[key];
  }
  std::vector<int> ints(const char* key) const {
    std::vector<int> out;
    if (const json* a = attr(key); a && a->contains("list") && (*a)["list"].contains("i"))
      for (const auto& v : (*a)["list"]["i"]) out.push_back(std::stoi(v.get<std::string>()));
    return out;
  }
  std::string text(const char* key) const {
    if (const json* a = attr(key); a && a->contains("s")) return decoded((*a)["s"]);
    return {};
  }
  std::vector<std::string> texts(const char* key) const {
    std::vector<std::string> out;
    if (const json* a = attr(key); a && a->contains("list") && (*a)["list"].contains("s"))
      for (const auto& v : (*a)["list"]["s"]) out.push_back(decoded(v));
    return out;
  }
  bool flag(const char* key) const {
    if (const json* a = attr(key); a && a->contains("b")) return (*a)["b"].get<bool>();
    return false;
  }
  float number(const char* key, float otherwise) const {
    if (const json* a = attr(key); a && a->contains("f")) return (*a)["f"].get<float>();
    return otherwise;
  }
};

// The graph's constants by node, as the weights or an ONNX graph's initializers give them.
using Constants = std::map<std::string, ModelTensor>;

class NodeTable {
 public:
  NodeTable(const json& graph, const Constants& constants) : constants_(constants) {
    for (const auto& n : graph.at("modelTopology").at("node")) {
      Node node;
      node.name = n.at("name").get<std::string>();
      node.op = n.at("op").get<std::string>();
      for (const auto& i : n.value("input", json::array())) {
        const auto s = i.get<std::string>();
        if (!s.starts_with("^")) node.inputs.push_back(stripPort(s));
      }
      if (n.contains("attr")) node.attrs = &n["attr"];
      nodes_[node.name] = std::move(node);
    }
    // Spelled-out operations become one node each; the nodes they skip are built only if something else
    // reads them.
    for (auto& [name, node] : nodes_) {
      if ((node.op == "Add" || node.op == "AddV2") && node.inputs.size() == 2) spelledPrelu(node);
      if (node.op == "Mul" && node.inputs.size() == 2) unitLength(node);
    }
  }

  const Node* find(const std::string& name) const {
    const auto it = nodes_.find(name);
    return it == nodes_.end() ? nullptr : &it->second;
  }

 private:
  const Node* nodeOf(const std::string& name, const char* op) const {
    const Node* n = find(name);
    return n && n->op == op ? n : nullptr;
  }
  const std::vector<float>* constantOf(const std::string& name) const {
    const auto it = constants_.find(name);
    return it == constants_.end() ? nullptr : &it->second.values;
  }

  // relu(x) + c·(x − |x|), or relu(x) + c·relu(−x): a PReLU with slope 2c or −c.
  void spelledPrelu(Node& node) {
    for (int side = 0; side < 2; ++side) {
      const Node* relu = nodeOf(node.inputs[side], "Relu");
      const Node* mul = nodeOf(node.inputs[1 - side], "Mul");
      if (!relu || !mul || relu->inputs.size() != 1 || mul->inputs.size() != 2) continue;
      const std::string& x = relu->inputs[0];
      for (int m = 0; m < 2; ++m) {
        const auto* c = constantOf(mul->inputs[m]);
        const Node* t = find(mul->inputs[1 - m]);
        if (!c || !t) continue;
        std::optional<std::vector<float>> slope;
        if (t->op == "Sub" && t->inputs.size() == 2 && t->inputs[0] == x) {
          const Node* abs = nodeOf(t->inputs[1], "Abs");
          if (abs && abs->inputs.size() == 1 && abs->inputs[0] == x) {
            slope = *c;
            for (float& v : *slope) v *= 2;
          }
        } else if (t->op == "Relu" && t->inputs.size() == 1) {
          const Node* neg = nodeOf(t->inputs[0], "Neg");
          if (neg && neg->inputs.size() == 1 && neg->inputs[0] == x) {
            slope = *c;
            for (float& v : *slope) v = -v;
          }
        }
        if (!slope) continue;
        node.op = "_SpelledPrelu";
        node.inputs = {x};
        node.extra = std::move(*slope);
        return;
      }
    }
  }

  // x · rsqrt(max(sum(x², last axis), ε)): x scaled to unit length.
  void unitLength(Node& node) {
    for (int side = 0; side < 2; ++side) {
      const std::string x = node.inputs[side];
      const Node* rsqrt = nodeOf(node.inputs[1 - side], "Rsqrt");
      if (!rsqrt || rsqrt->inputs.size() != 1) continue;
      const Node* max = nodeOf(rsqrt->inputs[0], "Maximum");
      if (!max || max->inputs.size() != 2) continue;
      const Node* sum = nodeOf(max->inputs[0], "Sum");
      const auto* eps = constantOf(max->inputs[1]);
      if (!sum || !eps || eps->size() != 1 || sum->inputs.size() != 2) continue;
      const Node* square = nodeOf(sum->inputs[0], "Square");
      const auto* axes = constantOf(sum->inputs[1]);
      if (!square || !axes || axes->size() != 1 || square->inputs.size() != 1 || square->inputs[0] != x) continue;
      node.op = "_UnitLength";
      node.inputs = {x};
      node.extra = {(*eps)[0], (*axes)[0]};
      return;
    }
  }

  const Constants& constants_;
  std::map<std::string, Node> nodes_;
};

// ---- Weights ----

using Decoder = float (*)(const std::uint8_t* e, float scale, float minimum);

std::uint32_t le32(const std::uint8_t* e) {
  return std::uint32_t(e[0]) | std::uint32_t(e[1]) << 8 | std::uint32_t(e[2]) << 16 | std::uint32_t(e[3]) << 24;
}

// How each stored type reads one value, and its width; looked up once per tensor.
struct StoredType {
  std::size_t width;
  Decoder decode;
};
const std::map<std::string, StoredType, std::less<>> kStoredTypes = {
    {"float32",
     {4,
      [](const std::uint8_t* e, float, float) {
        const std::uint32_t bits = le32(e);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
      }}},
    {"int32", {4, [](const std::uint8_t* e, float, float) { return float(std::int32_t(le32(e))); }}},
    {"float16", {2, [](const std::uint8_t* e, float, float) { return halfToFloat(std::uint16_t(e[0] | e[1] << 8)); }}},
    {"uint16",
     {2, [](const std::uint8_t* e, float scale, float min) { return float(e[0] | e[1] << 8) * scale + min; }}},
    {"uint8", {1, [](const std::uint8_t* e, float scale, float min) { return float(e[0]) * scale + min; }}},
    {"bool", {1, [](const std::uint8_t* e, float, float) { return float(e[0]); }}},
};

std::expected<Constants, ModelError> readWeights(const fs::path& folder, const json& graph) {
  Constants constants;
  for (const auto& group : graph.at("weightsManifest")) {
    std::vector<std::uint8_t> data;
    for (const auto& path : group.at("paths")) {
      // Shards sit beside model.json; a path that leads elsewhere is refused.
      const std::string file = path.get<std::string>();
      if (file.empty() || fs::path(file).filename().string() != file || file == "." || file == "..")
        return std::unexpected(ModelError::loadFailed(fmt::format("{} lies outside the model folder", file)));
      auto bytes = readModelFile(folder / file);
      if (!bytes) return std::unexpected(bytes.error());
      data.insert(data.end(), bytes->begin(), bytes->end());
    }
    std::size_t offset = 0;
    for (const auto& w : group.at("weights")) {
      ModelTensor c;
      const std::string name = w.at("name").get<std::string>();
      c.shape = w.at("shape").get<std::vector<int>>();
      const auto count = elementCount(c.shape);
      if (!count)
        return std::unexpected(ModelError::loadFailed(fmt::format("{} has a negative or too large size", name)));
      std::string stored = w.at("dtype").get<std::string>();
      float scale = 1, minimum = 0;
      if (w.contains("quantization")) {
        const auto& q = w["quantization"];
        stored = q.at("dtype").get<std::string>();
        scale = q.value("scale", 1.0f);
        minimum = q.value("min", 0.0f);
      }
      const auto type = kStoredTypes.find(stored);
      if (type == kStoredTypes.end())
        return std::unexpected(
            ModelError::loadFailed(fmt::format("{} is stored as {}, which isn\u2019t supported", name, stored)));
      const auto [width, decode] = type->second;
      if (std::size_t(*count) > (data.size() - offset) / width)
        return std::unexpected(ModelError::loadFailed(fmt::format("the weights end before {}", name)));
      const std::uint8_t* p = data.data() + offset;
      c.values.resize(std::size_t(*count));
      for (std::size_t i = 0; i < c.values.size(); ++i) c.values[i] = decode(p + i * width, scale, minimum);
      offset += c.values.size() * width;
      constants[name] = std::move(c);
    }
    if (offset != data.size())
      return std::unexpected(
          ModelError::loadFailed(fmt::format("the weights hold {} bytes, the graph reads {}", data.size(), offset)));
  }
  return constants;
}

// ---- The thread pool ----

// The cores this process may run on: a process held to a few cores (taskset, a container's cpuset) would
// otherwise size its pool for the whole machine, and pool threads sharing a core stall every layer.
int usableCores() {
  if (const auto allowed = ProcCoreLoad().allowedCores()) return int(allowed->size());
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

struct SharedPool {
  pthreadpool_t pool = nullptr;
  int size = 1;
  SharedPool() {
    size = std::max(1, usableCores() / 2);
    if (const char* asked = std::getenv("QUORVALE_MODEL_THREADS")) {
      const int n = std::atoi(asked);
      if (n >= 1 && n < size) size = n;
    }
    if (size > 1) pool = pthreadpool_create(std::size_t(size));
    if (!pool) size = 1;
  }
  ~SharedPool() {
    if (pool) pthreadpool_destroy(pool);
  }
};

SharedPool& sharedPool() {
  static SharedPool pool;
  return pool;
}

std::atomic<bool> keptOnCaller{false};

// A layer handed to the pool waits for threads that must win a time slice: only cores with room help.
pthreadpool_t currentPool() {
  if (keptOnCaller.load() || !sharedPool().pool) return nullptr;
  static PoolThreadRule rule(std::make_shared<ProcCoreLoad>(), sharedPool().size);
  return rule.threads() > 1 ? sharedPool().pool : nullptr;
}

bool xnnpackReady() {
  static const bool ready = xnn_initialize(nullptr) == xnn_status_success;
  return ready;
}

struct OperatorDeleter {
  void operator()(xnn_operator_t op) const { xnn_delete_operator(op); }
};
using Operator = std::unique_ptr<xnn_operator, OperatorDeleter>;

std::vector<std::size_t> sizes(const std::vector<int>& shape) {
  std::vector<std::size_t> out(shape.begin(), shape.end());
  if (out.empty()) out.push_back(1);
  return out;
}

}  // namespace

// ---- The compiled network ----

struct TfjsGraphModel::Network {
  struct Tensor {
    std::vector<int> shape;
    std::size_t count = 0;
    std::shared_ptr<std::vector<float>> constant;
    int aliasOf = -1;  // shares the values of another tensor (reshapes)
    std::size_t offset = 0;
  };
  struct Layer;
  struct Step {
    std::string name;
    std::vector<int> inputs;
    int output = -1;
    std::unique_ptr<Layer> layer;
    bool parallel = false;  // runs on the shared pool rather than the calling thread alone
  };

  std::vector<Tensor> tensors;
  std::vector<Step> steps;
  int input = -1;
  std::vector<int> outputs;
  std::unique_ptr<float[], decltype(&std::free)> arena{nullptr, &std::free};
  bool setUp = false;
  pthreadpool_t setUpFor = nullptr;

  int base(int t) const {
    while (tensors[std::size_t(t)].aliasOf >= 0) t = tensors[std::size_t(t)].aliasOf;
    return t;
  }
  const Tensor& tensor(int t) const { return tensors[std::size_t(t)]; }
  const std::vector<int>& shape(int t) const { return tensor(t).shape; }
  float* data(int t) {
    const Tensor& b = tensors[std::size_t(base(t))];
    return b.constant ? b.constant->data() : arena.get() + b.offset;
  }
  int add(std::vector<int> shape, std::shared_ptr<std::vector<float>> constant = nullptr, int aliasOf = -1) {
    Tensor t;
    t.count = std::size_t(elementCount(shape).value_or(0));
    t.shape = std::move(shape);
    t.constant = std::move(constant);
    t.aliasOf = aliasOf;
    tensors.push_back(std::move(t));
    return int(tensors.size()) - 1;
  }
};

using Network = TfjsGraphModel::Network;

// One step's work: an XNNPACK operator made once and bound once to the network's buffers, or a few
// lines of our own where XNNPACK has no operator.
struct Network::Layer {
  virtual ~Layer() = default;
  virtual const char* kind() const = 0;
  virtual xnn_status create(const Network&, const Step&) { return xnn_status_success; }
  virtual xnn_status setup(Network&, const Step&, pthreadpool_t) { return xnn_status_success; }
  virtual void run(Network&, const Step&, pthreadpool_t pool) { xnn_run_operator(op.get(), pool); }
  // Multiply-adds per run: only layers with enough work are worth waking the pool's threads for.
  virtual std::int64_t work(const Network&, const Step&) const { return 0; }
  Operator op;
};

namespace {

using Layer = Network::Layer;
using Step = Network::Step;

// A layer that may end in a clamp of its output (an activation folded into it).
struct ClampedLayer : Layer {
  float lo = -kInfinity, hi = kInfinity;
  bool unclamped() const { return lo == -kInfinity && hi == kInfinity; }
};

struct Convolution final : ClampedLayer {
  bool depthwise = false;
  int kh = 1, kw = 1, sh = 1, sw = 1, dh = 1, dw = 1, cin = 0, cout = 0;
  bool same = false;
  // Paddings given outright (top, bottom, left, right), when neither SAME nor VALID.
  std::optional<std::array<uint32_t, 4>> pads;
  std::vector<float> weights;  // the graph's layout: height, width, input channel, output (per input) channel
  std::vector<float> bias;
  const char* kind() const override { return depthwise ? "DepthwiseConvolution" : "Convolution"; }
  xnn_status create(const Network& n, const Step& s) override {
    std::vector<float> kernel;
    const float* k = weights.data();
    if (!depthwise) {  // XNNPACK wants output channel, height, width, input channel
      kernel.resize(weights.size());
      for (int y = 0; y < kh; ++y)
        for (int x = 0; x < kw; ++x)
          for (int i = 0; i < cin; ++i)
            for (int o = 0; o < cout; ++o)
              kernel[((std::size_t(o) * kh + y) * kw + x) * cin + i] =
                  weights[((std::size_t(y) * kw + x) * cin + i) * cout + o];
      k = kernel.data();
    }
    // The graph's SAME padding spelled out (the sizes are known), so that XNNPACK sees a 1 × 1 convolution
    // without padding as the plain matrix product it is.
    uint32_t top = 0, bottom = 0, left = 0, right = 0;
    if (pads) {
      top = (*pads)[0], bottom = (*pads)[1], left = (*pads)[2], right = (*pads)[3];
    } else if (same) {
      const auto& in = n.shape(s.inputs[0]);
      const auto& out = n.shape(s.output);
      const auto total = [](int input, int output, int k, int stride, int dilation) {
        return uint32_t(
            std::max<std::int64_t>(0, std::int64_t{output - 1} * stride + std::int64_t{k - 1} * dilation + 1 - input));
      };
      const uint32_t h = total(in[1], out[1], kh, sh, dh), w = total(in[2], out[2], kw, sw, dw);
      top = h / 2, bottom = h - top, left = w / 2, right = w - left;
    }
    xnn_operator_t made = nullptr;
    const xnn_status status = xnn_create_convolution2d_nhwc_f32(
        top, right, bottom, left, uint32_t(kh), uint32_t(kw), uint32_t(sh), uint32_t(sw), uint32_t(dh), uint32_t(dw),
        depthwise ? uint32_t(cin) : 1, depthwise ? 1 : std::size_t(cin),
        depthwise ? std::size_t(cout / cin) : std::size_t(cout), std::size_t(cin), std::size_t(cout), k,
        bias.empty() ? nullptr : bias.data(), lo, hi, depthwise ? XNN_FLAG_DEPTHWISE_CONVOLUTION : 0, &made);
    op.reset(made);
    return status;
  }
  xnn_status setup(Network& n, const Step& s, pthreadpool_t pool) override {
    const auto& in = n.shape(s.inputs[0]);
    return xnn_setup_convolution2d_nhwc_f32(op.get(), std::size_t(in[0]), std::size_t(in[1]), std::size_t(in[2]),
                                            n.data(s.inputs[0]), n.data(s.output), pool);
  }
  std::int64_t work(const Network& n, const Step& s) const override {
    return std::int64_t(n.tensor(s.output).count) * kh * kw * (depthwise ? 1 : cin);
  }
  // Scales (then shifts) each output channel: a batch norm folded into the weights.
  void scale(const std::vector<float>& by) {
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] *= by[i % std::size_t(cout)];
    if (bias.empty()) bias.assign(std::size_t(cout), 0.0f);
    for (int o = 0; o < cout; ++o) bias[std::size_t(o)] *= by[std::size_t(o)];
  }
  void shift(const std::vector<float>& by) {
    if (bias.empty()) bias.assign(std::size_t(cout), 0.0f);
    for (int o = 0; o < cout; ++o) bias[std::size_t(o)] += by[std::size_t(o)];
  }
};

struct FullyConnected final : ClampedLayer {
  int k = 0, m = 0;
  std::vector<float> weights;  // output, input
  std::vector<float> bias;
  const char* kind() const override { return "FullyConnected"; }
  xnn_status create(const Network&, const Step&) override {
    xnn_operator_t made = nullptr;
    const xnn_status s =
        xnn_create_fully_connected_nc_f32(std::size_t(k), std::size_t(m), std::size_t(k), std::size_t(m),
                                          weights.data(), bias.empty() ? nullptr : bias.data(), lo, hi, 0, &made);
    op.reset(made);
    return s;
  }
  xnn_status setup(Network& n, const Step& s, pthreadpool_t pool) override {
    return xnn_setup_fully_connected_nc_f32(op.get(), std::size_t(n.shape(s.inputs[0])[0]), n.data(s.inputs[0]),
                                            n.data(s.output), pool);
  }
  std::int64_t work(const Network& n, const Step& s) const override {
    return std::int64_t(n.tensor(s.output).count) * k;
  }
  void scale(const std::vector<float>& by) {
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] *= by[i / std::size_t(k)];
    if (bias.empty()) bias.assign(std::size_t(m), 0.0f);
    for (int o = 0; o < m; ++o) bias[std::size_t(o)] *= by[std::size_t(o)];
  }
  void shift(const std::vector<float>& by) {
    if (bias.empty()) bias.assign(std::size_t(m), 0.0f);
    for (int o = 0; o < m; ++o) bias[std::size_t(o)] += by[std::size_t(o)];
  }
};

enum class Arithmetic { add, subtract, multiply, maximum, minimum };

struct Binary final : ClampedLayer {
  Arithmetic what = Arithmetic::add;
  const char* kind() const override {
    switch (what) {
      case Arithmetic::add:
        return "Add";
      case Arithmetic::subtract:
        return "Subtract";
      case Arithmetic::multiply:
        return "Multiply";
      case Arithmetic::maximum:
        return "Maximum";
      case Arithmetic::minimum:
        return "Minimum";
    }
    return "";
  }
  xnn_status create(const Network&, const Step&) override {
    xnn_operator_t made = nullptr;
    xnn_status s = xnn_status_invalid_parameter;
    switch (what) {
      case Arithmetic::add:
        s = xnn_create_add_nd_f32(lo, hi, 0, &made);
        break;
      case Arithmetic::subtract:
        s = xnn_create_subtract_nd_f32(lo, hi, 0, &made);
        break;
      case Arithmetic::multiply:
        s = xnn_create_multiply_nd_f32(lo, hi, 0, &made);
        break;
      case Arithmetic::maximum:
        s = xnn_create_maximum_nd_f32(0, &made);
        break;
      case Arithmetic::minimum:
        s = xnn_create_minimum_nd_f32(0, &made);
        break;
    }
    op.reset(made);
    return s;
  }
  xnn_status setup(Network& n, const Step& s, pthreadpool_t pool) override {
    const auto a = sizes(n.shape(s.inputs[0])), b = sizes(n.shape(s.inputs[1]));
    const float* x = n.data(s.inputs[0]);
    const float* y = n.data(s.inputs[1]);
    float* out = n.data(s.output);
    switch (what) {
      case Arithmetic::add:
        return xnn_setup_add_nd_f32(op.get(), a.size(), a.data(), b.size(), b.data(), x, y, out, pool);
      case Arithmetic::subtract:
        return xnn_setup_subtract_nd_f32(op.get(), a.size(), a.data(), b.size(), b.data(), x, y, out, pool);
      case Arithmetic::multiply:
        return xnn_setup_multiply_nd_f32(op.get(), a.size(), a.data(), b.size(), b.data(), x, y, out, pool);
      case Arithmetic::maximum:
        return xnn_setup_maximum_nd_f32(op.get(), a.size(), a.data(), b.size(), b.data(), x, y, out, pool);
      case Arithmetic::minimum:
        return xnn_setup_minimum_nd_f32(op.get(), a.size(), a.data(), b.size(), b.data(), x, y, out, pool);
    }
    return xnn_status_invalid_parameter;
  }
};

// Operators of XNNPACK that see a tensor as rows of `channels` values.
struct RowLayer : Layer {
  std::size_t channels = 1, rows = 1;
  void shapeFrom(const std::vector<int>& shape, bool perRow) {
    const std::size_t count = std::size_t(elementCount(shape).value_or(1));
    channels = perRow && !shape.empty() ? std::size_t(std::max(1, shape.back())) : std::max<std::size_t>(1, count);
    rows = std::max<std::size_t>(1, count / channels);
  }
};

struct Clamp final : RowLayer {
  float lo = -kInfinity, hi = kInfinity;
  const char* kind() const override { return "Clamp"; }
  xnn_status create(const Network& n, const Step& s) override {
    shapeFrom(n.shape(s.output), false);
    xnn_operator_t made = nullptr;
    const xnn_status st = xnn_create_clamp_nc_f32(channels, channels, channels, lo, hi, 0, &made);
    op.reset(made);
    return st;
  }
  xnn_status setup(Network& n, const Step& s, pthreadpool_t pool) override {
    return xnn_setup_clamp_nc_f32(op.get(), rows, n.data(s.inputs[0]), n.data(s.output), pool);
  }
};

enum class Elementwise { negate, abs, sigmoid, square };

struct Unary final : RowLayer {
  Elementwise what = Elementwise::negate;
  const char* kind() const override {
    switch (what) {
      case Elementwise::negate:
        return "Negate";
      case Elementwise::abs:
        return "Abs";
      case Elementwise::sigmoid:
        return "Sigmoid";
      case Elementwise::square:
        return "Square";
    }
    return "";
  }
  xnn_status create(const Network& n, const Step& s) override {
    shapeFrom(n.shape(s.output), false);
    xnn_operator_t made = nullptr;
    xnn_status st = xnn_status_invalid_parameter;
    switch (what) {
      case Elementwise::negate:
        st = xnn_create_negate_nc_f32(channels, channels, channels, 0, &made);
        break;
      case Elementwise::abs:
        st = xnn_create_abs_nc_f32(channels, channels, channels, 0, &made);
        break;
      case Elementwise::sigmoid:
        st = xnn_create_sigmoid_nc_f32(channels, channels, channels, 0, &made);
        break;
      case Elementwise::square:
        st = xnn_create_square_nc_f32(channels, channels, channels, 0, &made);
        break;
    }
    op.reset(made);
    return st;
  }
  xnn_status setup(Network& n, const Step& s, pthreadpool_t pool) override {
    const float* in = n.data(s.inputs[0]);
    float* out = n.data(s.output);
    switch (what) {
      case Elementwise::negate:
        return xnn_setup_negate_nc_f32(op.get(), rows, in, out, pool);
      case Elementwise::abs:
        return xnn_setup_abs_nc_f32(op.get(), rows, in, out, pool);
      case Elementwise::sigmoid:
        return xnn_setup_sigmoid_nc_f32(op.get(), rows, in, out, pool);
      case Elementwise::square:
        return xnn_setup_square_nc_f32(op.get(), rows, in, out, pool);
    }
    return xnn_status_invalid_parameter;
  }
};

struct Prelu final : RowLayer {
  std::vector<float> slopes;  // one per channel
  const char* kind() const override { return "PReLU"; }
  xnn_status create(const Network& n, const Step& s) override {
    shapeFrom(n.shape(s.output), true);
    xnn_operator_t made = nullptr;
    const xnn_status st = xnn_create_prelu_nc_f32(channels, channels, channels, slopes.data(), 0, &made);
    op.reset(made);
    return st;
  }
  xnn_status setup(Network& n, const Step& s, pthreadpool_t pool) override {
    return xnn_setup_prelu_nc_f32(op.get(), rows, n.data(s.inputs[0]), n.data(s.output), pool);
  }
};

struct LeakyRelu final : RowLayer {
  float alpha = 0.2f;
  const char* kind() const override { return "LeakyReLU"; }
  xnn_status create(const Network& n, const Step& s) override {
    shapeFrom(n.shape(s.output), false);
    xnn_operator_t made = nullptr;
    const xnn_status st = xnn_create_leaky_relu_nc_f32(channels, channels, channels, alpha, 0, &made);
    op.reset(made);
    return st;
  }
  xnn_status setup(Network& n, const Step& s, pthreadpool_t pool) override {
    return xnn_setup_leaky_relu_nc_f32(op.get(), rows, n.data(s.inputs[0]), n.data(s.output), pool);
  }
};

struct Softmax final : RowLayer {
  const char* kind() const override { return "Softmax"; }
  xnn_status create(const Network& n, const Step& s) override {
    shapeFrom(n.shape(s.output), true);
    xnn_operator_t made = nullptr;
    const xnn_status st = xnn_create_softmax_nc_f32(channels, channels, channels, 0, &made);
    op.reset(made);
    return st;
  }
  xnn_status setup(Network& n, const Step& s, pthreadpool_t pool) override {
    return xnn_setup_softmax_nc_f32(op.get(), rows, n.data(s.inputs[0]), n.data(s.output), pool);
  }
};

struct Pooling final : Layer {
  bool maximum = true, same = false;
  int kh = 1, kw = 1, sh = 1, sw = 1;
  const char* kind() const override { return maximum ? "MaxPooling" : "AveragePooling"; }
  xnn_status create(const Network& n, const Step& s) override {
    const std::size_t c = std::size_t(n.shape(s.inputs[0])[3]);
    const uint32_t flags = same ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0;
    xnn_operator_t made = nullptr;
    const xnn_status st =
        maximum ? xnn_create_max_pooling2d_nhwc_f32(0, 0, 0, 0, uint32_t(kh), uint32_t(kw), uint32_t(sh), uint32_t(sw),
                                                    1, 1, c, c, c, -kInfinity, kInfinity, flags, &made)
                : xnn_create_average_pooling2d_nhwc_f32(0, 0, 0, 0, uint32_t(kh), uint32_t(kw), uint32_t(sh),
                                                        uint32_t(sw), c, c, c, -kInfinity, kInfinity, flags, &made);
    op.reset(made);
    return st;
  }
  xnn_status setup(Network& n, const Step& s, pthreadpool_t pool) override {
    const auto& in = n.shape(s.inputs[0]);
    const auto h = std::size_t(in[1]), w = std::size_t(in[2]);
    return maximum ? xnn_setup_max_pooling2d_nhwc_f32(op.get(), std::size_t(in[0]), h, w, n.data(s.inputs[0]),
                                                      n.data(s.output), pool)
                   : xnn_setup_average_pooling2d_nhwc_f32(op.get(), std::size_t(in[0]), h, w, n.data(s.inputs[0]),
                                                          n.data(s.output), pool);
  }
};

struct GlobalAverage final : Layer {
  const char* kind() const override { return "GlobalAveragePooling"; }
  xnn_status create(const Network& n, const Step& s) override {
    const std::size_t c = std::size_t(n.shape(s.inputs[0])[3]);
    xnn_operator_t made = nullptr;
    const xnn_status st = xnn_create_global_average_pooling_nwc_f32(c, c, c, -kInfinity, kInfinity, 0, &made);
    op.reset(made);
    return st;
  }
  xnn_status setup(Network& n, const Step& s, pthreadpool_t pool) override {
    const auto& in = n.shape(s.inputs[0]);
    return xnn_setup_global_average_pooling_nwc_f32(op.get(), std::size_t(in[0]),
                                                    std::size_t(in[1]) * std::size_t(in[2]), n.data(s.inputs[0]),
                                                    n.data(s.output), pool);
  }
};

struct Pad final : Layer {
  std::vector<std::size_t> before, after;
  float value = 0;
  const char* kind() const override { return "Padding"; }
  xnn_status create(const Network&, const Step&) override {
    xnn_operator_t made = nullptr;
    const xnn_status st = xnn_create_constant_pad_nd_x32(&value, 0, &made);
    op.reset(made);
    return st;
  }
  xnn_status setup(Network& n, const Step& s, pthreadpool_t pool) override {
    const auto in = sizes(n.shape(s.inputs[0]));
    return xnn_setup_constant_pad_nd_x32(op.get(), in.size(), in.data(), before.data(), after.data(),
                                         n.data(s.inputs[0]), n.data(s.output), pool);
  }
};

// Joins tensors along one axis; XNNPACK of this age has no operator for it. Small tensors only.
struct Concat final : Layer {
  int axis = 0;
  const char* kind() const override { return "Concat"; }
  void run(Network& n, const Step& s, pthreadpool_t) override {
    const auto& out = n.shape(s.output);
    std::size_t outer = 1;
    for (int d = 0; d < axis; ++d) outer *= std::size_t(out[std::size_t(d)]);
    float* dst = n.data(s.output);
    for (std::size_t o = 0; o < outer; ++o)
      for (int in : s.inputs) {
        const std::size_t inner = n.tensor(in).count / std::max<std::size_t>(1, outer);
        std::memcpy(dst, n.data(in) + o * inner, inner * sizeof(float));
        dst += inner;
      }
  }
};

// x / sqrt(max(Σx², ε)) along the last axis; XNNPACK of this age has no reduction for it.
struct UnitLength final : Layer {
  float epsilon = 0;
  const char* kind() const override { return "Normalize"; }
  void run(Network& n, const Step& s, pthreadpool_t) override {
    const auto& shape = n.shape(s.output);
    const std::size_t c = std::size_t(shape.back()), rows = n.tensor(s.output).count / std::max<std::size_t>(1, c);
    const float* in = n.data(s.inputs[0]);
    float* out = n.data(s.output);
    for (std::size_t r = 0; r < rows; ++r) {
      double sum = 0;
      for (std::size_t i = 0; i < c; ++i) sum += double(in[r * c + i]) * in[r * c + i];
      const float factor = float(1.0 / std::sqrt(std::max(sum, double(epsilon))));
      for (std::size_t i = 0; i < c; ++i) out[r * c + i] = in[r * c + i] * factor;
    }
  }
};

// ---- From graph nodes to steps ----

using Why = std::string;  // what is wrong with a node, after its name and operation

class Builder {
 public:
  Builder(const NodeTable& nodes, const Constants& constants, std::string inputNode, Network& net)
      : nodes_(nodes), constants_(constants), inputNode_(std::move(inputNode)), net_(net) {}

  // The tensor of a node, built with everything it reads first. The walk keeps its own stack, so a
  // long chain of nodes can't exhaust the thread's.
  std::expected<int, ModelError> build(const std::string& target) {
    struct Frame {
      const Node* node;
      bool expanded;
    };
    if (auto known = ready(target)) return *known;
    const Node* first = nodes_.find(target);
    if (!first) return std::unexpected(ModelError::loadFailed(fmt::format("no node named {}", target)));
    std::vector<Frame> stack{{first, false}};
    while (!stack.empty()) {
      Frame& top = stack.back();
      const Node* node = top.node;
      if (built_.contains(node->name)) {
        stack.pop_back();
        continue;
      }
      if (!top.expanded) {
        top.expanded = true;
        open_.insert(node->name);
        for (auto i = node->inputs.rbegin(); i != node->inputs.rend(); ++i) {
          if (constants_.contains(*i) || built_.contains(*i)) continue;
          if (open_.contains(*i))
            return std::unexpected(ModelError::loadFailed(fmt::format("{} depends on itself", *i)));
          const Node* input = nodes_.find(*i);
          if (!input) return std::unexpected(ModelError::loadFailed(fmt::format("no node named {}", *i)));
          stack.push_back({input, false});
        }
        continue;
      }
      stack.pop_back();
      open_.erase(node->name);
      auto made = make(*node);
      if (!made) return std::unexpected(made.error());
      built_[node->name] = *made;
    }
    return built_.at(target);
  }

  std::vector<int> inputShape;

 private:
  std::optional<int> ready(const std::string& name) {
    if (auto it = built_.find(name); it != built_.end()) return it->second;
    if (auto c = constants_.find(name); c != constants_.end()) {
      const int t = net_.add(c->second.shape, padded(c->second.values));
      built_[name] = t;
      return t;
    }
    return std::nullopt;
  }

  using Make = std::expected<int, Why> (Builder::*)(const Node&, const std::vector<int>&);

  std::expected<int, ModelError> make(const Node& node) {
    static const std::unordered_map<std::string_view, Make> table = {
        {"Placeholder", &Builder::placeholder},
        {"Const", &Builder::weightless},
        {"Identity", &Builder::identity},
        {"StopGradient", &Builder::identity},
        {"Snapshot", &Builder::identity},
        {"Conv2D", &Builder::convolution},
        {"_FusedConv2D", &Builder::convolution},
        {"DepthwiseConv2dNative", &Builder::convolution},
        {"_FusedDepthwiseConv2dNative", &Builder::convolution},
        {"MatMul", &Builder::matMul},
        {"_FusedMatMul", &Builder::matMul},
        {"Add", &Builder::arithmetic},
        {"AddV2", &Builder::arithmetic},
        {"BiasAdd", &Builder::arithmetic},
        {"Sub", &Builder::arithmetic},
        {"Mul", &Builder::arithmetic},
        {"Maximum", &Builder::arithmetic},
        {"Minimum", &Builder::arithmetic},
        {"Relu", &Builder::relu},
        {"Relu6", &Builder::relu},
        {"Neg", &Builder::elementwise},
        {"Abs", &Builder::elementwise},
        {"Sigmoid", &Builder::elementwise},
        {"Square", &Builder::elementwise},
        {"Prelu", &Builder::prelu},
        {"_SpelledPrelu", &Builder::prelu},
        {"LeakyRelu", &Builder::leakyRelu},
        {"Softmax", &Builder::softmax},
        {"MaxPool", &Builder::pooling},
        {"AvgPool", &Builder::pooling},
        {"Pad", &Builder::pad},
        {"PadV2", &Builder::pad},
        {"Mean", &Builder::mean},
        {"Reshape", &Builder::reshape},
        {"Squeeze", &Builder::reshape},
        {"ConcatV2", &Builder::concat},
        {"_UnitLength", &Builder::unitLength},
    };
    const auto fail = [&](const Why& why) {
      return ModelError::loadFailed(fmt::format("{} ({}) {}", node.name, node.op, why));
    };
    std::vector<int> in;
    for (const auto& i : node.inputs) in.push_back(*ready(i));
    const auto entry = table.find(node.op);
    if (entry == table.end()) return std::unexpected(fail("isn\u2019t supported"));
    if (node.op != "Placeholder" && node.op != "Const" && entry->second != &Builder::identity) {
      if (in.empty()) return std::unexpected(fail("has no inputs"));
      const bool allConstant =
          std::all_of(in.begin(), in.end(), [&](int t) { return net_.tensor(t).constant != nullptr; });
      if (allConstant || (net_.tensor(in[0]).constant && !isArithmetic(node.op)))
        return std::unexpected(fail("works on constants only"));
    }
    auto made = (this->*entry->second)(node, in);
    if (!made) return std::unexpected(fail(made.error()));
    return *made;
  }

  static bool isArithmetic(const std::string& op) {
    return op == "Add" || op == "AddV2" || op == "Sub" || op == "Mul" || op == "Maximum" || op == "Minimum";
  }

  bool isConstant(int t) const { return net_.tensor(t).constant != nullptr; }
  const std::vector<int>& shapeOf(int t) const { return net_.shape(t); }
  const float* valuesOf(int t) { return net_.data(t); }
  std::vector<float> constantValues(int t) const {
    const auto& c = *net_.tensor(t).constant;
    return std::vector<float>(c.begin(), c.begin() + std::ptrdiff_t(net_.tensor(t).count));
  }

  std::expected<int, Why> tensorOf(std::vector<int> shape) {
    if (!elementCount(shape)) return std::unexpected(Why("makes a tensor too large"));
    return net_.add(std::move(shape));
  }

  int step(const std::string& name, std::unique_ptr<Layer> layer, std::vector<int> inputs, int output) {
    net_.steps.push_back(Step{name, std::move(inputs), output, std::move(layer)});
    return output;
  }

  // ---- one builder per operation ----

  std::expected<int, Why> placeholder(const Node& node, const std::vector<int>&) {
    if (node.name != inputNode_) return std::unexpected(Why("is a second input"));
    std::vector<int> dims;
    if (const json* a = node.attr("shape"))
      for (const auto& d : (*a)["shape"].value("dim", json::array()))
        dims.push_back(std::stoi(d.value("size", std::string("-1"))));
    if (dims.size() != 4 || dims[1] <= 0 || dims[2] <= 0 || dims[3] <= 0)
      return std::unexpected(Why("isn\u2019t an image input of fixed size"));
    dims[0] = 1;
    auto t = tensorOf(dims);
    if (!t) return t;
    inputShape = dims;
    net_.input = *t;
    return *t;
  }

  std::expected<int, Why> weightless(const Node&, const std::vector<int>&) {
    return std::unexpected(Why("has no weights"));
  }

  std::expected<int, Why> identity(const Node&, const std::vector<int>& in) { return in[0]; }

  // The activation a fused operation ends with, as a clamp of the layer or a step of its own; it must be
  // all that is left of the fused list.
  std::expected<int, Why> finishFused(const Node& node, const std::vector<std::string>& fused, std::size_t at,
                                      const std::vector<int>& in, std::size_t next, std::unique_ptr<ClampedLayer> layer,
                                      std::vector<int> layerInputs, const std::vector<int>& outShape) {
    auto out = tensorOf(outShape);
    if (!out) return out;
    if (at == fused.size()) return step(node.name, std::move(layer), std::move(layerInputs), *out);
    const std::string& act = fused[at];
    if (at + 1 != fused.size()) return std::unexpected(fmt::format("fuses {}", fmt::join(fused, ", ")));
    if (act == "Relu" || act == "Relu6") {
      layer->lo = 0;
      layer->hi = act == "Relu6" ? 6.0f : kInfinity;
      return step(node.name, std::move(layer), std::move(layerInputs), *out);
    }
    step(node.name + "/linear", std::move(layer), std::move(layerInputs), *out);
    if (act == "Prelu") {
      if (in.size() <= next || !isConstant(in[next])) return std::unexpected(Why("needs constant slopes"));
      return preluStep(node.name, *out, constantValues(in[next]));
    }
    if (act == "LeakyRelu") {
      auto l = std::make_unique<LeakyRelu>();
      l->alpha = node.number("leakyrelu_alpha", 0.2f);
      auto r = tensorOf(outShape);
      if (!r) return r;
      return step(node.name, std::move(l), {*out}, *r);
    }
    return std::unexpected(fmt::format("fuses {}, which isn\u2019t supported", act));
  }

  std::expected<int, Why> convolution(const Node& node, const std::vector<int>& in) {
    const auto& x = shapeOf(in[0]);
    if (x.size() != 4) return std::unexpected(Why("needs an image input"));
    if (in.size() < 2 || !isConstant(in[1]) || shapeOf(in[1]).size() != 4)
      return std::unexpected(Why("needs constant filters"));
    const std::string format = node.text("data_format");
    if (format != "NHWC" && !format.empty()) return std::unexpected(Why("isn\u2019t channels-last"));
    const std::string padding = node.text("padding");
    if (padding != "SAME" && padding != "VALID" && padding != "EXPLICIT")
      return std::unexpected("has padding " + padding);
    auto layer = std::make_unique<Convolution>();
    std::array<int, 4> pads{};  // top, bottom, left, right
    if (padding == "EXPLICIT") {
      const auto given = node.ints("explicit_paddings");
      if (given.size() != 8 || given[0] || given[1] || given[6] || given[7] ||
          std::any_of(given.begin(), given.end(), [](int v) { return v < 0 || v > 1 << 16; }))
        return std::unexpected(Why("has paddings it can’t use"));
      pads = {given[2], given[3], given[4], given[5]};
      layer->pads = std::array<uint32_t, 4>{uint32_t(pads[0]), uint32_t(pads[1]), uint32_t(pads[2]), uint32_t(pads[3])};
    }
    layer->depthwise = node.op.find("Depthwise") != std::string::npos;
    const auto strides = node.ints("strides");
    auto dilations = node.ints("dilations");
    if (dilations.empty()) dilations = {1, 1, 1, 1};
    if (strides.size() != 4 || dilations.size() != 4) return std::unexpected(Why("has strides it can\u2019t use"));
    const auto& w = shapeOf(in[1]);
    layer->kh = w[0], layer->kw = w[1], layer->cin = w[2];
    layer->sh = strides[1], layer->sw = strides[2], layer->dh = dilations[1], layer->dw = dilations[2];
    if (layer->cin != x[3]) return std::unexpected(Why("has filters for another channel count"));
    std::int64_t cout = w[3];
    if (layer->depthwise) cout *= w[2];
    if (cout <= 0 || cout > kMaxTensorElements) return std::unexpected(Why("has no filters"));
    layer->cout = int(cout);
    layer->same = padding == "SAME";
    const auto outH = outSize(x[1] + pads[0] + pads[1], layer->kh, layer->sh, layer->dh, layer->same);
    const auto outW = outSize(x[2] + pads[2] + pads[3], layer->kw, layer->sw, layer->dw, layer->same);
    if (!outH || !outW) return std::unexpected(Why("has a window that doesn\u2019t fit its input"));
    layer->weights = constantValues(in[1]);
    const auto fused = node.texts("fused_ops");
    std::size_t at = 0, next = 2;
    if (at < fused.size() && fused[at] == "BiasAdd") {
      if (in.size() <= next || !isConstant(in[next]) || net_.tensor(in[next]).count != std::size_t(cout))
        return std::unexpected(Why("needs a constant bias"));
      layer->bias = constantValues(in[next]);
      ++at, ++next;
    }
    return finishFused(node, fused, at, in, next, std::move(layer), {in[0]}, {x[0], *outH, *outW, int(cout)});
  }

  static std::optional<int> outSize(int in, int k, int s, int d, bool same) {
    if (in <= 0 || k <= 0 || s <= 0 || d <= 0) return std::nullopt;
    if (same) return int((std::int64_t{in} + s - 1) / s);
    const std::int64_t span = (std::int64_t{k} - 1) * d + 1;
    if (span > in) return std::nullopt;
    return int((in - span) / s + 1);
  }

  std::expected<int, Why> matMul(const Node& node, const std::vector<int>& in) {
    const auto& x = shapeOf(in[0]);
    if (x.size() != 2) return std::unexpected(Why("needs a matrix input"));
    if (in.size() < 2 || !isConstant(in[1]) || shapeOf(in[1]).size() != 2)
      return std::unexpected(Why("needs a constant matrix"));
    if (node.flag("transpose_a")) return std::unexpected(Why("transposes its input"));
    const bool tb = node.flag("transpose_b");
    const auto& w = shapeOf(in[1]);
    auto layer = std::make_unique<FullyConnected>();
    layer->k = tb ? w[1] : w[0];
    layer->m = tb ? w[0] : w[1];
    if (layer->k != x[1]) return std::unexpected(Why("has a matrix of another size"));
    const auto values = constantValues(in[1]);
    layer->weights.resize(values.size());
    for (int i = 0; i < layer->k; ++i)
      for (int o = 0; o < layer->m; ++o)
        layer->weights[std::size_t(o) * std::size_t(layer->k) + std::size_t(i)] =
            tb ? values[std::size_t(o) * std::size_t(layer->k) + std::size_t(i)]
               : values[std::size_t(i) * std::size_t(layer->m) + std::size_t(o)];
    const auto fused = node.texts("fused_ops");
    std::size_t at = 0, next = 2;
    if (at < fused.size() && fused[at] == "BiasAdd") {
      if (in.size() <= next || !isConstant(in[next]) || net_.tensor(in[next]).count != std::size_t(layer->m))
        return std::unexpected(Why("needs a constant bias"));
      layer->bias = constantValues(in[next]);
      ++at, ++next;
    }
    const int m = layer->m;
    return finishFused(node, fused, at, in, next, std::move(layer), {in[0]}, {x[0], m});
  }

  std::expected<int, Why> arithmetic(const Node& node, const std::vector<int>& in) {
    if (in.size() != 2) return std::unexpected(Why("needs two inputs"));
    const auto& a = shapeOf(in[0]);
    const auto& b = shapeOf(in[1]);
    // A tensor against one number: a clamp, which the layer before it can take in.
    if ((node.op == "Maximum" || node.op == "Minimum") && isConstant(in[1]) && net_.tensor(in[1]).count == 1) {
      auto c = std::make_unique<Clamp>();
      (node.op == "Maximum" ? c->lo : c->hi) = valuesOf(in[1])[0];
      auto out = tensorOf(a);
      if (!out) return out;
      return step(node.name, std::move(c), {in[0]}, *out);
    }
    if (a.size() > XNN_MAX_TENSOR_DIMS || b.size() > XNN_MAX_TENSOR_DIMS)
      return std::unexpected(Why("has too many dimensions"));
    std::vector<int> shape(std::max(a.size(), b.size()), 1);
    for (std::size_t i = 0; i < shape.size(); ++i) {
      const int da = i < a.size() ? a[a.size() - 1 - i] : 1, db = i < b.size() ? b[b.size() - 1 - i] : 1;
      if (da != db && da != 1 && db != 1)
        return std::unexpected(fmt::format("broadcasts between tensors that don\u2019t fit ([{}] and [{}])",
                                           fmt::join(a, ", "), fmt::join(b, ", ")));
      shape[shape.size() - 1 - i] = std::max(da, db);
    }
    auto layer = std::make_unique<Binary>();
    static const std::map<std::string, Arithmetic, std::less<>> kinds = {
        {"Add", Arithmetic::add},        {"AddV2", Arithmetic::add},    {"BiasAdd", Arithmetic::add},
        {"Sub", Arithmetic::subtract},   {"Mul", Arithmetic::multiply}, {"Maximum", Arithmetic::maximum},
        {"Minimum", Arithmetic::minimum}};
    layer->what = kinds.at(node.op);
    auto out = tensorOf(shape);
    if (!out) return out;
    return step(node.name, std::move(layer), {in[0], in[1]}, *out);
  }

  std::expected<int, Why> relu(const Node& node, const std::vector<int>& in) {
    auto c = std::make_unique<Clamp>();
    c->lo = 0;
    if (node.op == "Relu6") c->hi = 6;
    auto out = tensorOf(shapeOf(in[0]));
    if (!out) return out;
    return step(node.name, std::move(c), {in[0]}, *out);
  }

  std::expected<int, Why> elementwise(const Node& node, const std::vector<int>& in) {
    static const std::map<std::string, Elementwise, std::less<>> kinds = {{"Neg", Elementwise::negate},
                                                                          {"Abs", Elementwise::abs},
                                                                          {"Sigmoid", Elementwise::sigmoid},
                                                                          {"Square", Elementwise::square}};
    auto u = std::make_unique<Unary>();
    u->what = kinds.at(node.op);
    auto out = tensorOf(shapeOf(in[0]));
    if (!out) return out;
    return step(node.name, std::move(u), {in[0]}, *out);
  }

  std::expected<int, Why> preluStep(const std::string& name, int x, std::vector<float> slopes) {
    const auto& shape = shapeOf(x);
    const int channels = shape.empty() ? 1 : shape.back();
    if (slopes.size() == 1) slopes.assign(std::size_t(channels), slopes[0]);
    if (int(slopes.size()) != channels)
      return std::unexpected(fmt::format("has {} slopes for {} channels", slopes.size(), channels));
    auto p = std::make_unique<Prelu>();
    p->slopes = std::move(slopes);
    auto out = tensorOf(shape);
    if (!out) return out;
    return step(name, std::move(p), {x}, *out);
  }

  std::expected<int, Why> prelu(const Node& node, const std::vector<int>& in) {
    if (node.op == "_SpelledPrelu") return preluStep(node.name, in[0], node.extra);
    if (in.size() != 2 || !isConstant(in[1])) return std::unexpected(Why("needs constant slopes"));
    return preluStep(node.name, in[0], constantValues(in[1]));
  }

  std::expected<int, Why> leakyRelu(const Node& node, const std::vector<int>& in) {
    auto l = std::make_unique<LeakyRelu>();
    l->alpha = node.number("alpha", 0.2f);
    auto out = tensorOf(shapeOf(in[0]));
    if (!out) return out;
    return step(node.name, std::move(l), {in[0]}, *out);
  }

  std::expected<int, Why> softmax(const Node& node, const std::vector<int>& in) {
    auto out = tensorOf(shapeOf(in[0]));
    if (!out) return out;
    return step(node.name, std::make_unique<Softmax>(), {in[0]}, *out);
  }

  std::expected<int, Why> pooling(const Node& node, const std::vector<int>& in) {
    const auto& x = shapeOf(in[0]);
    if (x.size() != 4) return std::unexpected(Why("needs an image input"));
    const auto k = node.ints("ksize");
    const auto s = node.ints("strides");
    const std::string padding = node.text("padding");
    if (k.size() != 4 || s.size() != 4 || k[0] != 1 || k[3] != 1 || (padding != "SAME" && padding != "VALID"))
      return std::unexpected(Why("pools in an unsupported way"));
    auto p = std::make_unique<Pooling>();
    p->maximum = node.op == "MaxPool";
    p->same = padding == "SAME";
    p->kh = k[1], p->kw = k[2], p->sh = s[1], p->sw = s[2];
    const auto outH = outSize(x[1], p->kh, p->sh, 1, p->same), outW = outSize(x[2], p->kw, p->sw, 1, p->same);
    if (!outH || !outW) return std::unexpected(Why("has a window that doesn\u2019t fit its input"));
    auto out = tensorOf({x[0], *outH, *outW, x[3]});
    if (!out) return out;
    return step(node.name, std::move(p), {in[0]}, *out);
  }

  std::expected<int, Why> pad(const Node& node, const std::vector<int>& in) {
    const auto& x = shapeOf(in[0]);
    if (in.size() < 2 || !isConstant(in[1]) || net_.tensor(in[1]).count != 2 * x.size())
      return std::unexpected(Why("needs constant paddings"));
    auto p = std::make_unique<Pad>();
    if (in.size() > 2) {
      if (!isConstant(in[2]) || net_.tensor(in[2]).count != 1) return std::unexpected(Why("needs a constant value"));
      p->value = valuesOf(in[2])[0];
    }
    const float* pads = valuesOf(in[1]);
    std::vector<int> shape = x;
    for (std::size_t d = 0; d < x.size(); ++d) {
      const auto lo = wholeNumber(pads[2 * d]), hi = wholeNumber(pads[2 * d + 1]);
      if (!lo || !hi || *lo < 0 || *hi < 0) return std::unexpected(Why("needs constant paddings"));
      std::int64_t size = std::int64_t{x[d]} + *lo + *hi;
      if (size > kMaxTensorElements) return std::unexpected(Why("makes a tensor too large"));
      shape[d] = int(size);
      p->before.push_back(std::size_t(*lo));
      p->after.push_back(std::size_t(*hi));
    }
    auto out = tensorOf(shape);
    if (!out) return out;
    return step(node.name, std::move(p), {in[0]}, *out);
  }

  std::expected<int, Why> mean(const Node& node, const std::vector<int>& in) {
    const auto& x = shapeOf(in[0]);
    const Why only = "only averages an image over its height and width";
    if (x.size() != 4 || in.size() != 2 || !isConstant(in[1])) return std::unexpected(only);
    std::vector<int> axes;
    for (float v : constantValues(in[1])) {
      const auto a = wholeNumber(v);
      if (!a) return std::unexpected(only);
      axes.push_back(*a < 0 ? *a + 4 : *a);
    }
    std::sort(axes.begin(), axes.end());
    if (axes != std::vector<int>{1, 2}) return std::unexpected(only);
    auto out = tensorOf({x[0], 1, 1, x[3]});
    if (!out) return out;
    step(node.name, std::make_unique<GlobalAverage>(), {in[0]}, *out);
    if (node.flag("keep_dims")) return *out;
    return net_.add({x[0], x[3]}, nullptr, *out);
  }

  std::expected<int, Why> reshape(const Node& node, const std::vector<int>& in) {
    const auto& x = shapeOf(in[0]);
    std::vector<int> target;
    if (node.op == "Reshape") {
      if (in.size() != 2 || !isConstant(in[1])) return std::unexpected(Why("needs a constant shape"));
      for (float v : constantValues(in[1])) {
        const auto d = wholeNumber(v);
        if (!d || *d < -1) return std::unexpected(Why("needs a constant shape"));
        target.push_back(*d);
      }
    } else {
      const auto dims = node.ints("squeeze_dims");
      const int rank = int(x.size());
      for (int d = 0; d < rank; ++d) {
        const bool listed = std::find(dims.begin(), dims.end(), d) != dims.end() ||
                            std::find(dims.begin(), dims.end(), d - rank) != dims.end();
        if (!((dims.empty() && x[std::size_t(d)] == 1) || listed)) target.push_back(x[std::size_t(d)]);
      }
    }
    const std::int64_t total = elementCount(x).value_or(-1);
    std::int64_t known = 1;
    int unknown = -1;
    for (std::size_t d = 0; d < target.size(); ++d) {
      if (target[d] < 0) {
        if (unknown >= 0) return std::unexpected(Why("leaves more than one size open"));
        unknown = int(d);
      } else if (__builtin_mul_overflow(known, std::int64_t{target[d]}, &known) || known > kMaxTensorElements) {
        return std::unexpected(Why("changes the number of values"));
      }
    }
    if (unknown >= 0 && known > 0) target[std::size_t(unknown)] = int(total / known);
    if (elementCount(target).value_or(-2) != total) return std::unexpected(Why("changes the number of values"));
    return net_.add(target, nullptr, in[0]);
  }

  std::expected<int, Why> concat(const Node& node, const std::vector<int>& in) {
    if (in.size() < 3 || !isConstant(in.back()) || net_.tensor(in.back()).count != 1)
      return std::unexpected(Why("needs a constant axis"));
    const auto& x = shapeOf(in[0]);
    const int rank = int(x.size());
    const auto axis = wholeNumber(valuesOf(in.back())[0]);
    if (!axis || *axis < -rank || *axis >= rank) return std::unexpected(Why("joins along an axis it hasn\u2019t"));
    const int a = *axis < 0 ? *axis + rank : *axis;
    std::vector<int> shape = x;
    std::int64_t joined = 0;
    std::vector<int> parts(in.begin(), in.end() - 1);
    for (int part : parts) {
      const auto& p = shapeOf(part);
      if (int(p.size()) != rank) return std::unexpected(Why("joins tensors of different kinds"));
      for (int d = 0; d < rank; ++d)
        if (d != a && p[std::size_t(d)] != x[std::size_t(d)])
          return std::unexpected(Why("joins tensors of different kinds"));
      joined += p[std::size_t(a)];
    }
    if (joined > kMaxTensorElements) return std::unexpected(Why("makes a tensor too large"));
    shape[std::size_t(a)] = int(joined);
    auto c = std::make_unique<Concat>();
    c->axis = a;
    auto out = tensorOf(shape);
    if (!out) return out;
    return step(node.name, std::move(c), parts, *out);
  }

  std::expected<int, Why> unitLength(const Node& node, const std::vector<int>& in) {
    const auto& x = shapeOf(in[0]);
    const auto axis = wholeNumber(node.extra.at(1));
    if (x.size() != 2 || !axis || (*axis != 1 && *axis != -1))
      return std::unexpected(Why("scales to unit length other than along a matrix\u2019s rows"));
    auto u = std::make_unique<UnitLength>();
    u->epsilon = node.extra.at(0);
    auto out = tensorOf(x);
    if (!out) return out;
    return step(node.name, std::move(u), {in[0]}, *out);
  }

  const NodeTable& nodes_;
  const Constants& constants_;
  std::string inputNode_;
  Network& net_;
  std::unordered_map<std::string, int> built_;
  std::set<std::string> open_;
};

// ---- Folding ----

// How often each tensor is read: by steps, by reshapes of it and as an output.
std::vector<int> readers(const Network& net) {
  std::vector<int> uses(net.tensors.size(), 0);
  for (const auto& s : net.steps)
    for (int i : s.inputs) ++uses[std::size_t(i)];
  for (const auto& t : net.tensors)
    if (t.aliasOf >= 0) ++uses[std::size_t(t.aliasOf)];
  for (int o : net.outputs) ++uses[std::size_t(o)];
  return uses;
}

// A constant that applies one value per channel (or one for all) of a tensor with `channels` channels.
std::optional<std::vector<float>> perChannel(const Network& net, int t, int channels) {
  const auto& tensor = net.tensor(t);
  if (!tensor.constant) return std::nullopt;
  const auto& shape = tensor.shape;
  for (std::size_t d = 0; d + 1 < shape.size(); ++d)
    if (shape[d] != 1) return std::nullopt;
  std::vector<float> v(tensor.constant->begin(), tensor.constant->begin() + std::ptrdiff_t(tensor.count));
  if (v.size() == 1) v.assign(std::size_t(channels), v[0]);
  if (int(v.size()) != channels) return std::nullopt;
  return v;
}

// Takes constant scales, shifts and clamps into the convolution or matrix product before them (batch
// norms and activations), so that each runs as part of that layer.
void fold(Network& net) {
  auto uses = readers(net);
  std::vector<int> producer(net.tensors.size(), -1);
  std::vector<bool> gone(net.steps.size(), false);
  for (std::size_t i = 0; i < net.steps.size(); ++i) producer[std::size_t(net.steps[i].output)] = int(i);
  for (std::size_t i = 0; i < net.steps.size(); ++i) {
    Step& s = net.steps[i];
    // The tensor the step works on: for arithmetic with a constant, the other input.
    int x = s.inputs.empty() ? -1 : s.inputs[0];
    int constant = s.inputs.size() == 2 ? s.inputs[1] : -1;
    if (constant >= 0 && x >= 0 && net.tensor(x).constant) std::swap(x, constant);
    if (x < 0 || net.tensor(x).constant || uses[std::size_t(x)] != 1 || producer[std::size_t(x)] < 0) continue;
    Step& p = net.steps[std::size_t(producer[std::size_t(x)])];
    auto* conv = dynamic_cast<Convolution*>(p.layer.get());
    auto* fc = dynamic_cast<FullyConnected*>(p.layer.get());
    auto* clamped = dynamic_cast<ClampedLayer*>(p.layer.get());
    bool folded = false;
    if (auto* b = dynamic_cast<Binary*>(s.layer.get());
        b && (conv || fc) && clamped->unclamped() && constant >= 0 && net.shape(s.output) == net.shape(x)) {
      const int channels = conv ? conv->cout : fc->m;
      const bool subtractsTheTensor = b->what == Arithmetic::subtract && s.inputs[0] != x;
      if (auto c = subtractsTheTensor ? std::nullopt : perChannel(net, constant, channels)) {
        if (b->what == Arithmetic::multiply) {
          conv ? conv->scale(*c) : fc->scale(*c);
          folded = true;
        } else if (b->what == Arithmetic::add || b->what == Arithmetic::subtract) {
          if (b->what == Arithmetic::subtract)
            for (float& v : *c) v = -v;
          conv ? conv->shift(*c) : fc->shift(*c);
          folded = true;
        }
      }
    } else if (auto* c = dynamic_cast<Clamp*>(s.layer.get()); c && clamped) {
      // clamp(clamp(x, a, b), c, d) is clamp(x, clamp(a, c, d), clamp(b, c, d)).
      const float lo = std::clamp(clamped->lo, c->lo, c->hi), hi = std::clamp(clamped->hi, c->lo, c->hi);
      const auto* binary = dynamic_cast<Binary*>(p.layer.get());
      const bool takesClamp = !binary || binary->what == Arithmetic::add || binary->what == Arithmetic::subtract ||
                              binary->what == Arithmetic::multiply;
      if (lo < hi && takesClamp) {
        clamped->lo = lo;
        clamped->hi = hi;
        folded = true;
      }
    }
    if (!folded) continue;
    p.output = s.output;
    producer[std::size_t(s.output)] = producer[std::size_t(x)];
    gone[i] = true;
  }
  std::vector<Step> kept;
  for (std::size_t i = 0; i < net.steps.size(); ++i)
    if (!gone[i]) kept.push_back(std::move(net.steps[i]));
  net.steps = std::move(kept);
}

// Keeps only the steps the outputs need.
void prune(Network& net) {
  std::vector<bool> needed(net.tensors.size(), false);
  const auto need = [&](int t) {
    for (; t >= 0; t = net.tensor(t).aliasOf) needed[std::size_t(t)] = true;
  };
  for (int o : net.outputs) need(o);
  std::vector<bool> keep(net.steps.size(), false);
  for (std::size_t i = net.steps.size(); i-- > 0;) {
    if (!needed[std::size_t(net.steps[i].output)]) continue;
    keep[i] = true;
    for (int t : net.steps[i].inputs) need(t);
  }
  std::vector<Step> kept;
  for (std::size_t i = 0; i < net.steps.size(); ++i)
    if (keep[i]) kept.push_back(std::move(net.steps[i]));
  net.steps = std::move(kept);
}

// Places every computed tensor in one arena, reusing the room of tensors nobody reads any more.
void plan(Network& net) {
  const std::size_t n = net.tensors.size();
  constexpr int kForever = std::numeric_limits<int>::max();
  std::vector<int> first(n, kForever), last(n, -1);
  first[std::size_t(net.base(net.input))] = -1;
  for (std::size_t i = 0; i < net.steps.size(); ++i) {
    const auto& s = net.steps[i];
    const auto b = std::size_t(net.base(s.output));
    first[b] = std::min(first[b], int(i));
    last[b] = std::max(last[b], int(i));
    for (int t : s.inputs) last[std::size_t(net.base(t))] = std::max(last[std::size_t(net.base(t))], int(i));
  }
  for (int o : net.outputs) last[std::size_t(net.base(o))] = kForever;
  last[std::size_t(net.base(net.input))] = std::max(last[std::size_t(net.base(net.input))], 0);

  struct Block {
    std::size_t offset, size;
    int tensor;
  };
  std::vector<Block> live;  // by offset
  std::size_t end = 0;
  const auto room = [](std::size_t count) { return (count + kSlack + 15) / 16 * 16; };
  const auto place = [&](int t) {
    const std::size_t size = room(net.tensor(t).count);
    std::size_t at = 0, best = std::numeric_limits<std::size_t>::max(), bestGap = best;
    for (const auto& b : live) {
      if (b.offset >= at + size && b.offset - at < bestGap) best = at, bestGap = b.offset - at;
      at = std::max(at, b.offset + b.size);
    }
    if (best == std::numeric_limits<std::size_t>::max()) best = at;
    net.tensors[std::size_t(t)].offset = best;
    live.push_back({best, size, t});
    std::sort(live.begin(), live.end(), [](const Block& a, const Block& b) { return a.offset < b.offset; });
    end = std::max(end, best + size);
  };
  place(net.base(net.input));
  for (std::size_t i = 0; i < net.steps.size(); ++i) {
    std::erase_if(live, [&](const Block& b) { return last[std::size_t(b.tensor)] < int(i); });
    const int out = net.base(net.steps[i].output);
    if (first[std::size_t(out)] == int(i) && !net.tensor(out).constant) place(out);
  }
  const std::size_t bytes = std::max<std::size_t>(64, (end * sizeof(float) + 63) / 64 * 64);
  net.arena.reset(static_cast<float*>(std::aligned_alloc(64, bytes)));
  if (net.arena) std::memset(net.arena.get(), 0, bytes);
}

xnn_status setupAll(Network& net, pthreadpool_t pool) {
  for (auto& s : net.steps)
    if (const xnn_status st = s.layer->setup(net, s, s.parallel ? pool : nullptr); st != xnn_status_success) return st;
  net.setUp = true;
  net.setUpFor = pool;
  return xnn_status_success;
}

}  // namespace

// ---- The model ----

struct TfjsGraphModel::Weights {
  const Constants& table;
};

int ModelThreads::count() { return currentPool() ? sharedPool().size : 1; }
int ModelThreads::poolSize() { return sharedPool().size; }
void ModelThreads::keepOnCaller(bool onCaller) { keptOnCaller.store(onCaller); }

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
    const std::int64_t perImage = elementCount(shape).value_or(0) / std::max(1, shape.empty() ? 1 : shape[0]);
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
    auto constants = readWeights(modelJson.parent_path(), graph);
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
  const Constants* constants = &weights.table;
  const NodeTable nodes(graph, *constants);
  std::unique_ptr<TfjsGraphModel> model(new TfjsGraphModel());
  Network& net = *model->net_;
  Builder builder(nodes, *constants, inputNode, net);
  // The input first, so that a graph whose outputs don't read it is refused plainly.
  if (auto in = builder.build(inputNode); !in) return std::unexpected(in.error());
  if (net.input < 0) return std::unexpected(ModelError::loadFailed(fmt::format("{} isn\u2019t an input", inputNode)));
  for (const auto& node : outputNodes) {
    auto t = builder.build(node);
    if (!t) return std::unexpected(t.error());
    if (net.tensor(*t).constant) return std::unexpected(ModelError::loadFailed(fmt::format("{} is a constant", node)));
    if (net.base(*t) == net.base(net.input))
      return std::unexpected(ModelError::loadFailed(fmt::format("{} is the input", node)));
    net.outputs.push_back(*t);
  }
  fold(net);
  prune(net);
  for (auto& s : net.steps) {
    if (const xnn_status st = s.layer->create(net, s); st != xnn_status_success)
      return std::unexpected(ModelError::loadFailed(
          fmt::format("{} ({}) can\u2019t be made (XNNPACK status {})", s.name, s.layer->kind(), int(st))));
    // Every hand-over to the pool waits for all its threads, which costs more than a small layer saves.
    s.parallel = s.layer->work(net, s) >= kParallelWork;
  }
  plan(net);
  if (!net.arena) return std::unexpected(ModelError::loadFailed("no memory for the network"));
  // One run on zeros settles the network and proves every step takes its input.
  std::lock_guard guard(model->lock_);
  auto first = model->run();
  if (!first) return std::unexpected(ModelError::loadFailed(first.error().detail));
  return model;
}

std::expected<std::vector<ModelTensor>, ModelError> TfjsGraphModel::run() {
  Network& net = *net_;
  pthreadpool_t pool = currentPool();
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
