#pragma once
// The network a graph compiles to: its tensors, its steps and the layer each step runs, with the few
// helpers every stage of the compiler shares. Used only by the graph model's own files.

#include <pthreadpool.h>
#include <xnnpack.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/models/ModelManifest.h"
#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"

namespace quorvale {

namespace tfjsgraph {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// XNNPACK may read (never write) a little past the end of a tensor.
constexpr std::size_t kSlack = (XNN_EXTRA_BYTES + sizeof(float) - 1) / sizeof(float);

// The number of values of a shape, or none when a size is negative or the count would overflow.
inline std::optional<std::int64_t> elementCount(const std::vector<int>& shape) {
  std::int64_t n = 1;
  for (int d : shape)
    if (d < 0 || __builtin_mul_overflow(n, std::int64_t{d}, &n) || n > kMaxTensorElements) return std::nullopt;
  return n;
}

// A float from a constant used as a size or an index, when it is a whole number in range.
inline std::optional<int> wholeNumber(float v) {
  if (!std::isfinite(v) || v != std::trunc(v) || std::abs(v) > float(1 << 30)) return std::nullopt;
  return int(v);
}

// Values with zeros behind them for XNNPACK's reads past the end; the tensor keeps its own count.
inline std::shared_ptr<std::vector<float>> padded(std::vector<float> values) {
  values.resize(values.size() + kSlack, 0.0f);
  return std::make_shared<std::vector<float>>(std::move(values));
}

// The graph's constants by node, as the weights or an ONNX graph's initializers give them.
using Constants = std::map<std::string, ModelTensor>;

struct OperatorDeleter {
  void operator()(xnn_operator_t op) const { xnn_delete_operator(op); }
};
using Operator = std::unique_ptr<xnn_operator, OperatorDeleter>;

inline std::vector<std::size_t> sizes(const std::vector<int>& shape) {
  std::vector<std::size_t> out(shape.begin(), shape.end());
  if (out.empty()) out.push_back(1);
  return out;
}

}  // namespace tfjsgraph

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
    t.count = std::size_t(tfjsgraph::elementCount(shape).value_or(0));
    t.shape = std::move(shape);
    t.constant = std::move(constant);
    t.aliasOf = aliasOf;
    tensors.push_back(std::move(t));
    return int(tensors.size()) - 1;
  }
};

// One step's work: an XNNPACK operator made once and bound once to the network's buffers, or a few
// lines of our own where XNNPACK has no operator.
struct TfjsGraphModel::Network::Layer {
  virtual ~Layer() = default;
  virtual const char* kind() const = 0;
  virtual xnn_status create(const Network&, const Step&) { return xnn_status_success; }
  virtual xnn_status setup(Network&, const Step&, pthreadpool_t) { return xnn_status_success; }
  virtual void run(Network&, const Step&, pthreadpool_t pool) { xnn_run_operator(op.get(), pool); }
  // Multiply-adds per run: only layers with enough work are worth waking the pool's threads for.
  virtual std::int64_t work(const Network&, const Step&) const { return 0; }
  tfjsgraph::Operator op;
};

namespace tfjsgraph {
using Network = TfjsGraphModel::Network;
using Layer = Network::Layer;
using Step = Network::Step;
}  // namespace tfjsgraph

}  // namespace quorvale
