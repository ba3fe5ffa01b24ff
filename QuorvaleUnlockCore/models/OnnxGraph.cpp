#include "QuorvaleUnlockCore/models/OnnxGraph.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <set>

#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"

namespace quorvale {

using nlohmann::json;

namespace {

// ---- Protocol buffer wire format: only what the graph's messages use ----

struct Field {
  std::uint32_t number = 0;
  int wire = 0;
  std::uint64_t value = 0;              // varints and fixed-width values
  std::span<const std::uint8_t> bytes;  // length-delimited values
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : p_(b.data()), end_(b.data() + b.size()) {}
  // The next field; none at the end. Throws on a message that runs past its end.
  std::optional<Field> next() {
    if (p_ == end_) return std::nullopt;
    Field f;
    const std::uint64_t key = varint();
    f.number = std::uint32_t(key >> 3);
    f.wire = int(key & 7);
    switch (f.wire) {
      case 0:
        f.value = varint();
        break;
      case 1:
        f.value = fixed(8);
        break;
      case 2: {
        const std::uint64_t n = varint();
        if (n > std::uint64_t(end_ - p_)) throw std::runtime_error("the model file is cut short");
        f.bytes = {p_, std::size_t(n)};
        p_ += n;
        break;
      }
      case 5:
        f.value = fixed(4);
        break;
      default:
        throw std::runtime_error("the model file isn\u2019t an ONNX graph");
    }
    return f;
  }
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) throw std::runtime_error("the model file is cut short");
      const std::uint8_t c = *p_++;
      v |= std::uint64_t(c & 0x7F) << shift;
      if (!(c & 0x80)) return v;
    }
    throw std::runtime_error("the model file holds a broken number");
  }

 private:
  std::uint64_t fixed(int n) {
    if (end_ - p_ < n) throw std::runtime_error("the model file is cut short");
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(p_[i]) << (8 * i);
    p_ += n;
    return v;
  }
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

std::string text(const Field& f) { return std::string(f.bytes.begin(), f.bytes.end()); }

float asFloat(std::uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

// A repeated integer field, packed or not.
void appendInts(const Field& f, std::vector<std::int64_t>& out) {
  if (f.wire == 0) {
    out.push_back(std::int64_t(f.value));
  } else if (f.wire == 2) {
    const std::uint8_t* p = f.bytes.data();
    const std::uint8_t* end = p + f.bytes.size();
    while (p < end) {
      std::uint64_t v = 0;
      int shift = 0;
      for (;;) {
        if (p == end || shift >= 64) throw std::runtime_error("the model file holds a broken number");
        const std::uint8_t c = *p++;
        v |= std::uint64_t(c & 0x7F) << shift;
        shift += 7;
        if (!(c & 0x80)) break;
      }
      out.push_back(std::int64_t(v));
    }
  }
}

struct Tensor {
  std::string name;
  std::vector<std::int64_t> dims;
  int type = 0;
  std::vector<float> values;
};

constexpr int kFloat = 1, kInt64 = 7;

Tensor readTensor(std::span<const std::uint8_t> bytes) {
  Tensor t;
  std::span<const std::uint8_t> raw;
  std::vector<std::int64_t> ints;
  Reader r(bytes);
  while (auto f = r.next()) {
    switch (f->number) {
      case 1:
        appendInts(*f, t.dims);
        break;
      case 2:
        t.type = int(f->value);
        break;
      case 4:  // float_data
        if (f->wire == 5) {
          t.values.push_back(asFloat(std::uint32_t(f->value)));
        } else if (f->wire == 2) {
          for (std::size_t i = 0; i + 4 <= f->bytes.size(); i += 4) {
            std::uint32_t bits = 0;
            for (int k = 0; k < 4; ++k) bits |= std::uint32_t(f->bytes[i + std::size_t(k)]) << (8 * k);
            t.values.push_back(asFloat(bits));
          }
        }
        break;
      case 7:  // int64_data
        appendInts(*f, ints);
        break;
      case 8:
        t.name = text(*f);
        break;
      case 9:
        raw = f->bytes;
        break;
      default:
        break;
    }
  }
  std::int64_t count = 1;
  for (auto d : t.dims)
    if (d < 0 || __builtin_mul_overflow(count, d, &count) || count > kMaxTensorElements)
      throw std::runtime_error(fmt::format("{} has a negative or too large size", t.name));
  if (t.type != kFloat && t.type != kInt64)
    throw std::runtime_error(fmt::format("{} holds a type other than float32 and int64", t.name));
  if (!raw.empty()) {
    const std::size_t width = t.type == kFloat ? 4 : 8;
    if (raw.size() != std::size_t(count) * width)
      throw std::runtime_error(fmt::format("{} holds {} bytes for {} values", t.name, raw.size(), count));
    t.values.resize(std::size_t(count));
    for (std::size_t i = 0; i < t.values.size(); ++i) {
      std::uint64_t bits = 0;
      for (std::size_t k = 0; k < width; ++k) bits |= std::uint64_t(raw[i * width + k]) << (8 * k);
      t.values[i] = t.type == kFloat ? asFloat(std::uint32_t(bits)) : float(std::int64_t(bits));
    }
  } else if (t.type == kInt64) {
    for (auto v : ints) t.values.push_back(float(v));
  }
  if (std::int64_t(t.values.size()) != count)
    throw std::runtime_error(fmt::format("{} holds {} values for {}", t.name, t.values.size(), count));
  return t;
}

struct Attribute {
  std::vector<std::int64_t> ints;
  std::optional<std::int64_t> i;
  std::optional<float> f;
  std::string s;
  std::optional<Tensor> t;
};

struct OnnxNode {
  std::vector<std::string> inputs, outputs;
  std::string op;
  std::map<std::string, Attribute> attrs;

  std::vector<std::int64_t> ints(const char* key, std::vector<std::int64_t> otherwise) const {
    const auto a = attrs.find(key);
    return a == attrs.end() ? otherwise : a->second.ints;
  }
  std::int64_t integer(const char* key, std::int64_t otherwise) const {
    const auto a = attrs.find(key);
    return a == attrs.end() || !a->second.i ? otherwise : *a->second.i;
  }
  float number(const char* key, float otherwise) const {
    const auto a = attrs.find(key);
    return a == attrs.end() || !a->second.f ? otherwise : *a->second.f;
  }
};

OnnxNode readNode(std::span<const std::uint8_t> bytes) {
  OnnxNode n;
  Reader r(bytes);
  while (auto f = r.next()) {
    if (f->number == 1) n.inputs.push_back(text(*f));
    if (f->number == 2) n.outputs.push_back(text(*f));
    if (f->number == 4) n.op = text(*f);
    if (f->number == 5) {
      std::string name;
      Attribute a;
      Reader ar(f->bytes);
      while (auto g = ar.next()) {
        if (g->number == 1) name = text(*g);
        if (g->number == 2) a.f = asFloat(std::uint32_t(g->value));
        if (g->number == 3) a.i = std::int64_t(g->value);
        if (g->number == 4) a.s = text(*g);
        if (g->number == 5) a.t = readTensor(g->bytes);
        if (g->number == 8) appendInts(*g, a.ints);
      }
      n.attrs[name] = std::move(a);
    }
  }
  return n;
}

struct Value {
  std::string name;
  std::vector<std::int64_t> dims;
};

Value readValue(std::span<const std::uint8_t> bytes) {
  Value v;
  Reader r(bytes);
  while (auto f = r.next()) {
    if (f->number == 1) v.name = text(*f);
    if (f->number != 2) continue;
    Reader type(f->bytes);
    while (auto t = type.next()) {
      if (t->number != 1) continue;  // tensor_type
      Reader tensor(t->bytes);
      while (auto s = tensor.next()) {
        if (s->number != 2) continue;  // shape
        Reader shape(s->bytes);
        while (auto d = shape.next()) {
          if (d->number != 1) continue;
          std::int64_t size = -1;
          Reader dim(d->bytes);
          while (auto x = dim.next())
            if (x->number == 1) size = std::int64_t(x->value);
          v.dims.push_back(size);
        }
      }
    }
  }
  return v;
}

// ---- The channels-last graph ----

using TfjsGraphAttributes::encoded;
using TfjsGraphAttributes::intList;
using TfjsGraphAttributes::textAttr;

class Translator {
 public:
  OnnxGraph out;

  void run(std::span<const std::uint8_t> bytes) {
    std::span<const std::uint8_t> graph;
    Reader model(bytes);
    while (auto f = model.next())
      if (f->number == 7) graph = f->bytes;
    if (graph.empty()) throw std::runtime_error("the model file holds no graph");
    std::vector<OnnxNode> nodes;
    std::vector<Value> inputs;
    Reader g(graph);
    while (auto f = g.next()) {
      if (f->number == 1) nodes.push_back(readNode(f->bytes));
      if (f->number == 5) {
        Tensor t = readTensor(f->bytes);
        initializers_[t.name] = std::move(t);
      }
      if (f->number == 11) inputs.push_back(readValue(f->bytes));
      if (f->number == 12 && out.output.empty()) out.output = readValue(f->bytes).name;
    }
    for (const auto& v : inputs) {
      if (initializers_.contains(v.name)) continue;
      if (!out.input.empty()) throw std::runtime_error("the graph has more than one input");
      if (v.dims.size() != 4 || v.dims[1] <= 0 || v.dims[2] <= 0 || v.dims[3] <= 0)
        throw std::runtime_error(fmt::format("{} isn\u2019t an image input of fixed size", v.name));
      out.input = v.name;
      json dims = json::array();
      for (auto d : {std::int64_t{1}, v.dims[2], v.dims[3], v.dims[1]}) dims.push_back({{"size", std::to_string(d)}});
      add(v.name, "Placeholder", {}, {{"shape", {{"shape", {{"dim", dims}}}}}});
    }
    if (out.input.empty()) throw std::runtime_error("the graph has no image input");
    if (out.output.empty()) throw std::runtime_error("the graph has no output");
    for (const auto& n : nodes) translate(n);
  }

 private:
  void add(const std::string& name, const std::string& op, std::vector<std::string> inputs, json attrs) {
    json node = {{"name", name}, {"op", op}, {"input", inputs}};
    if (!attrs.is_null() && !attrs.empty()) node["attr"] = std::move(attrs);
    out.graph["modelTopology"]["node"].push_back(std::move(node));
  }
  std::string constant(const std::string& name, std::vector<int> shape, std::vector<float> values) {
    out.constants[name] = {std::move(shape), std::move(values)};
    return name;
  }
  const Tensor* initializer(const std::string& name) const {
    const auto it = initializers_.find(name);
    return it == initializers_.end() ? nullptr : &it->second;
  }
  const Tensor& weights(const OnnxNode& n, std::size_t at) const {
    const Tensor* t = at < n.inputs.size() ? initializer(n.inputs[at]) : nullptr;
    if (!t) throw std::runtime_error(fmt::format("{} ({}) needs constant weights", n.outputs.at(0), n.op));
    return *t;
  }
  // A computed input: constants in the channel-first layout would need turning, which no graph here needs.
  std::string computed(const OnnxNode& n, std::size_t at) const {
    const std::string& name = n.inputs.at(at);
    if (initializer(name) || constants_.contains(name))
      throw std::runtime_error(fmt::format("{} ({}) works on a constant", n.outputs.at(0), n.op));
    return name;
  }

  void translate(const OnnxNode& n) {
    if (n.outputs.empty()) throw std::runtime_error(fmt::format("a {} node has no output", n.op));
    const std::string& name = n.outputs[0];
    const auto inputs = [&](std::size_t count) {
      if (n.inputs.size() != count) throw std::runtime_error(fmt::format("{} ({}) needs {} inputs", name, n.op, count));
    };
    if (n.op == "Constant") {
      const auto a = n.attrs.find("value");
      if (a == n.attrs.end() || !a->second.t) throw std::runtime_error(fmt::format("{} has no value", name));
      Tensor t = *a->second.t;
      constants_[name] = std::move(t);
    } else if (n.op == "Conv") {
      convolution(n);
    } else if (n.op == "PRelu") {
      inputs(2);
      const Tensor& slope = weights(n, 1);
      add(name, "Prelu", {computed(n, 0), constant(name + "/slopes", {int(slope.values.size())}, slope.values)}, {});
    } else if (n.op == "Add" || n.op == "Mul") {
      inputs(2);
      add(name, n.op == "Add" ? "AddV2" : "Mul", {computed(n, 0), computed(n, 1)}, {});
    } else if (n.op == "Relu" || n.op == "Sigmoid") {
      inputs(1);
      add(name, n.op, {computed(n, 0)}, {});
    } else if (n.op == "GlobalAveragePool") {
      inputs(1);
      add(name, "Mean", {computed(n, 0), constant(name + "/axes", {2}, {1, 2})}, {{"keep_dims", {{"b", true}}}});
    } else if (n.op == "Reshape" || n.op == "Flatten") {
      // Only an image of one pixel to a row of its channels, the same values in either layout; the
      // loader refuses the squeeze when height and width aren't one.
      if (n.op == "Reshape") {
        inputs(2);
        const auto c = constants_.find(n.inputs[1]);
        const Tensor* shape = c != constants_.end() ? &c->second : initializer(n.inputs[1]);
        if (!shape || shape->values.size() != 2)
          throw std::runtime_error(fmt::format("{} (Reshape) only flattens an image to a row", name));
      } else if (n.integer("axis", 1) != 1) {
        throw std::runtime_error(fmt::format("{} (Flatten) only flattens an image to a row", name));
      }
      add(name, "Squeeze", {computed(n, 0)}, {{"squeeze_dims", intList({1, 2})}});
    } else if (n.op == "MatMul") {
      inputs(2);
      const Tensor& w = weights(n, 1);
      if (w.dims.size() != 2) throw std::runtime_error(fmt::format("{} (MatMul) needs a constant matrix", name));
      add(name, "MatMul", {computed(n, 0), constant(name + "/matrix", {int(w.dims[0]), int(w.dims[1])}, w.values)}, {});
    } else if (n.op == "BatchNormalization") {
      inputs(5);
      const Tensor &gamma = weights(n, 1), &beta = weights(n, 2), &mean = weights(n, 3), &variance = weights(n, 4);
      const std::size_t c = gamma.values.size();
      if (beta.values.size() != c || mean.values.size() != c || variance.values.size() != c)
        throw std::runtime_error(fmt::format("{} (BatchNormalization) has parameters of different sizes", name));
      const float epsilon = n.number("epsilon", 1e-5f);
      std::vector<float> scale(c), shift(c);
      for (std::size_t k = 0; k < c; ++k) {
        scale[k] = float(gamma.values[k] / std::sqrt(double(variance.values[k]) + epsilon));
        shift[k] = beta.values[k] - mean.values[k] * scale[k];
      }
      add(name + "/scaled", "Mul", {computed(n, 0), constant(name + "/scale", {int(c)}, scale)}, {});
      add(name, "AddV2", {name + "/scaled", constant(name + "/shift", {int(c)}, shift)}, {});
    } else {
      throw std::runtime_error(fmt::format("{} ({}) isn\u2019t supported", name, n.op));
    }
  }

  void convolution(const OnnxNode& n) {
    const std::string& name = n.outputs[0];
    if (n.inputs.size() < 2 || n.inputs.size() > 3)
      throw std::runtime_error(fmt::format("{} (Conv) needs two or three inputs", name));
    if (const auto a = n.attrs.find("auto_pad"); a != n.attrs.end() && a->second.s != "NOTSET" && !a->second.s.empty())
      throw std::runtime_error(fmt::format("{} (Conv) pads automatically", name));
    const Tensor& w = weights(n, 1);
    if (w.dims.size() != 4) throw std::runtime_error(fmt::format("{} (Conv) isn\u2019t two-dimensional", name));
    const int o = int(w.dims[0]), perGroup = int(w.dims[1]), kh = int(w.dims[2]), kw = int(w.dims[3]);
    const auto group = n.integer("group", 1);
    const auto strides = n.ints("strides", {1, 1}), dilations = n.ints("dilations", {1, 1});
    const auto pads = n.ints("pads", {0, 0, 0, 0});
    if (strides.size() != 2 || dilations.size() != 2 || pads.size() != 4)
      throw std::runtime_error(fmt::format("{} (Conv) has strides or paddings it can\u2019t use", name));
    if (const auto k = n.ints("kernel_shape", {kh, kw}); k != std::vector<std::int64_t>{kh, kw})
      throw std::runtime_error(fmt::format("{} (Conv) has a kernel of another size than its weights", name));
    std::vector<float> filter(w.values.size());
    std::string op;
    if (group == 1) {  // output, input, height, width → height, width, input, output
      op = "Conv2D";
      for (int oc = 0; oc < o; ++oc)
        for (int i = 0; i < perGroup; ++i)
          for (int y = 0; y < kh; ++y)
            for (int x = 0; x < kw; ++x)
              filter[((std::size_t(y) * kw + x) * perGroup + i) * o + oc] =
                  w.values[((std::size_t(oc) * perGroup + i) * kh + y) * kw + x];
      constant(name + "/filter", {kh, kw, perGroup, o}, std::move(filter));
    } else if (perGroup == 1 && group > 0 && o % group == 0) {  // depthwise: channel c makes outputs c·m … c·m + m − 1
      op = "DepthwiseConv2dNative";
      const int channels = int(group), multiplier = o / channels;
      for (int c = 0; c < channels; ++c)
        for (int m = 0; m < multiplier; ++m)
          for (int y = 0; y < kh; ++y)
            for (int x = 0; x < kw; ++x)
              filter[((std::size_t(y) * kw + x) * channels + c) * multiplier + m] =
                  w.values[(std::size_t(c * multiplier + m) * kh + y) * kw + x];
      constant(name + "/filter", {kh, kw, channels, multiplier}, std::move(filter));
    } else {
      throw std::runtime_error(fmt::format("{} (Conv) has {} groups, which isn\u2019t supported", name, group));
    }
    std::vector<std::string> in = {computed(n, 0), name + "/filter"};
    json attrs = {{"strides", intList({1, strides[0], strides[1], 1})},
                  {"dilations", intList({1, dilations[0], dilations[1], 1})},
                  {"padding", textAttr("EXPLICIT")},
                  {"explicit_paddings", intList({0, 0, pads[0], pads[2], pads[1], pads[3], 0, 0})},
                  {"data_format", textAttr("NHWC")}};
    if (n.inputs.size() == 3) {
      const Tensor& bias = weights(n, 2);
      if (int(bias.values.size()) != o)
        throw std::runtime_error(fmt::format("{} (Conv) has a bias of another size", name));
      in.push_back(constant(name + "/bias", {o}, bias.values));
      attrs["fused_ops"] = {{"list", {{"s", {encoded("BiasAdd")}}}}};
      op = "_Fused" + op;
    }
    add(name, op, std::move(in), std::move(attrs));
  }

  std::map<std::string, Tensor> initializers_;
  std::map<std::string, Tensor> constants_;
};

}  // namespace

std::expected<OnnxGraph, ModelError> OnnxGraph::read(std::span<const std::uint8_t> bytes) {
  try {
    Translator t;
    t.out.graph = {{"modelTopology", {{"node", json::array()}}}, {"weightsManifest", json::array()}};
    t.run(bytes);
    return std::move(t.out);
  } catch (const std::exception& e) {
    return std::unexpected(ModelError::loadFailed(e.what()));
  }
}

}  // namespace quorvale
