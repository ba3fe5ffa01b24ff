#include "QuorvaleUnlockCore/models/TfliteGraph.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"

namespace quorvale {

using nlohmann::json;

namespace {

// No tensor of a face network comes near this many values; a file that claims more is refused before
// anything is multiplied out or allocated.
constexpr std::int64_t kMaxTfliteElements = std::int64_t{1} << 24;

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

// ---- The FlatBuffer wire format: tables reached through offsets, each checked before it is read ----

class Flat {
 public:
  explicit Flat(std::span<const std::uint8_t> bytes) : b_(bytes) {}

  struct Table {
    std::uint64_t at = 0;    // the table's first byte
    std::uint64_t size = 0;  // its inline part, from its vtable
    std::uint64_t vtable = 0;
    std::uint64_t fields = 0;  // entries in the vtable
  };
  struct Vector {
    std::uint64_t start = 0;  // the first element
    std::uint64_t count = 0;
  };

  std::uint64_t size() const { return b_.size(); }

  std::uint64_t unsigned32(std::uint64_t at) const {
    need(at, 4);
    return std::uint64_t(b_[at]) | std::uint64_t(b_[at + 1]) << 8 | std::uint64_t(b_[at + 2]) << 16 |
           std::uint64_t(b_[at + 3]) << 24;
  }
  std::int32_t signed32(std::uint64_t at) const { return std::int32_t(std::uint32_t(unsigned32(at))); }
  std::uint16_t unsigned16(std::uint64_t at) const {
    need(at, 2);
    return std::uint16_t(b_[at] | b_[at + 1] << 8);
  }
  std::uint8_t byte(std::uint64_t at) const {
    need(at, 1);
    return b_[at];
  }
  float float32(std::uint64_t at) const {
    const std::uint32_t bits = std::uint32_t(unsigned32(at));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }

  // The table an offset at `at` leads to.
  Table tableAt(std::uint64_t at) const {
    Table t;
    t.at = target(at);
    const std::int64_t vtable = std::int64_t(t.at) - std::int64_t(signed32(t.at));
    if (vtable < 0) fail("the model file points outside itself");
    t.vtable = std::uint64_t(vtable);
    const std::uint16_t vsize = unsigned16(t.vtable);
    if (vsize < 4 || vsize % 2) fail("the model file holds a broken table");
    need(t.vtable, vsize);
    t.size = unsigned16(t.vtable + 2);
    if (t.size < 4) fail("the model file holds a broken table");
    need(t.at, t.size);
    t.fields = (vsize - 4u) / 2u;
    return t;
  }

  // Where field `i` of `t` is stored, `width` bytes inside the table; none when it is absent.
  std::optional<std::uint64_t> field(const Table& t, std::uint64_t i, std::uint64_t width) const {
    if (i >= t.fields) return std::nullopt;
    const std::uint16_t offset = unsigned16(t.vtable + 4 + 2 * i);
    if (offset == 0) return std::nullopt;
    if (offset + width > t.size) fail("the model file holds a field outside its table");
    return t.at + offset;
  }
  std::int64_t integer(const Table& t, std::uint64_t i, std::int64_t otherwise) const {
    const auto at = field(t, i, 4);
    return at ? signed32(*at) : otherwise;
  }
  std::uint64_t index(const Table& t, std::uint64_t i) const {
    const auto at = field(t, i, 4);
    return at ? unsigned32(*at) : 0;
  }
  int small(const Table& t, std::uint64_t i, int otherwise) const {
    const auto at = field(t, i, 1);
    return at ? int(std::int8_t(byte(*at))) : otherwise;
  }
  std::uint8_t unsignedSmall(const Table& t, std::uint64_t i) const {
    const auto at = field(t, i, 1);
    return at ? byte(*at) : 0;
  }
  std::uint64_t unsigned64(const Table& t, std::uint64_t i) const {
    const auto at = field(t, i, 8);
    return at ? unsigned32(*at) | unsigned32(*at + 4) << 32 : 0;
  }
  std::optional<Table> table(const Table& t, std::uint64_t i) const {
    const auto at = field(t, i, 4);
    if (!at) return std::nullopt;
    return tableAt(*at);
  }
  // A vector of elements `width` bytes wide; empty when absent.
  Vector vector(const Table& t, std::uint64_t i, std::uint64_t width) const {
    const auto at = field(t, i, 4);
    if (!at) return {};
    const std::uint64_t v = target(*at);
    Vector out{v + 4, unsigned32(v)};
    if (out.count > (size() - out.start) / width) fail("the model file holds a list longer than itself");
    return out;
  }
  std::vector<std::int64_t> integers(const Table& t, std::uint64_t i) const {
    const Vector v = vector(t, i, 4);
    std::vector<std::int64_t> out;
    out.reserve(v.count);
    for (std::uint64_t k = 0; k < v.count; ++k) out.push_back(signed32(v.start + 4 * k));
    return out;
  }
  std::vector<Table> tables(const Table& t, std::uint64_t i) const {
    const Vector v = vector(t, i, 4);
    std::vector<Table> out;
    out.reserve(v.count);
    for (std::uint64_t k = 0; k < v.count; ++k) out.push_back(tableAt(v.start + 4 * k));
    return out;
  }
  std::string text(const Table& t, std::uint64_t i) const {
    const Vector v = vector(t, i, 1);
    return std::string(reinterpret_cast<const char*>(b_.data() + v.start), std::size_t(v.count));
  }
  std::span<const std::uint8_t> bytes(const Vector& v) const { return b_.subspan(v.start, v.count); }

 private:
  void need(std::uint64_t at, std::uint64_t n) const {
    if (at > size() || n > size() - at) fail("the model file is cut short");
  }
  std::uint64_t target(std::uint64_t at) const {
    const std::uint64_t to = at + unsigned32(at);
    if (to >= size()) fail("the model file points outside itself");
    return to;
  }
  std::span<const std::uint8_t> b_;
};

// ---- The model's parts (field numbers as the format lays them out) ----

namespace ModelField {
constexpr int operatorCodes = 1, subgraphs = 2, buffers = 4;
}
namespace CodeField {
constexpr int deprecatedBuiltin = 0, custom = 1, builtin = 3;
}
namespace GraphField {
constexpr int tensors = 0, inputs = 1, outputs = 2, operators = 3;
}
namespace TensorField {
constexpr int shape = 0, type = 1, buffer = 2, name = 3, quantization = 4, sparsity = 6;
}
namespace OperatorField {
constexpr int opcode = 0, inputs = 1, outputs = 2, optionsType = 3, options = 4;
}

enum Builtin : std::int64_t {
  kAdd = 0,
  kConv = 3,
  kDepthwise = 4,
  kMul = 18,
  kRelu = 19,
  kRelu6 = 21,
  kReshape = 22,
  kSub = 41,
  kAbs = 101,
};

// The options table each operation carries, by its number in the options union.
enum OptionsType : std::uint8_t {
  kNoOptions = 0,
  kConvOptions = 1,
  kDepthwiseOptions = 2,
  kAddOptions = 11,
  kReshapeOptions = 17,
  kMulOptions = 21,
  kSubOptions = 28,
};

constexpr int kFloat32 = 0, kInt32 = 2;

using TfjsGraphAttributes::encoded;
using TfjsGraphAttributes::intList;
using TfjsGraphAttributes::textAttr;

json textList(const std::vector<std::string>& v) {
  json list = json::array();
  for (const auto& s : v) list.push_back(encoded(s));
  return {{"list", {{"s", list}}}};
}

std::int64_t countOf(const std::vector<int>& shape) {
  std::int64_t n = 1;
  for (int d : shape)
    if (d < 0 || __builtin_mul_overflow(n, std::int64_t{d}, &n) || n > kMaxTfliteElements) return -1;
  return n;
}

struct TfliteTensor {
  std::string name;
  std::vector<int> shape;  // as the file declares it
  int type = kFloat32;
  std::span<const std::uint8_t> data;  // a constant's bytes; empty for computed tensors
};

class TfliteTranslator {
 public:
  TfliteGraph out;

  explicit TfliteTranslator(std::span<const std::uint8_t> bytes) : f_(bytes) {}

  void run() {
    if (f_.size() < 8 || std::memcmp(f_.bytes({4, 4}).data(), "TFL3", 4) != 0)
      fail("the model file isn\u2019t a TensorFlow Lite model");
    const Flat::Table model = f_.tableAt(0);
    for (const auto& code : f_.tables(model, ModelField::operatorCodes)) {
      // Files of either age: the old one-byte field, or the wider one that replaced it.
      const std::int64_t builtin = std::max<std::int64_t>(f_.small(code, CodeField::deprecatedBuiltin, 0),
                                                          f_.integer(code, CodeField::builtin, 0));
      const std::string custom = f_.text(code, CodeField::custom);
      codes_.push_back(custom.empty() ? builtin : -1);
      customs_.push_back(custom);
    }
    buffers_ = f_.tables(model, ModelField::buffers);
    const auto graphs = f_.tables(model, ModelField::subgraphs);
    if (graphs.empty()) fail("the model file holds no graph");
    const Flat::Table& graph = graphs.front();
    for (const auto& t : f_.tables(graph, GraphField::tensors)) tensors_.push_back(readTensor(t));
    shapes_.resize(tensors_.size());

    const auto inputs = f_.integers(graph, GraphField::inputs);
    const auto outputs = f_.integers(graph, GraphField::outputs);
    if (inputs.size() != 1) fail("the graph hasn\u2019t exactly one input");
    if (outputs.empty()) fail("the graph has no output");
    placeholder(inputs.front());
    for (const auto& op : f_.tables(graph, GraphField::operators)) translate(op);
    const TfliteTensor& last = tensor(outputs.front());
    if (!shapes_[std::size_t(outputs.front())]) fail(fmt::format("nothing computes the output {}", last.name));
    out.output = last.name;
  }

 private:
  TfliteTensor readTensor(const Flat::Table& t) {
    TfliteTensor tensor;
    tensor.name = f_.text(t, TensorField::name);
    for (auto d : f_.integers(t, TensorField::shape)) {
      if (d < 0 || d > kMaxTfliteElements) fail(fmt::format("{} has a negative or too large size", tensor.name));
      tensor.shape.push_back(int(d));
    }
    if (countOf(tensor.shape) < 0) fail(fmt::format("{} has a negative or too large size", tensor.name));
    tensor.type = f_.small(t, TensorField::type, kFloat32);
    if (f_.field(t, TensorField::sparsity, 4)) fail(fmt::format("{} is stored sparsely", tensor.name));
    if (const auto q = f_.table(t, TensorField::quantization); q && f_.vector(*q, 2, 4).count > 0)
      fail(fmt::format("{} is quantised", tensor.name));
    const std::uint64_t buffer = f_.index(t, TensorField::buffer);
    if (buffer >= buffers_.size() && buffer != 0)
      fail(fmt::format("{} names a buffer the file hasn\u2019t", tensor.name));
    if (buffer < buffers_.size()) {
      const Flat::Table& b = buffers_[std::size_t(buffer)];
      if (f_.unsigned64(b, 1) != 0 || f_.unsigned64(b, 2) != 0)
        fail(fmt::format("{} keeps its values outside the graph", tensor.name));
      tensor.data = f_.bytes(f_.vector(b, 0, 1));
    }
    if (!seen_.insert(tensor.name).second || tensor.name.empty())
      fail(fmt::format("two tensors are named \u201c{}\u201d", tensor.name));
    return tensor;
  }

  const TfliteTensor& tensor(std::int64_t index) const {
    if (index < 0 || std::uint64_t(index) >= tensors_.size())
      fail(fmt::format("an operation reads tensor {}, which the file hasn\u2019t", index));
    return tensors_[std::size_t(index)];
  }

  // A constant's values as floats, checked against its declared size.
  std::vector<float> values(const TfliteTensor& t) const {
    const std::int64_t count = countOf(t.shape);
    if (t.type != kFloat32 && t.type != kInt32)
      fail(fmt::format("{} holds a type other than float32 and int32", t.name));
    if (t.data.size() != std::size_t(count) * 4)
      fail(fmt::format("{} holds {} bytes for {} values", t.name, t.data.size(), count));
    std::vector<float> v(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < v.size(); ++i) {
      std::uint32_t bits = 0;
      for (std::size_t k = 0; k < 4; ++k) bits |= std::uint32_t(t.data[4 * i + k]) << (8 * k);
      if (t.type == kInt32) {
        v[i] = float(std::int32_t(bits));
      } else {
        std::memcpy(&v[i], &bits, 4);
      }
    }
    return v;
  }

  // The input's image, restated for one picture.
  void placeholder(std::int64_t index) {
    const TfliteTensor& t = tensor(index);
    if (t.shape.size() != 4 || t.shape[0] < 1 || t.shape[1] < 1 || t.shape[2] < 1 || t.shape[3] < 1 ||
        !t.data.empty() || t.type != kFloat32)
      fail(fmt::format("{} isn\u2019t an image input of fixed size", t.name));
    batch_ = t.shape[0];
    shapes_[std::size_t(index)] = std::vector<int>{1, t.shape[1], t.shape[2], t.shape[3]};
    json dims = json::array();
    for (int d : *shapes_[std::size_t(index)]) dims.push_back({{"size", std::to_string(d)}});
    add(t.name, "Placeholder", {}, {{"shape", {{"shape", {{"dim", dims}}}}}});
    out.input = t.name;
  }

  void add(const std::string& name, const std::string& op, std::vector<std::string> inputs, json attrs) {
    json node = {{"name", name}, {"op", op}, {"input", inputs}};
    if (!attrs.is_null() && !attrs.empty()) node["attr"] = std::move(attrs);
    out.graph["modelTopology"]["node"].push_back(std::move(node));
  }

  std::string constant(const std::string& name, std::vector<int> shape, std::vector<float> v) {
    out.constants[name] = {std::move(shape), std::move(v)};
    return name;
  }

  // A computed input: its shape once one picture runs through.
  const std::vector<int>& computed(std::int64_t index, const std::string& op) const {
    const TfliteTensor& t = tensor(index);
    const auto& s = shapes_[std::size_t(index)];
    if (!s) fail(fmt::format("{} ({}) reads {} before anything computes it", op, opName_, t.name));
    return *s;
  }

  // An operand of arithmetic: computed, or a constant taken as it is.
  std::vector<int> operand(std::int64_t index, const std::string& op) {
    const TfliteTensor& t = tensor(index);
    if (shapes_[std::size_t(index)]) return *shapes_[std::size_t(index)];
    if (t.data.empty()) fail(fmt::format("{} ({}) reads {} before anything computes it", op, opName_, t.name));
    if (!out.constants.contains(t.name)) constant(t.name, t.shape, values(t));
    return t.shape;
  }

  // The output's shape for one picture, checked against what the file declares for its batch.
  void produce(std::int64_t index, std::vector<int> shape) {
    const TfliteTensor& t = tensor(index);
    if (shapes_[std::size_t(index)] || !t.data.empty())
      fail(fmt::format("{} is computed twice or is a constant", t.name));
    if (countOf(shape) < 0) fail(fmt::format("{} would be too large", t.name));
    std::vector<int> declared = shape;
    if (!declared.empty()) declared[0] = batch_;
    if (declared != t.shape)
      fail(fmt::format("{} is declared [{}], its operation gives [{}]", t.name, fmt::join(t.shape, ", "),
                       fmt::join(declared, ", ")));
    shapes_[std::size_t(index)] = std::move(shape);
  }

  // The activation folded into an operation, by the format's numbering.
  static std::optional<std::string> activation(int code) {
    switch (code) {
      case 0:
        return std::string();
      case 1:
        return std::string("Relu");
      case 3:
        return std::string("Relu6");
      default:
        return std::nullopt;
    }
  }

  void translate(const Flat::Table& op) {
    const std::uint64_t opcode = f_.index(op, OperatorField::opcode);
    if (opcode >= codes_.size()) fail("an operation names a kind the file doesn\u2019t list");
    const auto ins = f_.integers(op, OperatorField::inputs);
    const auto outs = f_.integers(op, OperatorField::outputs);
    if (outs.size() != 1) fail("an operation hasn\u2019t exactly one output");
    const std::string& name = tensor(outs[0]).name;
    const std::int64_t code = codes_[std::size_t(opcode)];
    opName_ = code < 0 ? "custom operation " + customs_[std::size_t(opcode)] : fmt::format("operation {}", code);
    const std::uint8_t optionsType = f_.unsignedSmall(op, OperatorField::optionsType);
    const auto options = f_.table(op, OperatorField::options);
    const auto expectOptions = [&](OptionsType type) {
      if (optionsType != kNoOptions && optionsType != type)
        fail(fmt::format("{} ({}) carries options of another operation", name, opName_));
    };
    const auto inputs = [&](std::size_t count) {
      if (ins.size() != count) fail(fmt::format("{} ({}) needs {} inputs", name, opName_, count));
    };
    switch (code) {
      case kConv:
      case kDepthwise:
        expectOptions(code == kConv ? kConvOptions : kDepthwiseOptions);
        convolution(code == kDepthwise, name, ins, outs[0], options);
        return;
      case kAdd:
      case kSub:
      case kMul: {
        inputs(2);
        expectOptions(code == kAdd ? kAddOptions : code == kSub ? kSubOptions : kMulOptions);
        const auto a = operand(ins[0], name), b = operand(ins[1], name);
        if (!shapes_[std::size_t(ins[0])] && !shapes_[std::size_t(ins[1])])
          fail(fmt::format("{} ({}) works on constants only", name, opName_));
        std::vector<int> shape(std::max(a.size(), b.size()), 1);
        for (std::size_t i = 0; i < shape.size(); ++i) {
          const int da = i < a.size() ? a[a.size() - 1 - i] : 1, db = i < b.size() ? b[b.size() - 1 - i] : 1;
          if (da != db && da != 1 && db != 1)
            fail(fmt::format("{} ({}) joins tensors that don\u2019t fit", name, opName_));
          shape[shape.size() - 1 - i] = std::max(da, db);
        }
        const auto act = activation(options ? f_.small(*options, 0, 0) : 0);
        if (!act) fail(fmt::format("{} ({}) ends in an activation that isn\u2019t supported", name, opName_));
        const std::string op = code == kAdd ? "AddV2" : code == kSub ? "Sub" : "Mul";
        const std::string& x = tensor(ins[0]).name;
        const std::string& y = tensor(ins[1]).name;
        produce(outs[0], shape);
        if (act->empty()) {
          add(name, op, {x, y}, {});
        } else {
          add(name + "/linear", op, {x, y}, {});
          add(name, *act, {name + "/linear"}, {});
        }
        return;
      }
      case kRelu:
      case kRelu6:
      case kAbs:
        inputs(1);
        produce(outs[0], computed(ins[0], name));
        add(name, code == kRelu ? "Relu" : code == kRelu6 ? "Relu6" : "Abs", {tensor(ins[0]).name}, {});
        return;
      case kReshape: {
        if (ins.empty() || ins.size() > 2) fail(fmt::format("{} ({}) needs one or two inputs", name, opName_));
        expectOptions(kReshapeOptions);
        const auto& x = computed(ins[0], name);
        const TfliteTensor& o = tensor(outs[0]);
        // The batch stays in front; the rest is what the file declares.
        if (o.shape.empty() || x.empty() || o.shape[0] != batch_ || x[0] != 1)
          fail(fmt::format("{} ({}) reshapes across pictures", name, opName_));
        std::vector<int> shape = o.shape;
        shape[0] = 1;
        if (countOf(shape) != countOf(x)) fail(fmt::format("{} ({}) changes the number of values", name, opName_));
        std::vector<float> dims(shape.begin(), shape.end());
        const std::string target = constant(name + "/shape", {int(dims.size())}, dims);
        produce(outs[0], shape);
        add(name, "Reshape", {tensor(ins[0]).name, target}, {});
        return;
      }
      default:
        fail(fmt::format("{} ({}) isn\u2019t supported", name, opName_));
    }
  }

  void convolution(bool depthwise, const std::string& name, const std::vector<std::int64_t>& ins, std::int64_t output,
                   const std::optional<Flat::Table>& options) {
    if (ins.size() < 2 || ins.size() > 3) fail(fmt::format("{} ({}) needs two or three inputs", name, opName_));
    const auto& x = computed(ins[0], name);
    if (x.size() != 4) fail(fmt::format("{} ({}) needs an image input", name, opName_));
    const TfliteTensor& w = tensor(ins[1]);
    if (w.data.empty() || w.shape.size() != 4) fail(fmt::format("{} ({}) needs constant filters", name, opName_));
    if (!options) fail(fmt::format("{} ({}) has no strides", name, opName_));
    // Both option tables start padding, stride across, stride down; then the depthwise one has its
    // multiplier before the activation and dilations.
    const int padding = f_.small(*options, 0, 0);
    const std::int64_t sw = f_.integer(*options, 1, 0), sh = f_.integer(*options, 2, 0);
    const int at = depthwise ? 4 : 3;
    const auto act = activation(f_.small(*options, std::uint64_t(at), 0));
    const std::int64_t dw = f_.integer(*options, std::uint64_t(at + 1), 1),
                       dh = f_.integer(*options, std::uint64_t(at + 2), 1);
    if (padding != 0 && padding != 1) fail(fmt::format("{} ({}) pads in an unsupported way", name, opName_));
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1 || sw > 64 || sh > 64 || dw > 64 || dh > 64)
      fail(fmt::format("{} ({}) has strides it can\u2019t use", name, opName_));
    if (!act) fail(fmt::format("{} ({}) ends in an activation that isn\u2019t supported", name, opName_));
    const int cin = x[3], kh = w.shape[1], kw = w.shape[2];
    int cout = 0;
    std::vector<float> filter;
    const std::vector<float> given = values(w);
    if (!depthwise) {  // output, height, width, input → height, width, input, output
      cout = w.shape[0];
      if (w.shape[3] != cin) fail(fmt::format("{} ({}) has filters for another channel count", name, opName_));
      filter.resize(given.size());
      for (int o = 0; o < cout; ++o)
        for (int y = 0; y < kh; ++y)
          for (int xx = 0; xx < kw; ++xx)
            for (int i = 0; i < cin; ++i)
              filter[((std::size_t(y) * kw + xx) * cin + i) * cout + o] =
                  given[((std::size_t(o) * kh + y) * kw + xx) * cin + i];
      constant(name + "/filter", {kh, kw, cin, cout}, std::move(filter));
    } else {  // 1, height, width, channel × multiplier: the same values as height, width, channel, multiplier
      cout = w.shape[3];
      const std::int64_t multiplier = f_.integer(*options, 3, 1);
      if (w.shape[0] != 1 || cin < 1 || cout % cin != 0 || cout / cin != multiplier)
        fail(fmt::format("{} ({}) has filters for another channel count", name, opName_));
      constant(name + "/filter", {kh, kw, cin, cout / cin}, given);
    }
    if (kh < 1 || kw < 1 || cout < 1) fail(fmt::format("{} ({}) has no filters", name, opName_));
    std::vector<float> bias(std::size_t(cout), 0.0f);
    if (ins.size() == 3 && ins[2] >= 0) {
      const TfliteTensor& b = tensor(ins[2]);
      if (b.data.empty() || countOf(b.shape) != cout)
        fail(fmt::format("{} ({}) has a bias of another size", name, opName_));
      bias = values(b);
    }
    const auto outSize = [&](int in, int k, std::int64_t s, std::int64_t d) -> int {
      if (padding == 0) return int((std::int64_t{in} + s - 1) / s);
      const std::int64_t span = (std::int64_t{k} - 1) * d + 1;
      if (span > in) fail(fmt::format("{} ({}) has a window that doesn\u2019t fit its input", name, opName_));
      return int((in - span) / s + 1);
    };
    produce(output, {1, outSize(x[1], kh, sh, dh), outSize(x[2], kw, sw, dw), cout});
    std::vector<std::string> fused = {"BiasAdd"};
    if (!act->empty()) fused.push_back(*act);
    add(name, depthwise ? "_FusedDepthwiseConv2dNative" : "_FusedConv2D",
        {tensor(ins[0]).name, name + "/filter", constant(name + "/bias", {cout}, std::move(bias))},
        {{"strides", intList({1, sh, sw, 1})},
         {"dilations", intList({1, dh, dw, 1})},
         {"padding", textAttr(padding == 0 ? "SAME" : "VALID")},
         {"data_format", textAttr("NHWC")},
         {"fused_ops", textList(fused)}});
  }

  Flat f_;
  std::vector<std::int64_t> codes_;  // the built-in operation, or −1 for a custom one
  std::vector<std::string> customs_;
  std::vector<Flat::Table> buffers_;
  std::vector<TfliteTensor> tensors_;
  std::vector<std::optional<std::vector<int>>> shapes_;  // computed tensors, for one picture
  std::set<std::string> seen_;
  int batch_ = 1;
  std::string opName_;
};

}  // namespace

std::expected<TfliteGraph, ModelError> TfliteGraph::read(std::span<const std::uint8_t> bytes) {
  try {
    TfliteTranslator t(bytes);
    t.out.graph = {{"modelTopology", {{"node", json::array()}}}, {"weightsManifest", json::array()}};
    t.run();
    return std::move(t.out);
  } catch (const std::exception& e) {
    return std::unexpected(ModelError::loadFailed(e.what()));
  }
}

}  // namespace quorvale
