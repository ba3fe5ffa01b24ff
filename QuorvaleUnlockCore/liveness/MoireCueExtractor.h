#pragma once
// The screen-pattern cue of one face crop: how far the strongest mid-frequency peak of the averaged
// spectrum of nine 64 × 64 patches stands out from its ring and its radial neighbours.

#include <array>
#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <span>

#include "QuorvaleUnlockCore/liveness/GlareCueExtractor.h"

namespace quorvale {

struct MoireSample {
  float peakContrast = 0;
  int patchSize = 0;  // side of the analysed centred square, 96 to 128
  friend bool operator==(const MoireSample&, const MoireSample&) = default;
};

namespace MoireCueExtractor {

inline constexpr int kPatch = 64;

// The periodic Hann window of one patch axis (divisor 64, not 63).
const std::array<float, kPatch>& window();

// Where the analysed square and its 3 × 3 patches sit in a crop; none when the square would be under 96 px.
struct Layout {
  int side = 0;
  int x0 = 0;
  int y0 = 0;
  int step = 0;
  friend bool operator==(const Layout&, const Layout&) = default;
};
std::optional<Layout> layout(int width, int height);

// RGBX bytes of a rendered crop (4 bytes a pixel); none for crops with a shorter side under 160 px.
std::optional<MoireSample> sample(std::span<const std::uint8_t> rgbx, int width, int height);
// An 8-bit BGR or BGRA crop as a camera gives it, the same as `sample` of its rendered bytes; other
// pictures are rendered first.
std::optional<MoireSample> sample(const cv::Mat& crop);
// Grey values row by row.
std::optional<MoireSample> spectrum(std::span<const float> grey, int width, int height);
// A 64 × 64 power spectrum indexed u·64 + v (u vertical), negative frequencies at 64 + f.
float peakContrast(std::span<const float> power);

}  // namespace MoireCueExtractor

namespace ScreenCues {

struct Measurement {
  std::optional<GlareSample> glare;
  std::optional<MoireSample> moire;
};

// Renders the crop once and measures both screen cues on the same bytes.
Measurement measure(const cv::Mat& crop);

}  // namespace ScreenCues

}  // namespace quorvale
