#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string_view>
#include <vector>

#include "QuorvaleUnlockCore/liveness/MoireCueExtractor.h"

namespace quorvale {
namespace {

namespace MC = MoireCueExtractor;

std::vector<float> flatSpectrum(float value = 1) { return std::vector<float>(64 * 64, value); }

float& bin(std::vector<float>& p, int u, int v) {
  return p[static_cast<std::size_t>(((u + 64) % 64) * 64 + (v + 64) % 64)];
}

// A mid-grey picture plus a sinusoidal grating along x with the given cycles per 64 pixels, plus a ramp.
std::vector<float> grating(int width, int height, double cycles, double amplitude, double rampPerPixel = 0) {
  std::vector<float> grey(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      grey[static_cast<std::size_t>(y * width + x)] = static_cast<float>(
          128 + amplitude * std::sin(2 * std::numbers::pi * cycles * x / 64.0) + rampPerPixel * (x + 0.5 * y));
    }
  }
  return grey;
}

TEST(MoireCue, WindowIsPeriodicHann) {
  const auto& w = MC::window();
  EXPECT_FLOAT_EQ(w[0], 0);
  EXPECT_NEAR(w[32], 1, 1e-6);
  EXPECT_NEAR(w[16], 0.5, 1e-6);
  EXPECT_NEAR(w[63], w[1], 1e-6);  // periodic: divisor 64, so w[63] mirrors w[1], not w[0]
  EXPECT_GT(w[63], 0.002);
}

TEST(MoireCue, LayoutTable) {
  struct Case {
    int width, height;
    std::optional<MC::Layout> expected;
  };
  const std::vector<Case> cases{
      {159, 400, std::nullopt},
      {160, 400, MC::Layout{96, 32, 152, 16}},
      {448, 300, MC::Layout{128, 160, 86, 32}},
      {200, 200, MC::Layout{120, 40, 40, 28}},
      {213, 213, MC::Layout{127, 43, 43, 31}},
      {214, 214, MC::Layout{128, 43, 43, 32}},  // 128.4 is capped to 128
      {0, 400, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MC::layout(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST(MoireCue, CropSizeDecidesWhetherThereIsASample) {
  const std::vector<std::uint8_t> narrow(159 * 400 * 4, 90);
  EXPECT_FALSE(MC::sample(narrow, 159, 400));
  const std::vector<std::uint8_t> enough(160 * 400 * 4, 90);
  const auto sample = MC::sample(enough, 160, 400);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->patchSize, 96);
  EXPECT_FALSE(MC::sample(std::span(enough).first(160 * 400 * 4 - 1), 160, 400));  // one byte short
  EXPECT_FALSE(MC::spectrum(std::vector<float>(100), 200, 200));                   // too few grey values
  const auto wide = MC::sample(std::vector<std::uint8_t>(448 * 300 * 4, 0), 448, 300);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->patchSize, 128);
}

TEST(MoireCue, AllBlackCropHasNoPeak) {
  const auto sample = MC::sample(std::vector<std::uint8_t>(200 * 200 * 4, 0), 200, 200);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->peakContrast, 0.0F);
  EXPECT_EQ(sample->patchSize, 120);
}

TEST(MoireCue, GratingAtTenCyclesStandsOut) {
  const auto smooth = MC::spectrum(grating(200, 200, 0, 0, 0.3), 200, 200);
  const auto striped = MC::spectrum(grating(200, 200, 10, 40), 200, 200);
  ASSERT_TRUE(smooth && striped);
  EXPECT_GT(striped->peakContrast, 1000);
  // A ramp is removed by the plane fit: the grating on a ramp reads like the grating alone.
  const auto stripedOnRamp = MC::spectrum(grating(200, 200, 10, 40, 0.4), 200, 200);
  ASSERT_TRUE(stripedOnRamp);
  EXPECT_NEAR(stripedOnRamp->peakContrast / striped->peakContrast, 1.0, 0.05);
}

TEST(MoireCue, PeakContrastOfSyntheticSpectra) {
  auto p = flatSpectrum();
  EXPECT_FLOAT_EQ(MC::peakContrast(p), 1);
  // A bin and its mirror at radius 10, ring median and radial neighbours 1: contrast 100.
  bin(p, 0, 10) = 100;
  bin(p, 0, -10) = 100;
  EXPECT_FLOAT_EQ(MC::peakContrast(p), 100);
  // A strong radial neighbour (radius 12 on the same line) caps the contrast.
  bin(p, 0, 12) = 50;
  EXPECT_FLOAT_EQ(MC::peakContrast(p), 2);
}

TEST(MoireCue, BinsOutsideTheAnnulusAreNeverPeaks) {
  for (const auto& [u, v] : std::vector<std::pair<int, int>>{{0, 0}, {0, 3}, {2, 2}, {0, 30}, {22, 22}, {-32, -32}}) {
    auto p = flatSpectrum();
    bin(p, u, v) = 1e6F;
    EXPECT_LE(MC::peakContrast(p), 1.0F) << u << "," << v;
  }
}

TEST(MoireCue, RingMedianIsTheUpperMiddleValue) {
  // Ring 4 has an even number of bins; raising half of them to 3 makes the upper middle value 3.
  auto p = flatSpectrum();
  std::vector<std::pair<int, int>> ring4;
  for (int u = -32; u < 32; ++u) {
    for (int v = -32; v < 32; ++v) {
      const double r = std::hypot(u, v);
      if (r >= 4 && r <= 29 && std::lround(r) == 4) ring4.emplace_back(u, v);
    }
  }
  ASSERT_EQ(ring4.size() % 2, 0U);
  for (std::size_t i = 0; i < ring4.size() / 2; ++i) bin(p, ring4[i].first, ring4[i].second) = 3;
  // Every ring-4 bin of value 3 now has contrast min(3 / neighbour, 3 / median); median 3 gives 1.
  bin(p, 0, 2) = 0;  // keep neighbours low
  EXPECT_FLOAT_EQ(MC::peakContrast(p), 1);
}

TEST(MoireCue, ScreenCuesRenderOnceForBoth) {
  cv::Mat crop(220, 200, CV_8UC3, cv::Scalar(60, 80, 120));
  const auto both = ScreenCues::measure(crop);
  ASSERT_TRUE(both.glare && both.moire);
  EXPECT_EQ(both.glare->cropPixelWidth, 200);
  EXPECT_EQ(both.moire->patchSize, 120);
  cv::Mat small(100, 100, CV_8UC3, cv::Scalar(255, 255, 255));
  const auto onlyGlare = ScreenCues::measure(small);
  EXPECT_TRUE(onlyGlare.glare);
  EXPECT_FALSE(onlyGlare.moire);
  const auto nothing = ScreenCues::measure(cv::Mat());
  EXPECT_FALSE(nothing.glare || nothing.moire);
}

// A camera's crop read straight from its pixels gives what its rendered bytes give, bit for bit: colours
// that tell the channels apart, a grating, grain, a crop within a larger picture, and the kinds of picture
// that are rendered first.
TEST(MoireCue, ACropReadInPlaceGivesWhatItsRenderedBytesGive) {
  cv::RNG rng(7);
  const auto picture = [&](int rows, int cols, int type) {
    cv::Mat bgr(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x)
        bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<std::uint8_t>(40 + x % 7 * 20 + rng.uniform(0, 9)),
                                            cv::saturate_cast<std::uint8_t>(128 + 60 * std::sin(x * 0.9)),
                                            cv::saturate_cast<std::uint8_t>(200 - y % 11 * 9 + rng.uniform(0, 5)));
    cv::Mat out;
    if (type == CV_8UC3) out = bgr;
    if (type == CV_8UC4) cv::cvtColor(bgr, out, cv::COLOR_BGR2BGRA);
    if (type == CV_8UC1) cv::cvtColor(bgr, out, cv::COLOR_BGR2GRAY);
    if (type == CV_16UC3) bgr.convertTo(out, CV_16U, 257.0);
    return out;
  };
  struct Case {
    const char* name;
    cv::Mat crop;
  };
  const cv::Mat large = picture(480, 640, CV_8UC3);
  const std::vector<Case> cases{
      {"BGR, 220 x 200", picture(220, 200, CV_8UC3)}, {"BGR, 448 x 301", picture(448, 301, CV_8UC3)},
      {"BGRA", picture(230, 260, CV_8UC4)},           {"within a larger picture", large(cv::Rect(101, 57, 333, 290))},
      {"grey", picture(220, 200, CV_8UC1)},           {"16 bits", picture(220, 200, CV_16UC3)},
      {"too small", picture(150, 300, CV_8UC3)},
  };
  for (const auto& c : cases) {
    const auto bytes = GlareCueExtractor::pixels(c.crop);
    ASSERT_TRUE(bytes) << c.name;
    const auto rendered = MC::sample(*bytes, c.crop.cols, c.crop.rows);
    const auto inPlace = MC::sample(c.crop);
    EXPECT_EQ(inPlace, rendered) << c.name;
    EXPECT_EQ(inPlace.has_value(), std::string_view(c.name) != "too small") << c.name;
    if (inPlace) {
      EXPECT_GT(inPlace->peakContrast, 0) << c.name;
    }
  }
  EXPECT_FALSE(MC::sample(cv::Mat()));
}

}  // namespace
}  // namespace quorvale
