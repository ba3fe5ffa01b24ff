#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "QuorvaleUnlockCore/liveness/AntiSpoofScoring.h"

namespace quorvale {
namespace {

TEST(RealFaceModelError, Sentences) {
  struct Case {
    RealFaceModelError error;
    std::string sentence;
  };
  const std::vector<Case> cases{
      {RealFaceModelError::notFound("MiniFASNet.mlmodelc"),
       "The real-face model isn\u2019t in the app (MiniFASNet.mlmodelc). Reinstall Quorvale Unlock."},
      {RealFaceModelError::loadFailed("bad header"), "The real-face model couldn\u2019t be loaded: bad header"},
      {RealFaceModelError::wrongModel("identifier missing, expected minifasnet-2020jul-coreml-1"),
       "The real-face model isn\u2019t the one this version expects: identifier missing, expected "
       "minifasnet-2020jul-coreml-1"},
      {RealFaceModelError::unexpectedInput("crop40 is 112 \u00d7 112, expected 80 \u00d7 80"),
       "The real-face model takes the wrong input: crop40 is 112 \u00d7 112, expected 80 \u00d7 80"},
      {RealFaceModelError::unexpectedOutput("probabilities isn\u2019t 3 values"),
       "The real-face model gave something unexpected: probabilities isn\u2019t 3 values"},
      {RealFaceModelError::pixelBuffer(), "The face couldn\u2019t be prepared for the real-face model."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.sentence);
  EXPECT_EQ(RealFaceModelError::wrongModel("a"), RealFaceModelError::wrongModel("a"));
  EXPECT_NE(RealFaceModelError::wrongModel("a"), RealFaceModelError::loadFailed("a"));
  EXPECT_NE(RealFaceModelError::wrongModel("a"), RealFaceModelError::wrongModel("b"));
}

TEST(RGBPixels, ReadsEightBitPicturesInPlace) {
  cv::Mat bgr(4, 5, CV_8UC3, cv::Scalar(10, 20, 30));
  bgr.at<cv::Vec3b>(2, 3) = {1, 2, 3};
  const auto pixels = RGBPixels::from(bgr);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->width(), 5);
  EXPECT_EQ(pixels->height(), 4);
  EXPECT_EQ(pixels->bytesPerPixel(), 3);
  EXPECT_EQ(pixels->blue(), 0);
  EXPECT_EQ(pixels->red(), 2);
  EXPECT_EQ(pixels->data().data(), bgr.data);
  EXPECT_EQ(pixels->rgb(3, 2), (std::array<std::uint8_t, 3>{3, 2, 1}));
  EXPECT_EQ(pixels->rgb(0, 0), (std::array<std::uint8_t, 3>{30, 20, 10}));

  cv::Mat bgra(3, 3, CV_8UC4, cv::Scalar(7, 8, 9, 255));
  const auto four = RGBPixels::from(bgra);
  ASSERT_TRUE(four);
  EXPECT_EQ(four->bytesPerPixel(), 4);
  EXPECT_EQ(four->rgb(1, 1), (std::array<std::uint8_t, 3>{9, 8, 7}));

  // A region of a larger picture keeps the parent's row stride.
  cv::Mat big(10, 10, CV_8UC3, cv::Scalar(0, 0, 0));
  big.at<cv::Vec3b>(5, 6) = {50, 60, 70};
  const auto roi = RGBPixels::from(big(cv::Rect(4, 3, 4, 4)));
  ASSERT_TRUE(roi);
  EXPECT_EQ(roi->bytesPerRow(), 30);
  EXPECT_EQ(roi->rgb(2, 2), (std::array<std::uint8_t, 3>{70, 60, 50}));
}

TEST(RGBPixels, RedrawsOtherDepthsIntoRgbx) {
  cv::Mat deep(2, 2, CV_16UC3, cv::Scalar(0, 257 * 100, 65535));
  const auto pixels = RGBPixels::from(deep);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->bytesPerPixel(), 4);
  EXPECT_EQ(pixels->red(), 0);
  EXPECT_EQ(pixels->green(), 1);
  EXPECT_EQ(pixels->blue(), 2);
  EXPECT_EQ(pixels->rgb(1, 1), (std::array<std::uint8_t, 3>{255, 100, 0}));

  cv::Mat grey(2, 2, CV_8UC1, cv::Scalar(42));
  const auto g = RGBPixels::from(grey);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->rgb(0, 1), (std::array<std::uint8_t, 3>{42, 42, 42}));
  EXPECT_FALSE(RGBPixels::from(cv::Mat()));
}

TEST(RGBPixels, FromBytesChecksTheLayout) {
  EXPECT_TRUE(RGBPixels::fromBytes(std::vector<std::uint8_t>(2 * 8), 2, 2, 8, 4, 2, 1, 0));
  EXPECT_FALSE(RGBPixels::fromBytes(std::vector<std::uint8_t>(15), 2, 2, 8, 4, 2, 1, 0));  // one byte short
  EXPECT_FALSE(RGBPixels::fromBytes(std::vector<std::uint8_t>(16), 2, 2, 7, 4, 2, 1, 0));  // row too narrow
  EXPECT_FALSE(RGBPixels::fromBytes(std::vector<std::uint8_t>(16), 2, 2, 8, 4, 4, 1, 0));  // offset outside
  EXPECT_FALSE(RGBPixels::fromBytes(std::vector<std::uint8_t>(16), 0, 2, 8, 4, 2, 1, 0));
  const auto last = RGBPixels::fromBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3, 1, 10, 3, 0, 1, 2);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->rgb(2, 0), (std::array<std::uint8_t, 3>{7, 8, 9}));
}

}  // namespace
}  // namespace quorvale
