#include "QuorvaleUnlockCore/models/tfjs/Builder.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "QuorvaleUnlockCore/models/tfjs/Layers.h"

namespace quorvale::tfjsgraph {

using nlohmann::json;

namespace {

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

}  // namespace

std::expected<void, ModelError> buildSteps(const NodeTable& nodes, const Constants& constants,
                                           const std::string& inputNode, const std::vector<std::string>& outputNodes,
                                           Network& net) {
  Builder builder(nodes, constants, inputNode, net);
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
  return {};
}

}  // namespace quorvale::tfjsgraph
