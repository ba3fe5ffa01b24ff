// A small graph written here, using every operation and weight encoding the loader knows, run by the
// loader and by the reference runtime on the same input.

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>

#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using nlohmann::json;

std::string b64(const std::string& in) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int value = 0, bits = -6;
  for (unsigned char c : in) {
    value = (value << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out.push_back(table[(value >> bits) & 0x3F]);
      bits -= 6;
    }
  }
  if (bits > -6) out.push_back(table[((value << 8) >> (bits + 8)) & 0x3F]);
  while (out.size() % 4) out.push_back('=');
  return out;
}

json ints(std::vector<int> v) {
  json list = json::array();
  for (int i : v) list.push_back(std::to_string(i));
  return {{"list", {{"i", list}}}};
}
json str(const std::string& s) { return {{"s", b64(s)}}; }
json strs(std::vector<std::string> v) {
  json list = json::array();
  for (const auto& s : v) list.push_back(b64(s));
  return {{"list", {{"s", list}}}};
}

class GraphWriter {
 public:
  std::mt19937 random{7};
  json nodes = json::array();
  json weights = json::array();
  std::vector<std::uint8_t> bytes;

  void node(const std::string& name, const std::string& op, std::vector<std::string> inputs,
            json attr = json::object()) {
    attr["T"] = {{"type", "DT_FLOAT"}};
    nodes.push_back({{"name", name}, {"op", op}, {"input", inputs}, {"attr", attr}});
  }
  void constNode(const std::string& name, const std::string& dtype) {
    nodes.push_back({{"name", name},
                     {"op", "Const"},
                     {"attr", {{"dtype", {{"type", dtype == "int32" ? "DT_INT32" : "DT_FLOAT"}}}}}});
  }
  std::size_t count(const std::vector<int>& shape) {
    std::size_t n = 1;
    for (int d : shape) n *= std::size_t(d);
    return n;
  }
  void float32(const std::string& name, std::vector<int> shape, float lo, float hi) {
    std::uniform_real_distribution<float> u(lo, hi);
    for (std::size_t i = 0; i < count(shape); ++i) put32(u(random));
    weights.push_back({{"name", name}, {"shape", shape}, {"dtype", "float32"}});
    constNode(name, "float32");
  }
  void int32(const std::string& name, std::vector<int> shape, std::vector<int> values) {
    for (int v : values) {
      std::uint32_t bits = std::uint32_t(v);
      for (int k = 0; k < 4; ++k) bytes.push_back(std::uint8_t(bits >> (8 * k)));
    }
    weights.push_back({{"name", name}, {"shape", shape}, {"dtype", "int32"}});
    constNode(name, "int32");
  }
  void uint8(const std::string& name, std::vector<int> shape, float scale, float min) {
    std::uniform_int_distribution<int> u(0, 255);
    for (std::size_t i = 0; i < count(shape); ++i) bytes.push_back(std::uint8_t(u(random)));
    weights.push_back({{"name", name},
                       {"shape", shape},
                       {"dtype", "float32"},
                       {"quantization", {{"dtype", "uint8"}, {"scale", scale}, {"min", min}}}});
    constNode(name, "float32");
  }
  void uint16(const std::string& name, std::vector<int> shape, float scale, float min) {
    std::uniform_int_distribution<int> u(0, 65535);
    for (std::size_t i = 0; i < count(shape); ++i) {
      const int v = u(random);
      bytes.push_back(std::uint8_t(v & 0xFF));
      bytes.push_back(std::uint8_t(v >> 8));
    }
    weights.push_back({{"name", name},
                       {"shape", shape},
                       {"dtype", "float32"},
                       {"quantization", {{"dtype", "uint16"}, {"scale", scale}, {"min", min}}}});
    constNode(name, "float32");
  }
  void float16(const std::string& name, std::vector<int> shape) {
    // Random halves between 2^-5 and 2^1 of either sign, some of them subnormal.
    std::uniform_int_distribution<int> sign(0, 1), exponent(10, 16), mantissa(0, 1023), sub(0, 9);
    for (std::size_t i = 0; i < count(shape); ++i) {
      const int e = sub(random) == 0 ? 0 : exponent(random);
      const std::uint16_t h = std::uint16_t(sign(random) << 15 | e << 10 | mantissa(random));
      bytes.push_back(std::uint8_t(h & 0xFF));
      bytes.push_back(std::uint8_t(h >> 8));
    }
    weights.push_back(
        {{"name", name}, {"shape", shape}, {"dtype", "float32"}, {"quantization", {{"dtype", "float16"}}}});
    constNode(name, "float32");
  }
  void put32(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int k = 0; k < 4; ++k) bytes.push_back(std::uint8_t(bits >> (8 * k)));
  }
};

TEST(TfjsGraphOps, EveryOperationMatchesTheReferenceRuntime) {
  QUORVALE_REQUIRE(test::tfjsNodeModules().has_value(), "node and @tensorflow/tfjs (run scripts/bootstrap)");
  GraphWriter g;
  g.nodes.push_back(
      {{"name", "x"},
       {"op", "Placeholder"},
       {"attr",
        {{"dtype", {{"type", "DT_FLOAT"}}},
         {"shape", {{"shape", {{"dim", {{{"size", "-1"}}, {{"size", "12"}}, {{"size", "12"}}, {{"size", "3"}}}}}}}}}}});
  const json conv = {{"data_format", str("NHWC")}, {"dilations", ints({1, 1, 1, 1})}};
  g.uint8("w1", {3, 3, 3, 4}, 0.01f, -1.2f);
  g.float32("b1", {4}, -0.5f, 0.5f);
  json c1 = conv;
  c1["strides"] = ints({1, 2, 2, 1});
  c1["padding"] = str("VALID");
  c1["fused_ops"] = strs({"BiasAdd", "Relu6"});
  c1["num_args"] = {{"i", "1"}};
  g.node("c1", "_FusedConv2D", {"x", "w1", "b1"}, c1);
  g.float16("d1w", {3, 3, 4, 2});
  json d1 = conv;
  d1["strides"] = ints({1, 1, 1, 1});
  d1["padding"] = str("SAME");
  g.node("d1", "DepthwiseConv2dNative", {"c1", "d1w"}, d1);
  g.uint16("k1", {8}, 0.0001f, -3.0f);
  g.node("s1", "Sub", {"d1", "k1"});
  g.node("a1", "Abs", {"s1"});
  g.node("m1", "Mul", {"a1", "d1"});
  g.node("mx", "Maximum", {"m1", "d1"});
  g.float32("three", {}, 3.0f, 3.0f);
  g.node("mn", "Minimum", {"mx", "three"});
  g.node("p1", "AvgPool", {"mn"},
         {{"ksize", ints({1, 3, 3, 1})},
          {"strides", ints({1, 2, 2, 1})},
          {"padding", str("SAME")},
          {"data_format", str("NHWC")}});
  g.node("mp2", "MaxPool", {"s1"},
         {{"ksize", ints({1, 3, 3, 1})},
          {"strides", ints({1, 2, 2, 1})},
          {"padding", str("SAME")},
          {"data_format", str("NHWC")}});
  g.int32("pads", {4, 2}, {0, 0, 1, 0, 0, 1, 0, 0});
  g.node("pad", "Pad", {"p1", "pads"});
  g.node("mp", "MaxPool", {"pad"},
         {{"ksize", ints({1, 2, 2, 1})},
          {"strides", ints({1, 2, 2, 1})},
          {"padding", str("VALID")},
          {"data_format", str("NHWC")}});
  g.int32("axes", {2}, {1, 2});
  g.node("mean", "Mean", {"mp", "axes"}, {{"keep_dims", {{"b", true}}}});
  g.node("sq", "Squeeze", {"mean"}, {{"squeeze_dims", ints({1, 2})}});
  g.float32("w2", {5, 8}, -1, 1);
  g.float32("b2", {5}, -0.2f, 0.2f);
  g.node("mm", "_FusedMatMul", {"sq", "w2", "b2"},
         {{"transpose_a", {{"b", false}}},
          {"transpose_b", {{"b", true}}},
          {"fused_ops", strs({"BiasAdd", "Relu"})},
          {"num_args", {{"i", "1"}}}});
  g.float32("half", {}, 0.5f, 0.5f);
  g.node("mul", "Mul", {"mm", "half"});
  g.float32("k2", {5}, -1, 1);
  g.node("add", "AddV2", {"mul", "k2"});
  g.node("sm", "Softmax", {"add"});
  g.node("sig", "Sigmoid", {"add"});
  g.int32("flat", {2}, {1, -1});
  g.node("rs", "Reshape", {"mp", "flat"});
  g.int32("one", {}, {1});
  g.node("cc", "ConcatV2", {"sig", "rs", "one"}, {{"N", {{"i", "2"}}}});
  g.float32("alpha", {8}, 0.05f, 0.5f);
  g.node("pr", "Prelu", {"s1", "alpha"});
  g.node("out", "Identity", {"cc"});
  // A residual block as descriptors are built: a plain convolution, a per-channel scale and shift (folded
  // into it), a rectifier, the block's input added back and rectified; then an unpadded average.
  g.float32("w3", {3, 3, 4, 4}, -0.5f, 0.5f);
  json c3 = conv;
  c3["strides"] = ints({1, 1, 1, 1});
  c3["padding"] = str("SAME");
  g.node("c3", "Conv2D", {"c1", "w3"}, c3);
  g.float32("bnScale", {4}, 0.5f, 1.5f);
  g.node("bnMul", "Mul", {"c3", "bnScale"});
  g.float32("bnShift", {4}, -0.3f, 0.3f);
  g.node("bnAdd", "AddV2", {"bnShift", "bnMul"});
  g.node("r3", "Relu", {"bnAdd"});
  g.node("res", "AddV2", {"r3", "c1"});
  g.node("resRelu", "Relu", {"res"});
  g.node("avgValid", "AvgPool", {"resRelu"},
         {{"ksize", ints({1, 2, 2, 1})},
          {"strides", ints({1, 2, 2, 1})},
          {"padding", str("VALID")},
          {"data_format", str("NHWC")}});
  // Two spelled-out PReLUs: relu(x) + c·(x − |x|) and relu(x) + c·relu(−x).
  g.node("r1", "Relu", {"d1"});
  g.node("ab", "Abs", {"d1"});
  g.node("df", "Sub", {"d1", "ab"});
  g.float32("slopeA", {8}, 0.05f, 0.2f);
  g.node("ml", "Mul", {"slopeA", "df"});
  g.node("pa", "AddV2", {"r1", "ml"});
  g.node("ng", "Neg", {"d1"});
  g.node("rn", "Relu", {"ng"});
  g.float32("slopeB", {8}, -0.3f, -0.05f);
  g.node("ml2", "Mul", {"rn", "slopeB"});
  g.node("pb", "Add", {"ml2", "r1"});
  // The unit-length tail on the matrix product.
  g.node("sqr", "Square", {"add"});
  g.int32("last", {1}, {-1});
  g.node("ssum", "Sum", {"sqr", "last"}, {{"keep_dims", {{"b", true}}}});
  g.float32("eps", {}, 1e-12f, 1e-12f);
  g.node("smax", "Maximum", {"ssum", "eps"});
  g.node("rsq", "Rsqrt", {"smax"});
  g.node("unit", "Mul", {"add", "rsq"});

  test::TempDir dir;
  const json model = {{"format", "graph-model"},
                      {"generatedBy", "test"},
                      {"convertedBy", "test"},
                      {"modelTopology", {{"node", g.nodes}, {"library", json::object()}, {"versions", json::object()}}},
                      {"weightsManifest", {{{"paths", {"ops.bin"}}, {"weights", g.weights}}}}};
  std::ofstream(dir / "ops.json") << model.dump();
  std::ofstream(dir / "ops.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(g.bytes.data()), std::streamsize(g.bytes.size()));

  const std::vector<std::string> outputs = {"sm", "out", "pr", "p1", "mn", "mp2", "pa", "pb", "df", "unit", "avgValid"};
  auto loaded = TfjsGraphModel::load(dir / "ops.json", "x", outputs);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().detail;
  // The spelled-out PReLUs became single layers.
  EXPECT_EQ((*loaded)->layerType("pa"), "PReLU");
  EXPECT_EQ((*loaded)->layerType("pb"), "PReLU");
  EXPECT_EQ((*loaded)->layerType("unit"), "Normalize");
  // The scale, shift and rectifier after a convolution, and the rectifier after a sum, became part of them.
  EXPECT_EQ((*loaded)->layerType("c3"), "Convolution");
  for (const char* folded : {"bnMul", "bnAdd", "r3", "resRelu"}) EXPECT_EQ((*loaded)->layerType(folded), "") << folded;
  EXPECT_EQ((*loaded)->layerType("res"), "Add");
  const int dims[] = {1, 3, 12, 12};
  cv::Mat blob(4, dims, CV_32F);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> u(-1, 2);
  for (std::size_t i = 0; i < blob.total(); ++i) blob.ptr<float>()[i] = u(random);

  std::string error;
  const auto golden = test::tfjsOutputs(dir / "ops.json", "x", outputs, {blob}, &error);
  ASSERT_TRUE(golden.has_value()) << error;
  const auto ours = (*loaded)->predict(blob);
  ASSERT_TRUE(ours.has_value()) << ours.error().detail;
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    const auto& expected = (*golden)[0][o];
    const auto& actual = (*ours)[o];
    EXPECT_EQ(actual.shape, expected.shape) << outputs[o];
    ASSERT_EQ(actual.values.size(), expected.values.size()) << outputs[o];
    double worst = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < actual.values.size(); ++i) {
      const double d =
          std::abs(double(actual.values[i]) - expected.values[i]) / std::max(1.0, std::abs(double(expected.values[i])));
      if (!(d <= worst)) worst = d, at = i;
    }
    EXPECT_LE(worst, 1e-4) << outputs[o] << " differs most at " << at << ": " << actual.values[at] << " vs "
                           << expected.values[at];
  }
}

}  // namespace
}  // namespace quorvale

namespace quorvale {
namespace {

TEST(TfjsGraphOps, RefusesGraphsItCannotBuild) {
  struct Case {
    std::string what;
    std::function<void(GraphWriter&)> build;
    std::string detail;
  };
  const auto input = [](GraphWriter& g) {
    g.nodes.push_back(
        {{"name", "x"},
         {"op", "Placeholder"},
         {"attr",
          {{"shape", {{"shape", {{"dim", {{{"size", "1"}}, {{"size", "4"}}, {{"size", "4"}}, {{"size", "3"}}}}}}}}}}});
  };
  const std::vector<Case> cases = {
      {"a loop",
       [&](GraphWriter& g) {
         input(g);
         g.node("a", "AddV2", {"x", "b"});
         g.node("b", "Relu", {"a"});
       },
       "depends on itself"},
      {"an unknown operation",
       [&](GraphWriter& g) {
         input(g);
         g.node("b", "Erf", {"x"});
       },
       "b (Erf) isn\u2019t supported"},
      {"tensors of different shapes",
       [&](GraphWriter& g) {
         input(g);
         g.node("p", "MaxPool", {"x"},
                {{"ksize", ints({1, 2, 2, 1})},
                 {"strides", ints({1, 2, 2, 1})},
                 {"padding", str("VALID")},
                 {"data_format", str("NHWC")}});
         g.node("b", "AddV2", {"x", "p"});
       },
       "b (AddV2) broadcasts between tensors"},
  };
  for (const auto& c : cases) {
    GraphWriter g;
    c.build(g);
    test::TempDir dir;
    const json model = {
        {"format", "graph-model"}, {"modelTopology", {{"node", g.nodes}}}, {"weightsManifest", json::array()}};
    std::ofstream(dir / "bad.json") << model.dump();
    auto loaded = TfjsGraphModel::load(dir / "bad.json", "x", {"b"});
    ASSERT_FALSE(loaded.has_value()) << c.what;
    EXPECT_EQ(loaded.error().kind, ModelError::Kind::loadFailed);
    EXPECT_NE(loaded.error().detail.find(c.detail), std::string::npos) << c.what << ": " << loaded.error().detail;
  }
}

}  // namespace
}  // namespace quorvale

namespace quorvale {
namespace {

json imageInput(int h, int w, int c) {
  return {{"name", "x"},
          {"op", "Placeholder"},
          {"attr",
           {{"shape",
             {{"shape",
               {{"dim",
                 {{{"size", "1"}},
                  {{"size", std::to_string(h)}},
                  {{"size", std::to_string(w)}},
                  {{"size", std::to_string(c)}}}}}}}}}}};
}

// Sizes a hostile file may claim: their products overflow 64 bits (2^30 to the fourth wraps to 0).
TEST(TfjsGraphOps, RefusesSizesWhoseProductOverflows) {
  struct Case {
    std::string what;
    std::function<void(GraphWriter&)> build;
    std::string detail;
  };
  const int huge = 1 << 30;
  const std::vector<Case> cases = {
      {"a weight with an overflowing size",
       [&](GraphWriter& g) {
         g.weights.push_back({{"name", "big"}, {"shape", {huge, huge, huge, huge}}, {"dtype", "float32"}});
         g.constNode("big", "float32");
         g.node("b", "Relu", {"x"});
       },
       "big has a negative or too large size"},
      {"a reshape to an overflowing size",
       [&](GraphWriter& g) {
         g.int32("to", {5}, {huge, huge, huge, huge, -1});
         g.node("b", "Reshape", {"x", "to"});
       },
       "b (Reshape) changes the number of values"},
      {"a padding past any size",
       [&](GraphWriter& g) {
         g.int32("pads", {4, 2}, {0, 0, huge, huge, 0, 0, 0, 0});
         g.node("b", "Pad", {"x", "pads"});
       },
       "b (Pad) makes a tensor too large"},
  };
  for (const auto& c : cases) {
    GraphWriter g;
    g.nodes.push_back(imageInput(4, 4, 3));
    c.build(g);
    test::TempDir dir;
    const json model = {{"format", "graph-model"},
                        {"modelTopology", {{"node", g.nodes}}},
                        {"weightsManifest", {{{"paths", {"w.bin"}}, {"weights", g.weights}}}}};
    std::ofstream(dir / "bad.json") << model.dump();
    std::ofstream(dir / "w.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(g.bytes.data()), std::streamsize(g.bytes.size()));
    auto loaded = TfjsGraphModel::load(dir / "bad.json", "x", {"b"});
    ASSERT_FALSE(loaded.has_value()) << c.what;
    EXPECT_NE(loaded.error().detail.find(c.detail), std::string::npos) << c.what << ": " << loaded.error().detail;
  }
}

// A chain far longer than any network, walked without the thread's stack growing with it.
TEST(TfjsGraphOps, BuildsALongChainOfNodes) {
  constexpr int kLength = 100001;
  GraphWriter g;
  g.nodes.push_back(imageInput(2, 2, 1));
  std::string previous = "x";
  for (int i = 0; i < kLength; ++i) {
    const std::string name = "n" + std::to_string(i);
    g.nodes.push_back({{"name", name}, {"op", "Neg"}, {"input", {previous}}});
    previous = name;
  }
  test::TempDir dir;
  const json model = {
      {"format", "graph-model"}, {"modelTopology", {{"node", g.nodes}}}, {"weightsManifest", json::array()}};
  std::ofstream(dir / "chain.json") << model.dump();
  auto loaded = TfjsGraphModel::load(dir / "chain.json", "x", {previous});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().detail;
  const int dims[] = {1, 1, 2, 2};
  cv::Mat blob(4, dims, CV_32F);
  for (int i = 0; i < 4; ++i) blob.ptr<float>()[i] = float(i) - 1.5f;
  const auto out = (*loaded)->predict(blob);
  ASSERT_TRUE(out.has_value()) << out.error().detail;
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(out->at(0).values[std::size_t(i)], 1.5f - float(i));  // an odd count of negations
}

}  // namespace
}  // namespace quorvale
