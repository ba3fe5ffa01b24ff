#include "QuorvaleUnlockCore/faces/ResnetDescriptorGraph.h"

#include <fmt/format.h>

#include <cstring>
#include <map>
#include <set>
#include <type_traits>

namespace quorvale::ResnetDescriptorGraph {

namespace {

using nlohmann::json;

// The per-channel mean (red, green, blue) the network's training subtracted, and its divisor.
constexpr float kMeanRgb[3] = {122.782F, 117.001F, 104.298F};
constexpr float kDivisor = 255.0F;

json dims(const std::vector<int>& shape) {
  json d = json::array();
  for (int v : shape) d.push_back({{"size", std::to_string(v)}});
  return {{"dim", d}};
}

json ints(const std::vector<int>& values) {
  json l = json::array();
  for (int v : values) l.push_back(std::to_string(v));
  return {{"list", {{"i", l}}}};
}

// TensorFlow attribute strings are base64; these are the few the graph uses.
json text(const std::string& s) {
  static const std::map<std::string, std::string> encoded{
      {"SAME", "U0FNRQ=="}, {"VALID", "VkFMSUQ="}, {"NHWC", "TkhXQw=="}};
  return {{"s", encoded.at(s)}};
}

const json kFloat = {{"type", "DT_FLOAT"}};
const json kInt = {{"type", "DT_INT32"}};

struct Shape {
  int height = 0, width = 0, channels = 0;
};

class Builder {
 public:
  explicit Builder(const json& weights) {
    for (const auto& w : weights) shapes_[w.at("name").get<std::string>()] = w.at("shape").get<std::vector<int>>();
  }

  std::vector<json> nodes;
  json constantSpecs = json::array();
  std::vector<std::uint8_t> constantBytes;

  void constNode(const std::string& name, const std::vector<int>& shape, bool isInt) {
    json tensor = {{"dtype", isInt ? "DT_INT32" : "DT_FLOAT"}, {"tensorShape", dims(shape)}};
    json attr;
    attr["value"] = {{"tensor", tensor}};
    attr["dtype"] = isInt ? kInt : kFloat;
    nodes.push_back({{"name", name}, {"op", "Const"}, {"attr", attr}});
  }

  // A constant of our own, stored little-endian in the second shard.
  template <class T>
  std::string ownConstant(const std::string& name, const std::vector<int>& shape, const std::vector<T>& values) {
    constexpr bool isInt = std::is_same_v<T, std::int32_t>;
    constNode(name, shape, isInt);
    constantSpecs.push_back({{"name", name}, {"shape", shape}, {"dtype", isInt ? "int32" : "float32"}});
    for (T v : values) {
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      for (int b = 0; b < 4; ++b) constantBytes.push_back(std::uint8_t(bits >> (8 * b)));
    }
    return name;
  }

  // A weight of the package, checked for its shape.
  std::expected<std::string, std::string> weight(const std::string& name, const std::vector<int>& shape) {
    const auto it = shapes_.find(name);
    if (it == shapes_.end()) return std::unexpected(fmt::format("the weights have no {}", name));
    if (it->second != shape)
      return std::unexpected(
          fmt::format("{} has {} values per axis, expected {}", name, json(it->second).dump(), json(shape).dump()));
    if (used_.insert(name).second) constNode(name, shape, false);
    return name;
  }

  std::string op(const std::string& name, const std::string& type, std::vector<std::string> inputs, json attr) {
    attr["T"] = kFloat;
    nodes.push_back({{"name", name}, {"op", type}, {"input", std::move(inputs)}, {"attr", std::move(attr)}});
    return name;
  }

  // Convolution, its bias, the per-channel scale and shift, and optionally a rectifier.
  std::expected<std::string, std::string> convLayer(const std::string& prefix, const std::string& x, Shape& shape,
                                                    int size, int channels, int stride, bool relu) {
    auto filters = weight(prefix + "/conv/filters", {size, size, shape.channels, channels});
    if (!filters) return filters;
    auto bias = weight(prefix + "/conv/bias", {channels});
    if (!bias) return bias;
    auto scale = weight(prefix + "/scale/weights", {channels});
    if (!scale) return scale;
    auto shift = weight(prefix + "/scale/biases", {channels});
    if (!shift) return shift;
    const bool valid = stride != 1;
    std::string out = op(prefix + "/conv", "Conv2D", {x, *filters},
                         {{"strides", ints({1, stride, stride, 1})},
                          {"padding", text(valid ? "VALID" : "SAME")},
                          {"data_format", text("NHWC")},
                          {"dilations", ints({1, 1, 1, 1})}});
    out = op(prefix + "/bias", "Add", {out, *bias}, json::object());
    out = op(prefix + "/scale", "Mul", {out, *scale}, json::object());
    out = op(prefix + "/shift", "Add", {out, *shift}, json::object());
    if (relu) out = op(prefix + "/relu", "Relu", {out}, json::object());
    if (valid) {
      shape.height = (shape.height - size) / stride + 1;
      shape.width = (shape.width - size) / stride + 1;
    }
    shape.channels = channels;
    return out;
  }

  std::expected<std::string, std::string> residual(const std::string& prefix, const std::string& x, Shape& shape) {
    Shape s = shape;
    auto a = convLayer(prefix + "/conv1", x, s, 3, shape.channels, 1, true);
    if (!a) return a;
    auto b = convLayer(prefix + "/conv2", *a, s, 3, shape.channels, 1, false);
    if (!b) return b;
    const std::string sum = op(prefix + "/add", "AddV2", {*b, x}, json::object());
    return op(prefix + "/relu", "Relu", {sum}, json::object());
  }

  // The down-sampling block: its shortcut is the input averaged 2 × 2, zero-filled to the new channel
  // count; the strided branch, one short when the input's side is even, is zero-filled at the bottom and right.
  std::expected<std::string, std::string> residualDown(const std::string& prefix, const std::string& x, Shape& shape,
                                                       int channels) {
    Shape s = shape;
    auto a = convLayer(prefix + "/conv1", x, s, 3, channels, 2, true);
    if (!a) return a;
    auto b = convLayer(prefix + "/conv2", *a, s, 3, channels, 1, false);
    if (!b) return b;
    std::string branch = *b;
    std::string pooled = op(prefix + "/pool", "AvgPool", {x},
                            {{"ksize", ints({1, 2, 2, 1})},
                             {"strides", ints({1, 2, 2, 1})},
                             {"padding", text("VALID")},
                             {"data_format", text("NHWC")}});
    const Shape p{shape.height / 2, shape.width / 2, shape.channels};
    if (p.channels != channels) {
      const auto pads =
          ownConstant<std::int32_t>(prefix + "/pool/channels", {4, 2}, {0, 0, 0, 0, 0, 0, 0, channels - p.channels});
      pooled = op(prefix + "/pool/fill", "Pad", {pooled, pads}, {{"Tpaddings", kInt}});
    }
    if (s.height != p.height || s.width != p.width) {
      if (s.height > p.height || s.width > p.width)
        return std::unexpected(fmt::format("{} has a branch larger than its shortcut", prefix));
      const auto pads = ownConstant<std::int32_t>(prefix + "/conv2/sides", {4, 2},
                                                  {0, 0, 0, p.height - s.height, 0, p.width - s.width, 0, 0});
      branch = op(prefix + "/conv2/fill", "Pad", {branch, pads}, {{"Tpaddings", kInt}});
    }
    const std::string sum = op(prefix + "/add", "AddV2", {branch, pooled}, json::object());
    shape = {p.height, p.width, channels};
    return op(prefix + "/relu", "Relu", {sum}, json::object());
  }

 private:
  std::map<std::string, std::vector<int>> shapes_;
  std::set<std::string> used_;
};

}  // namespace

std::expected<Files, std::string> generate(const json& weightsManifest) {
  try {
    if (!weightsManifest.is_array() || weightsManifest.size() != 1)
      return std::unexpected("the weights manifest should hold one group");
    const json& group = weightsManifest.at(0);
    Builder g(group.at("weights"));
    g.nodes.push_back({{"name", inputNode},
                       {"op", "Placeholder"},
                       {"attr", {{"dtype", kFloat}, {"shape", {{"shape", dims({-1, side, side, 3})}}}}}});
    const auto mean = g.ownConstant<float>("input/mean", {3}, {kMeanRgb[0], kMeanRgb[1], kMeanRgb[2]});
    const auto scale = g.ownConstant<float>("input/scale", {}, {1.0F / kDivisor});
    std::string x = g.op("input/centred", "Sub", {inputNode, mean}, json::object());
    x = g.op("input/scaled", "Mul", {x, scale}, json::object());

    Shape shape{side, side, 3};
    auto out = g.convLayer("conv32_down", x, shape, 7, 32, 2, true);
    if (!out) return std::unexpected(out.error());
    x = g.op("conv32_down/pool", "MaxPool", {*out},
             {{"ksize", ints({1, 3, 3, 1})},
              {"strides", ints({1, 2, 2, 1})},
              {"padding", text("VALID")},
              {"data_format", text("NHWC")}});
    shape.height = (shape.height - 3) / 2 + 1;
    shape.width = (shape.width - 3) / 2 + 1;

    struct Block {
      const char* name;
      int downTo;  // 0: a plain residual block
    };
    static constexpr Block kBlocks[] = {
        {"conv32_1", 0},       {"conv32_2", 0},  {"conv32_3", 0},       {"conv64_down", 64},      {"conv64_1", 0},
        {"conv64_2", 0},       {"conv64_3", 0},  {"conv128_down", 128}, {"conv128_1", 0},         {"conv128_2", 0},
        {"conv256_down", 256}, {"conv256_1", 0}, {"conv256_2", 0},      {"conv256_down_out", 256}};
    for (const auto& block : kBlocks) {
      auto next = block.downTo ? g.residualDown(block.name, x, shape, block.downTo) : g.residual(block.name, x, shape);
      if (!next) return std::unexpected(next.error());
      x = *next;
    }
    const auto axes = g.ownConstant<std::int32_t>("pooling/axes", {2}, {1, 2});
    x = g.op("pooling", "Mean", {x, axes}, {{"keep_dims", {{"b", false}}}, {"Tidx", kInt}});
    auto fc = g.weight("fc", {shape.channels, 128});
    if (!fc) return std::unexpected(fc.error());
    g.op(outputNode, "MatMul", {x, *fc}, {{"transpose_a", {{"b", false}}}, {"transpose_b", {{"b", false}}}});

    json manifest = json::array();
    manifest.push_back(group);
    manifest.push_back({{"paths", {constantsFile}}, {"weights", g.constantSpecs}});
    const json model = {
        {"format", "graph-model"},
        {"generatedBy", "resnet-descriptor-graph"},
        {"convertedBy", "resnet-descriptor-graph"},
        {"modelTopology", {{"node", g.nodes}, {"library", json::object()}, {"versions", json::object()}}},
        {"weightsManifest", manifest}};
    return Files{model.dump() + "\n", std::move(g.constantBytes)};
  } catch (const json::exception& e) {
    return std::unexpected(fmt::format("the weights manifest can\u2019t be read ({})", e.what()));
  }
}

}  // namespace quorvale::ResnetDescriptorGraph
