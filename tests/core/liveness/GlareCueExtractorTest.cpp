#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "QuorvaleKit/foundation/Geometry.h"
#include "QuorvaleUnlockCore/liveness/GlareCueExtractor.h"

namespace quorvale {
namespace {

std::vector<std::uint8_t> filled(int width, int height, std::array<std::uint8_t, 3> rgb) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width * height * 4), 0);
  for (int i = 0; i < width * height; ++i) {
    bytes[4 * i] = rgb[0];
    bytes[4 * i + 1] = rgb[1];
    bytes[4 * i + 2] = rgb[2];
  }
  return bytes;
}

void setPixel(std::vector<std::uint8_t>& bytes, int width, int x, int y, std::array<std::uint8_t, 3> rgb) {
  const auto i = static_cast<std::size_t>(4 * (y * width + x));
  bytes[i] = rgb[0];
  bytes[i + 1] = rgb[1];
  bytes[i + 2] = rgb[2];
}

TEST(GlareCue, SpecularPixelTable) {
  struct Case {
    std::array<std::uint8_t, 3> rgb;
    bool specular;
  };
  for (const auto& c : std::vector<Case>{{{255, 255, 255}, true},
                                         {{255, 255, 200}, false},  // yellow: Cb 27.5 under neutral
                                         {{240, 240, 240}, true},
                                         {{234, 234, 234}, false},
                                         {{255, 230, 235}, false},  // bright pink: Cr 12 above neutral
                                         {{250, 250, 255}, true},
                                         {{0, 0, 0}, false}}) {
    const auto bytes = filled(1, 1, c.rgb);
    const auto sample = GlareCueExtractor::measure(bytes, 1, 1);
    EXPECT_EQ(sample.specularFraction, c.specular ? 1.0F : 0.0F)
        << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    EXPECT_EQ(sample.specularClusterRatio, c.specular ? 1.0F : 0.0F);
  }
}

TEST(GlareCue, NoHighlightsGiveZero) {
  const auto bytes = filled(40, 30, {200, 180, 160});
  const auto sample = GlareCueExtractor::measure(bytes, 40, 30);
  EXPECT_EQ(sample, (GlareSample{40, 0, 0}));
}

TEST(GlareCue, ClusterInTopLeftCell) {
  auto bytes = filled(80, 80, {100, 90, 80});
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) setPixel(bytes, 80, x, y, {255, 255, 255});
  }
  const auto sample = GlareCueExtractor::measure(bytes, 80, 80);
  EXPECT_FLOAT_EQ(sample.specularFraction, 100.0F / 6400.0F);
  EXPECT_FLOAT_EQ(sample.specularClusterRatio, 1.0F);
}

TEST(GlareCue, GridBandsTable) {
  // One specular pixel in a column or row: which band it lands in shows through the cluster ratio
  // when paired with a reference pixel in a known band.
  struct Case {
    int width, height;
    Point a, b;  // two specular pixels
    float clusterRatio;
  };
  const std::vector<Case> cases{
      {100, 10, {99, 0}, {88, 0}, 1.0F},  // 99 -> band 7, 88 -> band 7 (704 / 100)
      {100, 10, {99, 0}, {87, 0}, 0.5F},  // 87 -> band 6
      {3, 3, {0, 0}, {0, 1}, 0.5F},       // rows 0 and 1 fall in bands 0 and 2
      {3, 3, {1, 0}, {1, 2}, 0.5F},
  };
  for (const auto& c : cases) {
    auto bytes = filled(c.width, c.height, {0, 0, 0});
    setPixel(bytes, c.width, static_cast<int>(c.a.x), static_cast<int>(c.a.y), {255, 255, 255});
    setPixel(bytes, c.width, static_cast<int>(c.b.x), static_cast<int>(c.b.y), {255, 255, 255});
    EXPECT_FLOAT_EQ(GlareCueExtractor::measure(bytes, c.width, c.height).specularClusterRatio, c.clusterRatio)
        << c.width << "x" << c.height << " " << c.b.x << "," << c.b.y;
  }
}

TEST(GlareCue, WidthOfTallCropAndShortBuffer) {
  const auto bytes = filled(20, 50, {255, 255, 255});
  const auto sample = GlareCueExtractor::measure(bytes, 20, 50);
  EXPECT_EQ(sample.cropPixelWidth, 20);
  EXPECT_FLOAT_EQ(sample.specularFraction, 1);
  // The fullest cell: 3 columns (x 0-2) by 7 rows (y 0-6) of the 1000 pixels.
  EXPECT_FLOAT_EQ(sample.specularClusterRatio, 21.0F / 1000.0F);
  // A buffer shorter than the sizes claim is not read past its end.
  const auto shortSample = GlareCueExtractor::measure(std::span(bytes).first(100), 20, 50);
  EXPECT_EQ(shortSample.specularFraction, 0);
}

TEST(GlareCue, RendersBgrPicturesAsRgbx) {
  cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
  const auto bytes = GlareCueExtractor::pixels(bgr);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 24U);
  EXPECT_EQ((*bytes)[0], 30);
  EXPECT_EQ((*bytes)[1], 20);
  EXPECT_EQ((*bytes)[2], 10);
  EXPECT_FALSE(GlareCueExtractor::pixels(cv::Mat()));
  EXPECT_FALSE(GlareCueExtractor::sample(cv::Mat()));
  cv::Mat white(16, 16, CV_8UC3, cv::Scalar(255, 255, 255));
  EXPECT_FLOAT_EQ(GlareCueExtractor::sample(white)->specularFraction, 1.0F);
}

}  // namespace
}  // namespace quorvale
