#include "QuorvaleUnlockCore/liveness/GlareCueExtractor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/liveness/LivenessKnobs.h"

namespace quorvale::GlareCueExtractor {

std::optional<std::vector<std::uint8_t>> pixels(const cv::Mat& image) {
  if (image.empty() || image.dims != 2 || image.cols <= 0 || image.rows <= 0) return std::nullopt;
  cv::Mat eight;
  if (image.depth() == CV_8U) {
    eight = image;
  } else if (image.depth() == CV_16U) {
    image.convertTo(eight, CV_8U, 1.0 / 257.0);
  } else {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(image.cols) * static_cast<std::size_t>(image.rows) * 4, 0);
  cv::Mat out(image.rows, image.cols, CV_8UC4, bytes.data());
  switch (eight.channels()) {
    case 1:
      cv::cvtColor(eight, out, cv::COLOR_GRAY2RGBA);
      break;
    case 3:
      cv::cvtColor(eight, out, cv::COLOR_BGR2RGBA);
      break;
    case 4:
      cv::cvtColor(eight, out, cv::COLOR_BGRA2RGBA);
      break;
    default:
      return std::nullopt;
  }
  // cvtColor must have written into our buffer, not reallocated.
  if (out.data != bytes.data()) return std::nullopt;
  return bytes;
}

GlareSample measure(std::span<const std::uint8_t> rgbx, int width, int height) {
  constexpr float kLuma = LivenessKnobs::glarePixelLuma.asFloat(), kChroma = LivenessKnobs::glarePixelChroma.asFloat();
  GlareSample result;
  result.cropPixelWidth = width;
  if (width <= 0 || height <= 0 ||
      rgbx.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return result;
  }
  std::array<std::int64_t, 64> grid{};
  std::int64_t specular = 0;
  for (int y = 0; y < height; ++y) {
    const int rowBand = std::min(8 * y / height, 7);
    const std::uint8_t* row = rgbx.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    for (int x = 0; x < width; ++x) {
      const float r = row[4 * x];
      const float g = row[4 * x + 1];
      const float b = row[4 * x + 2];
      const float luma = 0.299F * r + 0.587F * g + 0.114F * b;
      if (luma < kLuma) continue;
      const float cb = -0.168736F * r - 0.331264F * g + 0.5F * b + 128.0F;
      if (std::abs(cb - 128.0F) > kChroma) continue;
      const float cr = 0.5F * r - 0.418688F * g - 0.081312F * b + 128.0F;
      if (std::abs(cr - 128.0F) > kChroma) continue;
      ++specular;
      ++grid[static_cast<std::size_t>(rowBand * 8 + std::min(8 * x / width, 7))];
    }
  }
  const auto total = static_cast<float>(static_cast<std::int64_t>(width) * height);
  result.specularFraction = static_cast<float>(specular) / total;
  if (specular > 0) {
    result.specularClusterRatio =
        static_cast<float>(*std::max_element(grid.begin(), grid.end())) / static_cast<float>(specular);
  }
  return result;
}

std::optional<GlareSample> sample(const cv::Mat& image) {
  const auto bytes = pixels(image);
  if (!bytes) return std::nullopt;
  return measure(*bytes, image.cols, image.rows);
}

}  // namespace quorvale::GlareCueExtractor
