#pragma once
// The glare cue of one face crop: how much of it is a bright colourless highlight, and how much of
// that sits in one cell of an 8 × 8 grid (a screen's single reflection rather than skin's shine).

#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <span>
#include <vector>

namespace quorvale {

struct GlareSample {
  double cropPixelWidth = 0;
  float specularFraction = 0;      // specular pixels / all pixels
  float specularClusterRatio = 0;  // fullest grid cell / specular pixels; 0 without specular pixels
  friend bool operator==(const GlareSample&, const GlareSample&) = default;
};

namespace GlareCueExtractor {

// The crop as width × height × 4 bytes, each pixel red, green, blue and an ignored byte; none for an
// empty picture or one whose pixel type cannot be read as colour.
std::optional<std::vector<std::uint8_t>> pixels(const cv::Mat& image);

// The caller passes positive sizes and at least 4 × width × height bytes; fewer bytes give an empty sample.
GlareSample measure(std::span<const std::uint8_t> rgbx, int width, int height);

std::optional<GlareSample> sample(const cv::Mat& image);

}  // namespace GlareCueExtractor

}  // namespace quorvale
