#include "QuorvaleUnlockCore/liveness/MoireCueExtractor.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <vector>

namespace quorvale {

namespace MoireCueExtractor {

namespace {

constexpr int kRingInner = 4;
constexpr int kRingOuter = 29;
constexpr double kNeighbourStep = 2;
constexpr float kNeighbourFloor = 1e-6F;
// 64 × Σ (i − 31.5)² over one axis.
constexpr double kPlaneDenominator = 1397760.0;

int wrap(long value) { return static_cast<int>(((value % kPatch) + kPatch) % kPatch); }

}  // namespace

const std::array<float, kPatch>& window() {
  static const std::array<float, kPatch> w = [] {
    std::array<float, kPatch> values{};
    const float twoPi = 6.283185F;
    for (int i = 0; i < kPatch; ++i) {
      values[static_cast<std::size_t>(i)] =
          0.5F - 0.5F * std::cos(twoPi * static_cast<float>(i) / static_cast<float>(kPatch));
    }
    return values;
  }();
  return w;
}

std::optional<MoireSample> sample(std::span<const std::uint8_t> rgbx, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (rgbx.size() < count * 4) return std::nullopt;
  std::vector<float> grey(count);
  for (std::size_t i = 0; i < count; ++i) {
    grey[i] = 0.299F * static_cast<float>(rgbx[4 * i]) + 0.587F * static_cast<float>(rgbx[4 * i + 1]) +
              0.114F * static_cast<float>(rgbx[4 * i + 2]);
  }
  return spectrum(grey, width, height);
}

std::optional<Layout> layout(int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  int side = static_cast<int>(0.6 * static_cast<double>(std::min(width, height)));
  if (side > 127) side = 128;
  if (side < 96) return std::nullopt;
  return Layout{side, (width - side) / 2, (height - side) / 2, (side - kPatch) / 2};
}

namespace {

// The spectrum over a layout's square, reading grey values `stride` apart row by row from `grey`, which
// holds the square from (left, top) of the layout's crop on.
MoireSample squareSpectrum(const float* grey, std::size_t stride, int left0, int top0, const Layout& place) {
  const auto& w = window();
  const int side = place.side;
  const int x0 = place.x0 - left0;
  const int y0 = place.y0 - top0;
  const int step = place.step;
  const std::size_t width = stride;

  std::vector<float> power(kPatch * kPatch, 0.0F);
  cv::Mat patch(kPatch, kPatch, CV_32FC1);
  cv::Mat transformed;
  for (int py = 0; py < 3; ++py) {
    for (int px = 0; px < 3; ++px) {
      const int left = x0 + px * step;
      const int top = y0 + py * step;
      const auto value = [&](int r, int c) {
        return grey[static_cast<std::size_t>(top + r) * width + static_cast<std::size_t>(left + c)];
      };
      double sum = 0;
      for (int r = 0; r < kPatch; ++r) {
        for (int c = 0; c < kPatch; ++c) sum += value(r, c);
      }
      const float mean = static_cast<float>(sum * (1.0 / 4096.0));
      double gr = 0;
      double gc = 0;
      for (int r = 0; r < kPatch; ++r) {
        for (int c = 0; c < kPatch; ++c) {
          const double d = value(r, c) - mean;
          gr += d * (r - 31.5);
          gc += d * (c - 31.5);
        }
      }
      const auto sr = static_cast<float>(gr / kPlaneDenominator);
      const auto sc = static_cast<float>(gc / kPlaneDenominator);
      for (int r = 0; r < kPatch; ++r) {
        auto* out = patch.ptr<float>(r);
        for (int c = 0; c < kPatch; ++c) {
          const float detrended =
              value(r, c) - mean - (static_cast<float>(c) - 31.5F) * sc - (static_cast<float>(r) - 31.5F) * sr;
          out[c] = detrended * w[static_cast<std::size_t>(c)] * w[static_cast<std::size_t>(r)];
        }
      }
      // Forward, unscaled, full complex spectrum of the real patch.
      cv::dft(patch, transformed, cv::DFT_COMPLEX_OUTPUT);
      for (int u = 0; u < kPatch; ++u) {
        const auto* row = transformed.ptr<cv::Vec2f>(u);
        for (int v = 0; v < kPatch; ++v) {
          power[static_cast<std::size_t>(u * kPatch + v)] += row[v][0] * row[v][0] + row[v][1] * row[v][1];
        }
      }
    }
  }
  return MoireSample{peakContrast(power), side};
}

}  // namespace

std::optional<MoireSample> spectrum(std::span<const float> grey, int width, int height) {
  const auto place = layout(width, height);
  if (!place) return std::nullopt;
  if (grey.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return std::nullopt;
  return squareSpectrum(grey.data(), static_cast<std::size_t>(width), 0, 0, *place);
}

std::optional<MoireSample> sample(const cv::Mat& crop) {
  if (crop.empty() || crop.dims != 2 || crop.depth() != CV_8U || (crop.channels() != 3 && crop.channels() != 4)) {
    const auto bytes = GlareCueExtractor::pixels(crop);
    if (!bytes) return std::nullopt;
    return sample(*bytes, crop.cols, crop.rows);
  }
  const auto place = layout(crop.cols, crop.rows);
  if (!place) return std::nullopt;
  // Only the analysed square is turned grey, with the weights `sample` gives the rendered bytes.
  const int side = place->side;
  std::vector<float> grey(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  const int channels = crop.channels();
  for (int y = 0; y < side; ++y) {
    const std::uint8_t* row = crop.ptr<std::uint8_t>(place->y0 + y) + static_cast<std::size_t>(place->x0) * channels;
    float* out = grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(side);
    for (int x = 0; x < side; ++x) {
      const std::uint8_t* bgr = row + static_cast<std::size_t>(x) * channels;
      out[x] = 0.299F * static_cast<float>(bgr[2]) + 0.587F * static_cast<float>(bgr[1]) +
               0.114F * static_cast<float>(bgr[0]);
    }
  }
  return squareSpectrum(grey.data(), static_cast<std::size_t>(side), place->x0, place->y0, *place);
}

float peakContrast(std::span<const float> power) {
  if (power.size() < static_cast<std::size_t>(kPatch * kPatch)) return 0;
  const auto at = [&](long u, long v) { return power[static_cast<std::size_t>(wrap(u) * kPatch + wrap(v))]; };

  std::array<std::vector<float>, kRingOuter + 1> rings;
  for (int u = -32; u < 32; ++u) {
    for (int v = -32; v < 32; ++v) {
      const double r = std::sqrt(static_cast<double>(u * u + v * v));
      if (r < kRingInner || r > kRingOuter) continue;
      rings[static_cast<std::size_t>(std::lround(r))].push_back(at(u, v));
    }
  }
  std::array<float, kRingOuter + 1> medians{};
  for (std::size_t k = 0; k < rings.size(); ++k) {
    auto& ring = rings[k];
    if (ring.empty()) continue;
    // NaN powers sort last rather than breaking the ordering.
    std::sort(ring.begin(), ring.end(), [](float l, float r) {
      if (std::isnan(l)) return false;
      if (std::isnan(r)) return true;
      return l < r;
    });
    medians[k] = ring[ring.size() / 2];
  }

  float peak = 0;
  for (int u = 0; u < 32; ++u) {
    for (int v = -32; v < 32; ++v) {
      if (u == 0 && v <= 0) continue;
      const double r = std::sqrt(static_cast<double>(u * u + v * v));
      if (r < kRingInner || r > kRingOuter) continue;
      const float median = medians[static_cast<std::size_t>(std::lround(r))];
      if (!(median > 0)) continue;
      const float p = at(u, v);
      const double in = (r - kNeighbourStep) / r;
      const double out = (r + kNeighbourStep) / r;
      const float inner = at(std::lround(u * in), std::lround(v * in));
      const float outer = at(std::lround(u * out), std::lround(v * out));
      const float neighbour = std::max(kNeighbourFloor, std::max(inner, outer));
      const float value = std::min(p / neighbour, p / median);
      peak = std::max(peak, value);
    }
  }
  return peak;
}

}  // namespace MoireCueExtractor

namespace ScreenCues {

Measurement measure(const cv::Mat& crop) {
  const auto bytes = GlareCueExtractor::pixels(crop);
  if (!bytes) return {};
  return {GlareCueExtractor::measure(*bytes, crop.cols, crop.rows),
          MoireCueExtractor::sample(*bytes, crop.cols, crop.rows)};
}

}  // namespace ScreenCues

}  // namespace quorvale
