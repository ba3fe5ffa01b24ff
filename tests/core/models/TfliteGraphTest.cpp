// TensorFlow Lite networks read by our own FlatBuffer reader and run on XNNPACK: a small network written
// here gives what a plain loop computation of it gives, one picture at a time whatever batch the file
// declares; damaged and hostile files (cut short, offsets out of range, huge sizes, wrong kinds) are
// refused with a reason and never read outside the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"
#include "QuorvaleUnlockCore/models/TfliteGraph.h"

namespace quorvale {
namespace {

// ---- A small FlatBuffer writer: objects laid out after what refers to them ----

struct Object;
using Ref = std::shared_ptr<const Object>;

struct Scalar {
  int width = 4;
  std::uint64_t bits = 0;
};
using Slot = std::variant<std::monostate, Scalar, Ref>;  // absent, inline value, offset to an object

struct Object {
  enum class Kind { table, tables, integers, bytes, text } kind = Kind::table;
  std::vector<Slot> fields;  // a table's fields by number
  std::vector<Ref> items;
  std::vector<std::int32_t> integers;
  std::vector<std::uint8_t> bytes;
};

Slot i32(std::int64_t v) { return Scalar{4, std::uint32_t(std::int32_t(v))}; }
Slot u8(int v) { return Scalar{1, std::uint8_t(v)}; }
Slot table(std::vector<Slot> fields) {
  return Ref(std::make_shared<Object>(Object{Object::Kind::table, std::move(fields), {}, {}, {}}));
}
Slot tables(std::vector<Slot> items) {
  Object o{Object::Kind::tables, {}, {}, {}, {}};
  for (auto& i : items) o.items.push_back(std::get<Ref>(i));
  return Ref(std::make_shared<Object>(std::move(o)));
}
Slot integers(std::vector<std::int32_t> v) {
  return Ref(std::make_shared<Object>(Object{Object::Kind::integers, {}, {}, std::move(v), {}}));
}
Slot bytes(std::vector<std::uint8_t> v) {
  return Ref(std::make_shared<Object>(Object{Object::Kind::bytes, {}, {}, {}, std::move(v)}));
}
Slot text(const std::string& s) {
  return Ref(std::make_shared<Object>(Object{Object::Kind::text, {}, {}, {}, {s.begin(), s.end()}}));
}

class Writer {
 public:
  std::vector<std::uint8_t> file(const Slot& root) {
    out_ = {0, 0, 0, 0, 'T', 'F', 'L', '3'};
    put32(0, std::uint32_t(write(*std::get<Ref>(root))));
    return out_;
  }

 private:
  void align(std::size_t n) {
    while (out_.size() % n) out_.push_back(0);
  }
  void put32(std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out_[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
  }
  void push32(std::uint32_t v) {
    out_.resize(out_.size() + 4);
    put32(out_.size() - 4, v);
  }
  std::size_t write(const Object& o) {
    switch (o.kind) {
      case Object::Kind::table: {
        std::vector<std::size_t> at(o.fields.size(), 0);
        std::size_t size = 4;
        for (std::size_t i = 0; i < o.fields.size(); ++i) {
          const int width = std::holds_alternative<Scalar>(o.fields[i]) ? std::get<Scalar>(o.fields[i]).width
                            : std::holds_alternative<Ref>(o.fields[i])  ? 4
                                                                        : 0;
          if (!width) continue;
          size = (size + std::size_t(width) - 1) / std::size_t(width) * std::size_t(width);
          at[i] = size;
          size += std::size_t(width);
        }
        align(2);
        const std::size_t vtable = out_.size();
        const auto push16 = [&](std::size_t v) {
          out_.push_back(std::uint8_t(v));
          out_.push_back(std::uint8_t(v >> 8));
        };
        push16(4 + 2 * o.fields.size());
        push16(size);
        for (auto a : at) push16(a);
        align(8);
        const std::size_t start = out_.size();
        push32(std::uint32_t(start - vtable));
        out_.resize(start + size, 0);
        for (std::size_t i = 0; i < o.fields.size(); ++i)
          if (const auto* s = std::get_if<Scalar>(&o.fields[i]))
            for (int k = 0; k < s->width; ++k) out_[start + at[i] + std::size_t(k)] = std::uint8_t(s->bits >> (8 * k));
        for (std::size_t i = 0; i < o.fields.size(); ++i)
          if (const auto* r = std::get_if<Ref>(&o.fields[i])) {
            const std::size_t child = write(**r);
            put32(start + at[i], std::uint32_t(child - (start + at[i])));
          }
        return start;
      }
      case Object::Kind::tables: {
        align(4);
        const std::size_t start = out_.size();
        push32(std::uint32_t(o.items.size()));
        out_.resize(out_.size() + 4 * o.items.size());
        for (std::size_t k = 0; k < o.items.size(); ++k) {
          const std::size_t child = write(*o.items[k]);
          const std::size_t slot = start + 4 + 4 * k;
          put32(slot, std::uint32_t(child - slot));
        }
        return start;
      }
      case Object::Kind::integers: {
        align(4);
        const std::size_t start = out_.size();
        push32(std::uint32_t(o.integers.size()));
        for (auto v : o.integers) push32(std::uint32_t(v));
        return start;
      }
      case Object::Kind::bytes:
      case Object::Kind::text: {
        align(4);
        const std::size_t start = out_.size();
        push32(std::uint32_t(o.bytes.size()));
        out_.insert(out_.end(), o.bytes.begin(), o.bytes.end());
        if (o.kind == Object::Kind::text) out_.push_back(0);
        return start;
      }
    }
    return 0;
  }
  std::vector<std::uint8_t> out_;
};

// ---- A small network described in the format's terms ----

std::vector<std::uint8_t> floatBytes(const std::vector<float>& v) {
  std::vector<std::uint8_t> out(v.size() * 4);
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

struct Spec {
  struct Tensor {
    std::string name;
    std::vector<std::int32_t> shape;
    int buffer = 0;
    int type = 0;
    bool quantised = false;
  };
  struct Operation {
    int code = 0;
    std::vector<std::int32_t> inputs, outputs;
    int optionsType = 0;
    std::vector<Slot> options;
  };
  std::vector<int> codes;
  std::vector<std::vector<std::uint8_t>> buffers{{}};  // buffer 0 stays empty, as the format has it
  std::vector<Tensor> tensors;
  std::vector<Operation> operations;
  std::vector<std::int32_t> inputs, outputs;

  int constant(const std::string& name, std::vector<std::int32_t> shape, const std::vector<float>& values) {
    buffers.push_back(floatBytes(values));
    tensors.push_back({name, std::move(shape), int(buffers.size()) - 1});
    return int(tensors.size()) - 1;
  }
  int computed(const std::string& name, std::vector<std::int32_t> shape) {
    tensors.push_back({name, std::move(shape), 0});
    return int(tensors.size()) - 1;
  }
  void operation(int code, std::vector<std::int32_t> in, std::vector<std::int32_t> out, int optionsType = 0,
                 std::vector<Slot> options = {}) {
    operations.push_back({code, std::move(in), std::move(out), optionsType, std::move(options)});
  }

  std::vector<std::uint8_t> file() const {
    std::vector<Slot> codeTables, bufferTables, tensorTables, operationTables;
    std::vector<int> used;
    for (const auto& op : operations) {
      if (std::find(used.begin(), used.end(), op.code) == used.end()) used.push_back(op.code);
    }
    for (int code : used) codeTables.push_back(table({u8(std::min(code, 127)), {}, i32(1), i32(code)}));
    for (const auto& b : buffers) bufferTables.push_back(table({bytes(b)}));
    for (const auto& t : tensors) {
      Slot quantisation;
      if (t.quantised) quantisation = table({{}, {}, integers({0x3C23D70A}), integers({0, 0})});
      tensorTables.push_back(table({integers(t.shape), u8(t.type), i32(t.buffer), text(t.name), quantisation}));
    }
    for (const auto& op : operations) {
      const auto code = std::find(used.begin(), used.end(), op.code) - used.begin();
      operationTables.push_back(table({i32(code), integers(op.inputs), integers(op.outputs), u8(op.optionsType),
                                       op.optionsType ? table(op.options) : Slot{}}));
    }
    const Slot graph =
        table({tables(tensorTables), integers(inputs), integers(outputs), tables(operationTables), text("main")});
    const Slot model =
        table({i32(3), tables(codeTables), tables({graph}), text("written by a test"), tables(bufferTables)});
    return Writer().file(model);
  }
};

constexpr int kAdd = 0, kConv = 3, kDepthwise = 4, kMul = 18, kRelu = 19, kReshape = 22, kSub = 41, kAbs = 101;
constexpr int kMaxPool = 17;

// Values every test can recompute: small, signed, uneven.
std::vector<float> ramp(std::size_t n, float scale, float shift) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = scale * float(int((i * 7 + 3) % 11) - 5) + shift;
  return v;
}

const std::vector<float> kConvFilter = ramp(2 * 3, 0.25f, 0.1f);  // 2 outputs × 1 × 1 × 3 inputs
const std::vector<float> kConvBias = {0.5f, -0.25f};
const std::vector<float> kDepthFilter = ramp(3 * 3 * 2, 0.125f, 0.0f);  // 1 × 3 × 3 × 2
const std::vector<float> kDepthBias = {0.0625f, -0.125f};
const std::vector<float> kSlope = {0.2f, -0.3f};

// A batch-of-two network: a 1 × 1 convolution with its ReLU, a 3 × 3 depthwise one of stride 2 padded as
// SAME, a PReLU spelled with ABS, and the picture flattened to a row.
Spec smallNetwork() {
  Spec s;
  const int input = s.computed("input", {2, 4, 4, 3});
  const int w1 = s.constant("conv/filter", {2, 1, 1, 3}, kConvFilter);
  const int b1 = s.constant("conv/bias", {2}, kConvBias);
  const int c1 = s.computed("conv", {2, 4, 4, 2});
  const int w2 = s.constant("depthwise/filter", {1, 3, 3, 2}, kDepthFilter);
  const int b2 = s.constant("depthwise/bias", {2}, kDepthBias);
  const int c2 = s.computed("depthwise", {2, 2, 2, 2});
  const int relu = s.computed("prelu/relu", {2, 2, 2, 2});
  const int abs = s.computed("prelu/abs", {2, 2, 2, 2});
  const int sub = s.computed("prelu/sub", {2, 2, 2, 2});
  const int slope = s.constant("prelu/slope", {2}, kSlope);
  const int mul = s.computed("prelu/mul", {2, 2, 2, 2});
  const int add = s.computed("prelu", {2, 2, 2, 2});
  const int shape = s.computed("flat/shape", {2});
  s.buffers.push_back({2, 0, 0, 0, 8, 0, 0, 0});
  s.tensors[std::size_t(shape)].buffer = int(s.buffers.size()) - 1;
  s.tensors[std::size_t(shape)].type = 2;
  const int flat = s.computed("flat", {2, 8});
  s.inputs = {input};
  s.outputs = {flat};
  // Convolution options: padding (VALID), stride across, stride down, activation (ReLU).
  s.operation(kConv, {input, w1, b1}, {c1}, 1, {u8(1), i32(1), i32(1), u8(1)});
  // Depthwise options: padding (SAME), strides, multiplier, no activation.
  s.operation(kDepthwise, {c1, w2, b2}, {c2}, 2, {u8(0), i32(2), i32(2), i32(1), u8(0)});
  s.operation(kRelu, {c2}, {relu});
  s.operation(kAbs, {c2}, {abs});
  s.operation(kSub, {c2, abs}, {sub}, 28, {u8(0)});
  s.operation(kMul, {slope, sub}, {mul}, 21, {u8(0)});
  s.operation(kAdd, {relu, mul}, {add}, 11, {u8(0)});
  s.operation(kReshape, {add, shape}, {flat}, 17, {integers({2, 8})});
  return s;
}

// The same network computed with plain loops, channels-last, for one 4 × 4 × 3 picture.
std::vector<float> computedByHand(const std::vector<float>& picture) {
  std::vector<float> conv(4 * 4 * 2);
  for (int p = 0; p < 16; ++p)
    for (int o = 0; o < 2; ++o) {
      float v = kConvBias[std::size_t(o)];
      for (int i = 0; i < 3; ++i) v += kConvFilter[std::size_t(o * 3 + i)] * picture[std::size_t(p * 3 + i)];
      conv[std::size_t(p * 2 + o)] = std::max(v, 0.0f);
    }
  // SAME with stride 2 on 4: two outputs a side, the one row and column of padding after the picture.
  std::vector<float> out;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 2; ++c) {
        float v = kDepthBias[std::size_t(c)];
        for (int ky = 0; ky < 3; ++ky)
          for (int kx = 0; kx < 3; ++kx) {
            const int iy = 2 * y + ky, ix = 2 * x + kx;
            if (iy >= 4 || ix >= 4) continue;
            v += kDepthFilter[std::size_t((ky * 3 + kx) * 2 + c)] * conv[std::size_t((iy * 4 + ix) * 2 + c)];
          }
        out.push_back(v >= 0 ? v : 2 * kSlope[std::size_t(c)] * v);
      }
  return out;
}

TEST(TfliteGraph, ASmallNetworkGivesWhatPlainLoopsGive) {
  const auto file = smallNetwork().file();
  auto net = TfjsGraphModel::loadTflite(file);
  ASSERT_TRUE(net.has_value()) << net.error().detail;
  EXPECT_EQ((*net)->inputHeight(), 4);
  EXPECT_EQ((*net)->inputWidth(), 4);
  EXPECT_EQ((*net)->inputChannels(), 3);
  // The spelled-out PReLU runs as one step.
  EXPECT_EQ((*net)->layerType("prelu"), "PReLU");
  EXPECT_EQ((*net)->layerType("prelu/abs"), "");
  for (int k = 0; k < 3; ++k) {
    const std::vector<float> picture = ramp(48, 0.3f + 0.2f * float(k), -0.1f * float(k));
    const int dims[] = {1, 3, 4, 4};
    cv::Mat blob(4, dims, CV_32F);
    for (int p = 0; p < 16; ++p)
      for (int c = 0; c < 3; ++c) blob.ptr<float>()[c * 16 + p] = picture[std::size_t(p * 3 + c)];
    const auto got = (*net)->predict(blob);
    ASSERT_TRUE(got.has_value()) << got.error().detail;
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(got->front().shape, (std::vector<int>{1, 8}));
    const auto expected = computedByHand(picture);
    ASSERT_EQ(got->front().values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_NEAR(got->front().values[i], expected[i], 1e-5f) << "picture " << k << ", value " << i;
  }
}

TEST(TfliteGraph, RefusesDamagedAndHostileFilesWithAReason) {
  const auto whole = smallNetwork().file();
  using Change = std::function<void(Spec&)>;
  struct Case {
    const char* what;
    std::function<std::vector<std::uint8_t>()> file;
    std::string reason;
  };
  const auto changed = [](Change change) {
    return [change] {
      Spec s = smallNetwork();
      change(s);
      return s.file();
    };
  };
  const auto patched = [&](std::size_t at, std::uint32_t value) {
    return [&whole, at, value] {
      auto b = whole;
      for (int k = 0; k < 4; ++k) b[at + std::size_t(k)] = std::uint8_t(value >> (8 * k));
      return b;
    };
  };
  const std::vector<Case> cases = {
      {"empty", [] { return std::vector<std::uint8_t>{}; }, "isn\u2019t a TensorFlow Lite model"},
      {"another format",
       [&] {
         auto b = whole;
         b[4] = 'X';
         return b;
       },
       "isn\u2019t a TensorFlow Lite model"},
      {"cut in half",
       [&] { return std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)); },
       "the model file"},
      {"root beyond the end", patched(0, 0x7FFFFFF0), "points outside itself"},
      {"root at the last byte", patched(0, std::uint32_t(whole.size() - 1)), "the model file"},
      {"huge input", changed([](Spec& s) {
         s.tensors[0].shape = {2, 1 << 20, 1 << 20, 3};
       }),
       "too large"},
      {"negative size", changed([](Spec& s) {
         s.tensors[0].shape = {2, -4, 4, 3};
       }),
       "negative or too large"},
      {"sizes that overflow when multiplied", changed([](Spec& s) {
         s.tensors[0].shape = {65536, 65536, 65536, 65536};
       }),
       "too large"},
      {"an operation reads a tensor the file hasn\u2019t", changed([](Spec& s) { s.operations[2].inputs = {9999}; }),
       "reads tensor 9999"},
      {"a negative tensor", changed([](Spec& s) { s.operations[2].inputs = {-7}; }), "reads tensor -7"},
      {"a buffer the file hasn\u2019t", changed([](Spec& s) { s.tensors[1].buffer = 4000; }), "names a buffer"},
      {"weights cut short", changed([](Spec& s) { s.buffers[1].resize(8); }), "holds 8 bytes for 6 values"},
      {"a declared shape its operation doesn\u2019t give", changed([](Spec& s) {
         s.tensors[3].shape = {2, 4, 4, 5};
       }),
       "is declared [2, 4, 4, 5], its operation gives [2, 4, 4, 2]"},
      {"an operation it can\u2019t run", changed([](Spec& s) { s.operations[0].code = kMaxPool; }),
       "(operation 17) isn\u2019t supported"},
      {"quantised weights", changed([](Spec& s) { s.tensors[1].quantised = true; }), "is quantised"},
      {"two tensors of one name", changed([](Spec& s) { s.tensors[2].name = "conv/filter"; }), "two tensors are named"},
      {"no strides", changed([](Spec& s) {
         s.operations[0].options = {u8(1), i32(0), i32(0)};
       }),
       "strides"},
      {"options of another operation", changed([](Spec& s) { s.operations[0].optionsType = 21; }),
       "carries options of another operation"},
      {"an activation it can\u2019t run", changed([](Spec& s) { s.operations[0].options[3] = u8(4); }),
       "activation that isn\u2019t supported"},
      {"an output nothing computes", changed([](Spec& s) { s.outputs = {1}; }), "nothing computes the output"},
      {"a window wider than its input", changed([](Spec& s) {
         s.tensors[1].shape = {2, 9, 1, 3};
         s.buffers[1] = floatBytes(ramp(54, 0.1f, 0));
       }),
       "window that doesn\u2019t fit"},
  };
  for (const auto& c : cases) {
    const auto bytes = c.file();
    const auto graph = TfliteGraph::read(bytes);
    ASSERT_FALSE(graph.has_value()) << c.what;
    EXPECT_EQ(graph.error().kind, ModelError::Kind::loadFailed) << c.what;
    EXPECT_NE(graph.error().detail.find(c.reason), std::string::npos) << c.what << ": " << graph.error().detail;
    EXPECT_FALSE(TfjsGraphModel::loadTflite(bytes).has_value()) << c.what;
  }
}

// Every shorter copy of the file is refused, and no single damaged byte makes the reader look outside the
// file (the sanitizers watch every read).
TEST(TfliteGraph, NoCutOrDamagedByteReadsOutsideTheFile) {
  const auto whole = smallNetwork().file();
  ASSERT_TRUE(TfliteGraph::read(whole).has_value());
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
    const auto graph = TfliteGraph::read(cut);
    EXPECT_FALSE(graph.has_value()) << n << " bytes";
  }
  int refused = 0;
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (std::uint8_t value : {std::uint8_t(0xFF), std::uint8_t(0x80)}) {
      auto damaged = whole;
      damaged[at] ^= value;
      const auto graph = TfliteGraph::read(damaged);
      if (!graph) {
        EXPECT_FALSE(graph.error().detail.empty()) << "byte " << at;
        ++refused;
      }
    }
  }
  std::printf("%d of %zu damaged copies refused\n", refused, 2 * whole.size());
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace quorvale
