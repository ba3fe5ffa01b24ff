#pragma once
// The kinds of step a graph's nodes become: XNNPACK operators, and a few lines of our own where XNNPACK
// has no operator. The builder makes them, the folding merges them and the network runs them.

#include <algorithm>
#include <array>
#include <cstring>

#include "QuorvaleUnlockCore/models/tfjs/Network.h"

namespace quorvale::tfjsgraph {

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

}  // namespace quorvale::tfjsgraph
