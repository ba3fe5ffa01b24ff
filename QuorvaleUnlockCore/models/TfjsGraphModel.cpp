#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <opencv2/imgproc.hpp>
#include <set>

namespace quorvale {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

ModelError loadError(std::string detail) { return ModelError{ModelError::Kind::loadFailed, std::move(detail)}; }

std::string base64Decode(const std::string& in) {
  static const std::string table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int value = 0, bits = -8;
  for (char c : in) {
    const auto pos = table.find(c);
    if (pos == std::string::npos) break;
    value = (value << 6) + int(pos);
    bits += 6;
    if (bits >= 0) {
      out.push_back(char((value >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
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

const json* attr(const json& node, const char* key) {
  if (!node.contains("attr") || !node["attr"].contains(key)) return nullptr;
  return &node["attr"][key];
}

std::vector<int> attrInts(const json& node, const char* key) {
  std::vector<int> out;
  if (const json* a = attr(node, key); a && a->contains("list") && (*a)["list"].contains("i"))
    for (const auto& v : (*a)["list"]["i"]) out.push_back(std::stoi(v.get<std::string>()));
  return out;
}

std::string attrString(const json& node, const char* key) {
  if (const json* a = attr(node, key); a && a->contains("s")) return base64Decode((*a)["s"].get<std::string>());
  return {};
}

std::vector<std::string> attrStrings(const json& node, const char* key) {
  std::vector<std::string> out;
  if (const json* a = attr(node, key); a && a->contains("list") && (*a)["list"].contains("s"))
    for (const auto& v : (*a)["list"]["s"]) out.push_back(base64Decode(v.get<std::string>()));
  return out;
}

bool attrBool(const json& node, const char* key) {
  if (const json* a = attr(node, key); a && a->contains("b")) return (*a)["b"].get<bool>();
  return false;
}

std::int64_t product(const std::vector<int>& shape) {
  return std::accumulate(shape.begin(), shape.end(), std::int64_t{1}, std::multiplies<>());
}

cv::Mat blobOf(const std::vector<int>& shape, const std::vector<float>& values) {
  std::vector<int> dims = shape.empty() ? std::vector<int>{1} : shape;
  cv::Mat m(int(dims.size()), dims.data(), CV_32F);
  std::memcpy(m.ptr<float>(), values.data(), values.size() * sizeof(float));
  return m;
}

struct Constant {
  std::vector<int> shape;
  std::vector<float> values;
};

// One graph value: a constant, or a layer output with its shape in graph terms.
struct Value {
  bool isConstant = false;
  Constant constant;
  int layer = 0;
  int output = 0;
  std::vector<int> shape;  // graph layout, batch first
  bool nchw = false;       // a 4-D image tensor held channels-first by the network
};

class GraphBuilder {
 public:
  GraphBuilder(const json& graph, std::map<std::string, Constant> constants, std::string inputNode)
      : constants_(std::move(constants)), inputNode_(std::move(inputNode)) {
    for (const auto& n : graph.at("modelTopology").at("node")) nodes_[n.at("name").get<std::string>()] = &n;
  }

  std::expected<Value, ModelError> value(const std::string& rawName) {
    const std::string name = stripPort(rawName);
    if (auto it = built_.find(name); it != built_.end()) return it->second;
    // A failure is remembered, so that the patterns that look ahead never explore a part twice.
    if (auto it = failed_.find(name); it != failed_.end()) return std::unexpected(it->second);
    if (!building_.insert(name).second) return std::unexpected(loadError(fmt::format("{} depends on itself", name)));
    auto made = make(name);
    building_.erase(name);
    if (made) built_[name] = *made;
    else failed_[name] = made.error();
    return made;
  }

  cv::dnn::Net net;
  std::vector<int> inputShape;
  std::map<int, std::string> names;

 private:
  std::expected<Value, ModelError> make(const std::string& name) {
    if (constants_.contains(name)) return Value{true, constants_[name], 0, 0, constants_[name].shape, false};
    const auto found = nodes_.find(name);
    if (found == nodes_.end()) return std::unexpected(loadError(fmt::format("no node named {}", name)));
    const json& node = *found->second;
    const std::string op = node.at("op").get<std::string>();
    std::vector<std::string> inputs;
    for (const auto& i : node.value("input", json::array())) {
      const auto s = i.get<std::string>();
      if (!s.starts_with("^")) inputs.push_back(s);
    }
    const auto fail = [&](const std::string& why) {
      return std::unexpected(loadError(fmt::format("{} ({}) {}", name, op, why)));
    };

    if (op == "Placeholder") {
      if (name != inputNode_) return fail("is a second input");
      std::vector<int> dims;
      if (const json* a = attr(node, "shape"))
        for (const auto& d : (*a)["shape"].value("dim", json::array()))
          dims.push_back(std::stoi(d.value("size", std::string("-1"))));
      if (dims.size() != 4 || dims[1] <= 0 || dims[2] <= 0 || dims[3] <= 0)
        return fail("isn\u2019t an image input of fixed size");
      dims[0] = 1;
      inputShape = dims;
      net.setInputsNames({"input"});
      return Value{false, {}, 0, 0, dims, true};
    }
    if (op == "Const") return fail("has no weights");
    if (op == "Identity" || op == "StopGradient") return value(inputs.at(0));

    if ((op == "Add" || op == "AddV2") && inputs.size() == 2)
      if (auto fused = preluPattern(name, inputs)) return *fused;
    if (op == "Mul" && inputs.size() == 2)
      if (auto fused = l2NormalizePattern(name, inputs)) return *fused;
    if (op == "Maximum" && inputs.size() == 2)
      if (auto fused = clipPattern(name, inputs)) return *fused;

    std::vector<Value> in;
    for (const auto& i : inputs) {
      auto v = value(i);
      if (!v) return std::unexpected(v.error());
      in.push_back(*v);
    }
    if (in.empty()) return fail("has no inputs");
    const Value& x = in[0];
    if (x.isConstant && op != "Add" && op != "AddV2" && op != "Mul") return fail("works on constants only");

    if (op == "Conv2D" || op == "_FusedConv2D" || op == "DepthwiseConv2dNative" || op == "_FusedDepthwiseConv2dNative")
      return convolution(name, op, node, in, fail);
    if (op == "MatMul" || op == "_FusedMatMul") return matMul(name, node, in, fail);
    if (op == "Add" || op == "AddV2" || op == "Sub" || op == "Mul") return arithmetic(name, op, in, fail);
    if (op == "Maximum" && in.size() == 2 && !in[1].isConstant) {
      if (in[0].shape != in[1].shape || in[0].nchw != in[1].nchw) return fail("broadcasts between tensors");
      cv::dnn::LayerParams p;
      p.set("operation", "max");
      Value out = x;
      out.layer = add(name, "Eltwise", p, {in[0], in[1]});
      out.output = 0;
      return out;
    }
    if (op == "Minimum" || op == "Maximum") {
      if (in.size() != 2 || !in[1].isConstant || in[1].constant.values.size() != 1)
        return fail("needs a tensor and a number");
      cv::dnn::LayerParams p;
      const float c = in[1].constant.values[0];
      p.set("min_value", op == "Maximum" ? c : -std::numeric_limits<float>::max());
      p.set("max_value", op == "Minimum" ? c : std::numeric_limits<float>::max());
      return unary(name, "ReLU6", p, x);
    }
    if (op == "Neg") {
      cv::dnn::LayerParams p;
      p.set("power", 1.0f);
      p.set("scale", -1.0f);
      p.set("shift", 0.0f);
      return unary(name, "Power", p, x);
    }
    if (op == "Relu") return unary(name, "ReLU", {}, x);
    if (op == "Relu6") return unary(name, "ReLU6", {}, x);
    if (op == "Sigmoid") return unary(name, "Sigmoid", {}, x);
    if (op == "Abs") return unary(name, "AbsVal", {}, x);
    if (op == "Prelu") {
      if (in.size() != 2 || !in[1].isConstant) return fail("needs constant slopes");
      return activation(name, "Prelu", &in[1].constant, x);
    }
    if (op == "Softmax") {
      cv::dnn::LayerParams p;
      p.set("axis", x.nchw ? 1 : int(x.shape.size()) - 1);
      return unary(name, "Softmax", p, x);
    }
    if (op == "MaxPool" || op == "AvgPool") return pooling(name, op, node, x, fail);
    if (op == "Pad" || op == "PadV2") {
      if (in.size() < 2 || !in[1].isConstant || in[1].constant.values.size() != 2 * x.shape.size())
        return fail("needs constant paddings");
      if (in.size() > 2 && (!in[2].isConstant || in[2].constant.values.at(0) != 0))
        return fail("pads with a value other than 0");
      const auto& pads = in[1].constant.values;
      std::vector<int> order(x.shape.size());
      std::iota(order.begin(), order.end(), 0);
      if (x.nchw) order = {0, 3, 1, 2};
      std::vector<int> cvPads;
      Value out = x;
      for (std::size_t d = 0; d < order.size(); ++d) {
        cvPads.push_back(int(pads[2 * order[d]]));
        cvPads.push_back(int(pads[2 * order[d] + 1]));
        out.shape[order[d]] += int(pads[2 * order[d]] + pads[2 * order[d] + 1]);
      }
      cv::dnn::LayerParams p;
      p.set("paddings", cv::dnn::DictValue::arrayInt(cvPads.data(), int(cvPads.size())));
      p.set("value", 0.0);
      out.layer = add(name, "Padding", p, {x});
      out.output = 0;
      return out;
    }
    if (op == "Mean") {
      if (!x.nchw || in.size() != 2 || !in[1].isConstant)
        return fail("only averages an image over its height and width");
      auto axes = in[1].constant.values;
      std::sort(axes.begin(), axes.end());
      if (axes != std::vector<float>{1, 2}) return fail("only averages an image over its height and width");
      cv::dnn::LayerParams p;
      p.set("pool", "ave");
      p.set("global_pooling", true);
      Value out = x;
      out.layer = add(name, "Pooling", p, {x});
      out.output = 0;
      out.shape = {x.shape[0], 1, 1, x.shape[3]};
      if (attrBool(node, "keep_dims")) return out;
      cv::dnn::LayerParams f;
      f.set("axis", 1);
      Value flat = out;
      flat.layer = add(name + "/flatten", "Flatten", f, {out});
      flat.shape = {x.shape[0], x.shape[3]};
      flat.nchw = false;
      return flat;
    }
    if (op == "Reshape" || op == "Squeeze") {
      std::vector<int> target;
      if (op == "Reshape") {
        if (in.size() != 2 || !in[1].isConstant) return fail("needs a constant shape");
        for (float v : in[1].constant.values) target.push_back(int(v));
      } else {
        auto dims = attrInts(node, "squeeze_dims");
        for (int d = 0; d < int(x.shape.size()); ++d) {
          const bool listed = std::find(dims.begin(), dims.end(), d) != dims.end() ||
                              std::find(dims.begin(), dims.end(), d - int(x.shape.size())) != dims.end();
          if (!((dims.empty() && x.shape[d] == 1) || listed)) target.push_back(x.shape[d]);
        }
      }
      const std::int64_t total = product(x.shape);
      std::int64_t known = 1;
      int unknown = -1;
      for (int d = 0; d < int(target.size()); ++d) {
        if (target[d] < 0)
          unknown = d;
        else
          known *= target[d];
      }
      if (unknown >= 0 && known > 0) target[unknown] = int(total / known);
      if (product(target) != total) return fail("changes the number of values");
      Value src = x;
      if (x.nchw) {  // flatten in the graph's channels-last order
        cv::dnn::LayerParams p;
        const int order[] = {0, 2, 3, 1};
        p.set("order", cv::dnn::DictValue::arrayInt(order, 4));
        src.layer = add(name + "/nhwc", "Permute", p, {x});
        src.output = 0;
      }
      cv::dnn::LayerParams p;
      p.set("dim", cv::dnn::DictValue::arrayInt(target.data(), int(target.size())));
      Value out;
      out.layer = add(name, "Reshape", p, {src});
      out.shape = target;
      out.nchw = false;
      return out;
    }
    if (op == "ConcatV2") {
      if (in.size() < 3 || !in.back().isConstant) return fail("needs a constant axis");
      int axis = int(in.back().constant.values.at(0));
      std::vector<Value> parts(in.begin(), in.end() - 1);
      const int rank = int(x.shape.size());
      if (axis < 0) axis += rank;
      Value out = x;
      out.shape[axis] = 0;
      for (const auto& part : parts) {
        if (part.isConstant || part.nchw != x.nchw || int(part.shape.size()) != rank)
          return fail("joins tensors of different kinds");
        out.shape[axis] += part.shape[axis];
      }
      cv::dnn::LayerParams p;
      p.set("axis", x.nchw ? std::array<int, 4>{0, 2, 3, 1}[axis] : axis);
      out.layer = add(name, "Concat", p, parts);
      out.output = 0;
      return out;
    }
    return fail("isn\u2019t supported");
  }

  const json* nodeNamed(const std::string& raw) const {
    const auto it = nodes_.find(stripPort(raw));
    return it == nodes_.end() ? nullptr : it->second;
  }
  std::vector<std::string> inputsOf(const json& node) const {
    std::vector<std::string> out;
    for (const auto& i : node.value("input", json::array()))
      if (!i.get<std::string>().starts_with("^")) out.push_back(stripPort(i.get<std::string>()));
    return out;
  }
  std::optional<std::vector<float>> constantNamed(const std::string& raw) {
    const auto it = constants_.find(stripPort(raw));
    if (it == constants_.end()) return std::nullopt;
    return it->second.values;
  }

  // The PReLU that converters spell out: relu(x) + c·(x − |x|), or relu(x) + c·relu(−x), one layer
  // with slope 2c or −c.
  std::optional<Value> preluPattern(const std::string& name, const std::vector<std::string>& inputs) {
    for (int side = 0; side < 2; ++side) {
      const json* relu = nodeNamed(inputs[side]);
      const json* mul = nodeNamed(inputs[1 - side]);
      if (!relu || !mul || (*relu)["op"] != "Relu" || (*mul)["op"] != "Mul") continue;
      const std::string x = inputsOf(*relu).at(0);
      const auto mulIn = inputsOf(*mul);
      if (mulIn.size() != 2) continue;
      for (int m = 0; m < 2; ++m) {
        const auto c = constantNamed(mulIn[m]);
        const json* t = nodeNamed(mulIn[1 - m]);
        if (!c || !t) continue;
        std::optional<std::vector<float>> slope;
        const auto tIn = inputsOf(*t);
        if ((*t)["op"] == "Sub" && tIn.size() == 2 && tIn[0] == x) {
          const json* abs = nodeNamed(tIn[1]);
          if (abs && (*abs)["op"] == "Abs" && inputsOf(*abs).at(0) == x) {
            slope = *c;
            for (float& v : *slope) v *= 2;
          }
        } else if ((*t)["op"] == "Relu" && tIn.size() == 1) {
          const json* neg = nodeNamed(tIn[0]);
          if (neg && (*neg)["op"] == "Neg" && inputsOf(*neg).at(0) == x) {
            slope = *c;
            for (float& v : *slope) v = -v;
          }
        }
        if (!slope) continue;
        auto input = value(x);
        if (!input || input->isConstant) return std::nullopt;
        if (slope->size() != 1 && int(slope->size()) != input->shape.back()) return std::nullopt;
        Constant k{{int(slope->size())}, *slope};
        auto fused = activation(name, "Prelu", &k, *input);
        if (!fused) return std::nullopt;
        return *fused;
      }
    }
    return std::nullopt;
  }

  // max(min(relu(x), hi), lo), the clipped activation of MobileNets, as one layer that a
  // convolution before it can take in.
  std::optional<Value> clipPattern(const std::string& name, const std::vector<std::string>& inputs) {
    const json* min = nodeNamed(inputs[0]);
    const auto lo = constantNamed(inputs[1]);
    if (!min || !lo || lo->size() != 1 || (*min)["op"] != "Minimum" || inputsOf(*min).size() != 2) return std::nullopt;
    const json* relu = nodeNamed(inputsOf(*min)[0]);
    const auto hi = constantNamed(inputsOf(*min)[1]);
    if (!relu || !hi || hi->size() != 1 || (*relu)["op"] != "Relu") return std::nullopt;
    auto input = value(inputsOf(*relu).at(0));
    if (!input || input->isConstant) return std::nullopt;
    cv::dnn::LayerParams p;
    p.set("min_value", std::max(0.0f, (*lo)[0]));
    p.set("max_value", std::max(std::max(0.0f, (*lo)[0]), (*hi)[0]));
    return unary(name, "ReLU6", p, *input);
  }

  // The unit-length tail x · rsqrt(max(sum(x²), ε)) over the last axis of a matrix, one layer.
  std::optional<Value> l2NormalizePattern(const std::string& name, const std::vector<std::string>& inputs) {
    for (int side = 0; side < 2; ++side) {
      const std::string x = stripPort(inputs[side]);
      const json* rsqrt = nodeNamed(inputs[1 - side]);
      if (!rsqrt || (*rsqrt)["op"] != "Rsqrt") continue;
      const json* max = nodeNamed(inputsOf(*rsqrt).at(0));
      if (!max || (*max)["op"] != "Maximum" || inputsOf(*max).size() != 2) continue;
      const json* sum = nodeNamed(inputsOf(*max)[0]);
      const auto eps = constantNamed(inputsOf(*max)[1]);
      if (!sum || !eps || eps->size() != 1 || (*sum)["op"] != "Sum" || inputsOf(*sum).size() != 2) continue;
      const json* square = nodeNamed(inputsOf(*sum)[0]);
      const auto axes = constantNamed(inputsOf(*sum)[1]);
      if (!square || !axes || axes->size() != 1 || (*square)["op"] != "Square" || inputsOf(*square).at(0) != x)
        continue;
      auto input = value(x);
      if (!input || input->isConstant || input->nchw || input->shape.size() != 2) return std::nullopt;
      if ((*axes)[0] != 1 && (*axes)[0] != -1) return std::nullopt;
      cv::dnn::LayerParams p;
      p.set("p", 2.0f);
      p.set("eps", (*eps)[0]);
      p.set("across_spatial", true);
      return unary(name, "Normalize", p, *input);
    }
    return std::nullopt;
  }

  template <class Fail>
  std::expected<Value, ModelError> convolution(const std::string& name, const std::string& op, const json& node,
                                               const std::vector<Value>& in, Fail fail) {
    const Value& x = in[0];
    if (!x.nchw) return fail("needs an image input");
    if (in.size() < 2 || !in[1].isConstant || in[1].shape.size() != 4) return fail("needs constant filters");
    if (attrString(node, "data_format") != "NHWC" && !attrString(node, "data_format").empty())
      return fail("isn\u2019t channels-last");
    const std::string padding = attrString(node, "padding");
    if (padding != "SAME" && padding != "VALID") return fail("has padding " + padding);
    const bool depthwise = op.find("Depthwise") != std::string::npos;
    const auto strides = attrInts(node, "strides");
    auto dilations = attrInts(node, "dilations");
    if (dilations.empty()) dilations = {1, 1, 1, 1};
    const auto& w = in[1].constant;
    const int kh = w.shape[0], kw = w.shape[1], cin = w.shape[2], k3 = w.shape[3];
    if (cin != x.shape[3]) return fail("has filters for another channel count");
    const int cout = depthwise ? cin * k3 : k3;

    cv::Mat weights({cout, depthwise ? 1 : cin, kh, kw}, CV_32F);
    float* dst = weights.ptr<float>();
    for (int y = 0; y < kh; ++y)
      for (int xx = 0; xx < kw; ++xx)
        for (int i = 0; i < cin; ++i)
          for (int o = 0; o < k3; ++o) {
            const float v = w.values[((std::size_t(y) * kw + xx) * cin + i) * k3 + o];
            if (depthwise)
              dst[((std::size_t(i * k3 + o)) * kh + y) * kw + xx] = v;
            else
              dst[((std::size_t(o) * cin + i) * kh + y) * kw + xx] = v;
          }

    const auto fused = attrStrings(node, "fused_ops");
    std::size_t next = 2;
    cv::dnn::LayerParams p;
    p.blobs.push_back(weights);
    bool bias = false;
    std::size_t step = 0;
    if (step < fused.size() && fused[step] == "BiasAdd") {
      if (in.size() <= next || !in[next].isConstant || int(in[next].constant.values.size()) != cout)
        return fail("needs a constant bias");
      p.blobs.push_back(blobOf({1, cout}, in[next].constant.values));
      bias = true;
      ++next;
      ++step;
    }
    p.set("kernel_h", kh);
    p.set("kernel_w", kw);
    p.set("stride_h", strides.size() == 4 ? strides[1] : 1);
    p.set("stride_w", strides.size() == 4 ? strides[2] : 1);
    p.set("dilation_h", dilations[1]);
    p.set("dilation_w", dilations[2]);
    p.set("pad_mode", padding);
    p.set("num_output", cout);
    p.set("group", depthwise ? cin : 1);
    p.set("bias_term", bias);

    Value out;
    out.nchw = true;
    out.shape = {x.shape[0], outSize(x.shape[1], kh, strides.size() == 4 ? strides[1] : 1, dilations[1], padding),
                 outSize(x.shape[2], kw, strides.size() == 4 ? strides[2] : 1, dilations[2], padding), cout};
    out.layer = add(fused.size() > step ? name + "/conv" : name, "Convolution", p, {x});
    return fusedActivation(name, fused, step, in, next, out, fail);
  }

  // The activation a fused op may end with (its PReLU slopes come as the next input), which
  // must be all that is left of the fused list.
  template <class Fail>
  std::expected<Value, ModelError> fusedActivation(const std::string& name, const std::vector<std::string>& fused,
                                                   std::size_t step, const std::vector<Value>& in, std::size_t next,
                                                   Value out, Fail fail) {
    if (step < fused.size()) {
      const Constant* slopes = nullptr;
      if (fused[step] == "Prelu") {
        if (in.size() <= next || !in[next].isConstant) return fail("needs constant slopes");
        slopes = &in[next].constant;
      }
      auto a = activation(name, fused[step], slopes, out);
      if (!a) return a;
      out = *a;
      ++step;
    }
    if (step != fused.size()) return fail(fmt::format("fuses {}", fmt::join(fused, ", ")));
    return out;
  }

  template <class Fail>
  std::expected<Value, ModelError> matMul(const std::string& name, const json& node, const std::vector<Value>& in,
                                          Fail fail) {
    const Value& x = in[0];
    if (x.nchw || x.shape.size() != 2) return fail("needs a matrix input");
    if (in.size() < 2 || !in[1].isConstant || in[1].shape.size() != 2) return fail("needs a constant matrix");
    if (attrBool(node, "transpose_a")) return fail("transposes its input");
    const bool tb = attrBool(node, "transpose_b");
    const auto& w = in[1].constant;
    const int k = tb ? w.shape[1] : w.shape[0], m = tb ? w.shape[0] : w.shape[1];
    if (k != x.shape[1]) return fail("has a matrix of another size");
    cv::Mat weights(m, k, CV_32F);
    for (int i = 0; i < k; ++i)
      for (int o = 0; o < m; ++o)
        weights.at<float>(o, i) = tb ? w.values[std::size_t(o) * k + i] : w.values[std::size_t(i) * m + o];
    const auto fused = attrStrings(node, "fused_ops");
    cv::dnn::LayerParams p;
    p.blobs.push_back(weights);
    std::size_t step = 0, next = 2;
    if (step < fused.size() && fused[step] == "BiasAdd") {
      if (in.size() <= next || !in[next].isConstant || int(in[next].constant.values.size()) != m)
        return fail("needs a constant bias");
      p.blobs.push_back(blobOf({1, m}, in[next].constant.values));
      ++step;
      ++next;
    } else {
      p.blobs.push_back(cv::Mat::zeros(1, m, CV_32F));
    }
    p.set("num_output", m);
    p.set("bias_term", true);
    p.set("axis", 1);
    Value out;
    out.shape = {x.shape[0], m};
    out.layer = add(fused.size() > step ? name + "/matmul" : name, "InnerProduct", p, {x});
    return fusedActivation(name, fused, step, in, next, out, fail);
  }

  template <class Fail>
  std::expected<Value, ModelError> arithmetic(const std::string& name, const std::string& op, std::vector<Value> in,
                                              Fail fail) {
    if (in.size() != 2) return fail("needs two inputs");
    if (in[0].isConstant && in[1].isConstant) return fail("works on constants only");
    if (!in[1].isConstant && !in[0].isConstant) {
      if (in[0].shape != in[1].shape || in[0].nchw != in[1].nchw) return fail("broadcasts between tensors");
      cv::dnn::LayerParams p;
      p.set("operation", op == "Mul" ? "prod" : "sum");
      if (op == "Sub") {
        const float coeff[] = {1, -1};
        p.set("coeff", cv::dnn::DictValue::arrayReal(coeff, 2));
      }
      Value out = in[0];
      out.layer = add(name, "Eltwise", p, {in[0], in[1]});
      out.output = 0;
      return out;
    }
    if (in[0].isConstant) {
      if (op == "Sub") return fail("subtracts a tensor from a constant");
      std::swap(in[0], in[1]);
    }
    const Value& x = in[0];
    std::vector<float> c = in[1].constant.values;
    const int channels = x.shape.back();
    if (op == "Sub")
      for (float& v : c) v = -v;
    if (c.size() == 1) {
      cv::dnn::LayerParams p;
      p.set("power", 1.0f);
      p.set("scale", op == "Mul" ? c[0] : 1.0f);
      p.set("shift", op == "Mul" ? 0.0f : c[0]);
      return unary(name, "Power", p, x);
    }
    const auto& cshape = in[1].constant.shape;
    const bool perChannel = int(c.size()) == channels && !cshape.empty() && cshape.back() == channels;
    if (!perChannel) return fail("broadcasts a constant other than per channel");
    cv::dnn::LayerParams p;
    p.set("axis", x.nchw ? 1 : int(x.shape.size()) - 1);
    p.set("bias_term", op != "Mul");
    p.blobs.push_back(blobOf({channels}, c));
    return unary(name, "Scale", p, x);
  }

  template <class Fail>
  std::expected<Value, ModelError> pooling(const std::string& name, const std::string& op, const json& node,
                                           const Value& x, Fail fail) {
    if (!x.nchw) return fail("needs an image input");
    const auto k = attrInts(node, "ksize");
    const auto s = attrInts(node, "strides");
    const std::string padding = attrString(node, "padding");
    if (k.size() != 4 || s.size() != 4 || k[0] != 1 || k[3] != 1 || (padding != "SAME" && padding != "VALID"))
      return fail("pools in an unsupported way");
    const int outH = outSize(x.shape[1], k[1], s[1], 1, padding), outW = outSize(x.shape[2], k[2], s[2], 1, padding);
    const int padH = std::max(0, (outH - 1) * s[1] + k[1] - x.shape[1]),
              padW = std::max(0, (outW - 1) * s[2] + k[2] - x.shape[2]);
    if (op == "AvgPool" && padding == "SAME" && (padH > 0 || padW > 0)) {
      // The average counts only the picture's own values: pad with zeros, sum over the window, then
      // scale each position by the window size over its count of real values.
      const int pads[] = {0, 0, 0, 0, padH / 2, padH - padH / 2, padW / 2, padW - padW / 2};
      cv::dnn::LayerParams pp;
      pp.set("paddings", cv::dnn::DictValue::arrayInt(pads, 8));
      pp.set("value", 0.0);
      Value padded = x;
      padded.layer = add(name + "/pad", "Padding", pp, {x});
      padded.output = 0;
      cv::dnn::LayerParams ap;
      ap.set("pool", "ave");
      ap.set("kernel_h", k[1]);
      ap.set("kernel_w", k[2]);
      ap.set("stride_h", s[1]);
      ap.set("stride_w", s[2]);
      ap.set("pad_mode", "VALID");
      ap.set("ceil_mode", false);
      Value pooled = x;
      pooled.shape = {x.shape[0], outH, outW, x.shape[3]};
      pooled.layer = add(name + "/sum", "Pooling", ap, {padded});
      pooled.output = 0;
      std::vector<float> factor(std::size_t(outH) * outW);
      for (int y = 0; y < outH; ++y)
        for (int xx = 0; xx < outW; ++xx) {
          const int y0 = y * s[1] - padH / 2, x0 = xx * s[2] - padW / 2;
          const int rows = std::min(y0 + k[1], x.shape[1]) - std::max(y0, 0),
                    cols = std::min(x0 + k[2], x.shape[2]) - std::max(x0, 0);
          factor[std::size_t(y) * outW + xx] = float(k[1] * k[2]) / float(std::max(1, rows * cols));
        }
      cv::dnn::LayerParams sp;
      sp.set("axis", 2);
      sp.set("bias_term", false);
      sp.blobs.push_back(blobOf({outH, outW}, factor));
      return unary(name, "Scale", sp, pooled);
    }
    cv::dnn::LayerParams p;
    p.set("pool", op == "MaxPool" ? "max" : "ave");
    p.set("kernel_h", k[1]);
    p.set("kernel_w", k[2]);
    p.set("stride_h", s[1]);
    p.set("stride_w", s[2]);
    p.set("pad_mode", padding);
    p.set("ceil_mode", false);
    p.set("ave_pad_included", false);
    Value out = x;
    out.shape = {x.shape[0], outH, outW, x.shape[3]};
    out.layer = add(name, "Pooling", p, {x});
    out.output = 0;
    return out;
  }

  std::expected<Value, ModelError> activation(const std::string& name, const std::string& act, const Constant* slopes,
                                              const Value& x) {
    if (act == "Relu") return unary(name, "ReLU", {}, x);
    if (act == "Relu6") return unary(name, "ReLU6", {}, x);
    if (act == "Prelu" && slopes) {
      const int channels = x.shape.back();
      if (slopes->values.size() != 1 && int(slopes->values.size()) != channels)
        return std::unexpected(
            loadError(fmt::format("{} has {} slopes for {} channels", name, slopes->values.size(), channels)));
      cv::dnn::LayerParams p;
      p.blobs.push_back(blobOf({int(slopes->values.size())}, slopes->values));
      return unary(name, "PReLU", p, x);
    }
    return std::unexpected(loadError(fmt::format("{} fuses {}, which isn\u2019t supported", name, act)));
  }

  Value unary(const std::string& name, const std::string& type, cv::dnn::LayerParams p, const Value& x) {
    Value out = x;
    out.layer = add(name, type, p, {x});
    out.output = 0;
    return out;
  }

  static int outSize(int in, int k, int s, int d, const std::string& padding) {
    if (padding == "SAME") return (in + s - 1) / s;
    return (in - (k - 1) * d - 1) / s + 1;
  }

  int add(const std::string& name, const std::string& type, cv::dnn::LayerParams& p, const std::vector<Value>& inputs) {
    p.name = name;
    p.type = type;
    const int id = net.addLayer(name, type, p);
    names[id] = name;
    for (std::size_t i = 0; i < inputs.size(); ++i) net.connect(inputs[i].layer, inputs[i].output, id, int(i));
    return id;
  }

  std::map<std::string, const json*> nodes_;
  std::map<std::string, Constant> constants_;
  std::map<std::string, Value> built_;
  std::set<std::string> building_;
  std::map<std::string, ModelError> failed_;
  std::string inputNode_;
};

std::expected<std::map<std::string, Constant>, ModelError> readWeights(const fs::path& folder, const json& graph) {
  std::map<std::string, Constant> constants;
  for (const auto& group : graph.at("weightsManifest")) {
    std::vector<std::uint8_t> data;
    for (const auto& path : group.at("paths")) {
      // Shards sit beside model.json; a path that leads elsewhere is refused.
      const std::string file = path.get<std::string>();
      if (file.empty() || fs::path(file).filename().string() != file || file == "." || file == "..")
        return std::unexpected(loadError(fmt::format("{} lies outside the model folder", file)));
      const fs::path shard = folder / file;
      auto bytes = readModelFile(shard);
      if (!bytes) return std::unexpected(bytes.error());
      data.insert(data.end(), bytes->begin(), bytes->end());
    }
    std::size_t offset = 0;
    for (const auto& w : group.at("weights")) {
      Constant c;
      const std::string name = w.at("name").get<std::string>();
      c.shape = w.at("shape").get<std::vector<int>>();
      for (int d : c.shape)
        if (d < 0) return std::unexpected(loadError(fmt::format("{} has a negative size", name)));
      const std::size_t count = std::size_t(product(c.shape));
      const std::string dtype = w.at("dtype").get<std::string>();
      std::string stored = dtype;
      float scale = 1, minimum = 0;
      if (w.contains("quantization")) {
        const auto& q = w["quantization"];
        stored = q.at("dtype").get<std::string>();
        scale = q.value("scale", 1.0f);
        minimum = q.value("min", 0.0f);
      }
      std::size_t width;
      if (stored == "float32" || stored == "int32")
        width = 4;
      else if (stored == "float16" || stored == "uint16")
        width = 2;
      else if (stored == "uint8" || stored == "bool")
        width = 1;
      else
        return std::unexpected(loadError(fmt::format("{} is stored as {}, which isn\u2019t supported", name, stored)));
      if (count > (data.size() - offset) / width)
        return std::unexpected(loadError(fmt::format("the weights end before {}", name)));
      const std::uint8_t* p = data.data() + offset;
      c.values.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = p + i * width;
        if (stored == "float32") {
          std::uint32_t bits =
              std::uint32_t(e[0]) | std::uint32_t(e[1]) << 8 | std::uint32_t(e[2]) << 16 | std::uint32_t(e[3]) << 24;
          std::memcpy(&c.values[i], &bits, 4);
        } else if (stored == "int32") {
          std::uint32_t bits =
              std::uint32_t(e[0]) | std::uint32_t(e[1]) << 8 | std::uint32_t(e[2]) << 16 | std::uint32_t(e[3]) << 24;
          c.values[i] = float(std::int32_t(bits));
        } else if (stored == "float16") {
          c.values[i] = halfToFloat(std::uint16_t(e[0] | e[1] << 8));
        } else if (stored == "uint16") {
          c.values[i] = float(e[0] | e[1] << 8) * scale + minimum;
        } else {
          c.values[i] = float(e[0]) * (stored == "uint8" ? scale : 1.0f) + (stored == "uint8" ? minimum : 0.0f);
        }
      }
      offset += count * width;
      constants[name] = std::move(c);
    }
    if (offset != data.size())
      return std::unexpected(
          loadError(fmt::format("the weights hold {} bytes, the graph reads {}", data.size(), offset)));
  }
  return constants;
}

}  // namespace

std::string TfjsGraphModel::layerType(const std::string& node) const {
  try {
    const auto layer = const_cast<cv::dnn::Net&>(net_).getLayer(node);
    return layer ? layer->type : std::string();
  } catch (const cv::Exception&) {
    return {};
  }
}

std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> TfjsGraphModel::load(const fs::path& files,
                                                                                const ModelManifest& manifest) {
  std::vector<std::string> nodes;
  for (const auto& o : manifest.outputs) nodes.push_back(o.node);
  auto model = load(files / manifest.model, manifest.input.node, nodes);
  if (!model) return model;
  for (std::size_t i = 0; i < manifest.outputs.size(); ++i) {
    const auto& shape = (*model)->outputShapes_[i];
    const std::int64_t perImage = product(shape) / std::max(1, shape.empty() ? 1 : shape[0]);
    if (perImage != manifest.outputs[i].count())
      return std::unexpected(ModelError{ModelError::Kind::unexpectedOutput,
                                        fmt::format("{} values, expected {}", perImage, manifest.outputs[i].count())});
  }
  return model;
}

std::expected<std::unique_ptr<TfjsGraphModel>, ModelError> TfjsGraphModel::load(
    const fs::path& modelJson, const std::string& inputNode, const std::vector<std::string>& outputNodes) {
  auto bytes = readModelFile(modelJson);
  if (!bytes) return std::unexpected(bytes.error());
  try {
    const json graph = json::parse(bytes->begin(), bytes->end());
    if (graph.value("format", std::string("graph-model")) != "graph-model")
      return std::unexpected(loadError(fmt::format("{} isn\u2019t a graph model", modelJson.filename().string())));
    auto constants = readWeights(modelJson.parent_path(), graph);
    if (!constants) return std::unexpected(constants.error());
    GraphBuilder builder(graph, std::move(*constants), inputNode);
    std::unique_ptr<TfjsGraphModel> model(new TfjsGraphModel());
    // The input first, so that it is layer 0 whatever order the outputs name it in.
    if (auto in = builder.value(inputNode); !in) return std::unexpected(in.error());
    for (const auto& node : outputNodes) {
      auto v = builder.value(node);
      if (!v) return std::unexpected(v.error());
      if (v->isConstant) return std::unexpected(loadError(fmt::format("{} is a constant", node)));
      if (v->layer == 0) return std::unexpected(loadError(fmt::format("{} is the input", node)));
      model->outputLayers_.push_back(builder.names.at(v->layer));
      model->outputShapes_.push_back(v->shape);
      model->outputsTransposed_.push_back(v->nchw);
    }
    model->net_ = builder.net;
    model->net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    model->net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    model->inputShape_ = builder.inputShape;
    // One run on zeros settles the network and proves every layer takes its input.
    const int dims[] = {1, model->inputChannels(), model->inputHeight(), model->inputWidth()};
    auto first = model->predict(cv::Mat(4, dims, CV_32F, cv::Scalar(0)));
    if (!first) return std::unexpected(loadError(first.error().detail));
    for (std::size_t i = 0; i < first->size(); ++i)
      if ((*first)[i].values.size() != std::size_t(product(model->outputShapes_[i])))
        return std::unexpected(loadError(fmt::format("{} gave {} values, the graph says {}", outputNodes[i],
                                                     (*first)[i].values.size(), product(model->outputShapes_[i]))));
    return model;
  } catch (const std::exception& e) {
    return std::unexpected(loadError(e.what()));
  }
}

std::expected<std::vector<ModelTensor>, ModelError> TfjsGraphModel::predict(const cv::Mat& blob) {
  if (blob.dims != 4 || blob.size[0] != 1 || blob.size[1] != inputChannels() || blob.size[2] != inputHeight() ||
      blob.size[3] != inputWidth() || blob.type() != CV_32F)
    return std::unexpected(ModelError{ModelError::Kind::unexpectedInput,
                                      fmt::format("a blob that isn\u2019t 1 \u00d7 {} \u00d7 {} \u00d7 {}",
                                                  inputChannels(), inputHeight(), inputWidth())});
  std::lock_guard guard(lock_);
  std::vector<cv::Mat> outs;
  try {
    net_.setInput(blob, "input");
    net_.forward(outs, outputLayers_);
  } catch (const cv::Exception& e) {
    return std::unexpected(ModelError{ModelError::Kind::unexpectedOutput, e.what()});
  }
  std::vector<ModelTensor> result;
  for (std::size_t i = 0; i < outs.size(); ++i) {
    const cv::Mat& m = outs[i];
    ModelTensor t;
    t.shape = outputShapes_[i];
    if (m.total() != std::size_t(product(t.shape)))
      return std::unexpected(ModelError{ModelError::Kind::unexpectedOutput,
                                        fmt::format("{} values, expected {}", m.total(), product(t.shape))});
    const float* src = m.ptr<float>();
    t.values.resize(m.total());
    if (outputsTransposed_[i]) {
      const int n = t.shape[0], h = t.shape[1], w = t.shape[2], c = t.shape[3];
      for (int b = 0; b < n; ++b)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < c; ++ch)
              t.values[((std::size_t(b) * h + y) * w + x) * c + ch] = src[((std::size_t(b) * c + ch) * h + y) * w + x];
    } else {
      std::memcpy(t.values.data(), src, m.total() * sizeof(float));
    }
    result.push_back(std::move(t));
  }
  return result;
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

}  // namespace quorvale
