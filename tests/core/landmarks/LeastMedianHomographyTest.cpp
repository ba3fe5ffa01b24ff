#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/calib3d.hpp>
#include <random>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/landmarks/LeastMedianHomography.h"

namespace quorvale {
namespace {

struct Correspondences {
  std::vector<cv::Point2f> from, to;
};

// Points on a face-sized patch moved as a sheet (a homography) or as a head (depth under a turn), with
// camera noise and a share of points that the tracker lost onto something else.
struct Scene {
  std::string name;
  int points = 80;
  bool head = false;
  double turn = 0.08;  // radians about the upright
  double noise = 0.3;  // pixels
  double lost = 0;     // share of points displaced at random
  unsigned seed = 1;
};

Correspondences make(const Scene& scene) {
  std::mt19937 random(scene.seed);
  std::uniform_real_distribution<double> across(-100, 100), jump(6, 25), sign(-1, 1);
  std::normal_distribution<double> grain(0, scene.noise);
  Correspondences c;
  const double focal = 900, distance = 600;
  for (int i = 0; i < scene.points; ++i) {
    const double x = across(random), y = across(random);
    // A head's depth: the nose stands out, the cheeks and outline fall back.
    const double z = scene.head ? -60 * std::exp(-(x * x + y * y) / (2 * 45.0 * 45.0)) + 0.002 * (x * x) : 0;
    const auto project = [&](double turn, double shift) {
      const double X = std::cos(turn) * x + std::sin(turn) * z, Z = -std::sin(turn) * x + std::cos(turn) * z;
      return cv::Point2f(float(320 + shift + focal * X / (distance + Z)), float(240 + focal * y / (distance + Z)));
    };
    cv::Point2f before = project(0, 0), after = project(scene.turn, 12);
    after += cv::Point2f(float(grain(random)), float(grain(random)));
    if (double(i) < scene.lost * scene.points)
      after += cv::Point2f(float(jump(random) * (sign(random) < 0 ? -1 : 1)), float(jump(random)));
    c.from.push_back(before);
    c.to.push_back(after);
  }
  std::shuffle(c.from.begin(), c.from.end(), std::mt19937(scene.seed));
  std::shuffle(c.to.begin(), c.to.end(), std::mt19937(scene.seed));
  return c;
}

double medianMiss(const cv::Matx33d& h, const Correspondences& c) {
  std::vector<cv::Point2f> mapped;
  cv::perspectiveTransform(c.from, mapped, cv::Mat(h));
  std::vector<double> misses;
  for (std::size_t k = 0; k < mapped.size(); ++k) misses.push_back(cv::norm(mapped[k] - c.to[k]));
  std::nth_element(misses.begin(), misses.begin() + long(misses.size() / 2), misses.end());
  return misses[misses.size() / 2];
}

// The fast fit is OpenCV's robust fit, sample for sample: the same matrix and the same median miss on
// sheets and heads, clean and noisy, with and without lost points, few points and many.
TEST(LeastMedianHomography, GivesWhatOpenCvsRobustFitGives) {
  std::vector<Scene> scenes;
  for (const bool head : {false, true})
    for (const int points : {8, 12, 20, 80})
      for (const double noise : {0.0, 0.02, 0.3, 1.0})
        for (const double lost : {0.0, 0.2, 0.4})
          for (const unsigned seed : {1u, 2u, 3u})
            scenes.push_back({std::string(head ? "head" : "sheet") + " n" + std::to_string(points) + " noise " +
                                  std::to_string(noise) + " lost " + std::to_string(lost) + " seed " +
                                  std::to_string(seed),
                              points, head, 0.08, noise, lost, seed});
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    const Correspondences c = make(scene);
    const cv::Mat expected = cv::findHomography(c.from, c.to, cv::LMEDS);
    const auto actual = LeastMedianHomography::fit(c.from, c.to);
    ASSERT_EQ(actual.has_value(), !expected.empty());
    if (!actual) continue;
    const cv::Matx33d e(expected);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(actual->val[k], e.val[k], 1e-9 * std::max(1.0, std::abs(e.val[k]))) << k;
    EXPECT_NEAR(medianMiss(*actual, c), medianMiss(e, c), 1e-7);
  }
}

// What the planar cue relies on: a sheet's points are fitted within their noise whatever share up to
// 40 % went astray, and a head's are not.
TEST(LeastMedianHomography, FitsASheetThroughLostPointsAndMissesAHead) {
  for (const double lost : {0.0, 0.2, 0.4}) {
    SCOPED_TRACE(lost);
    const Correspondences sheet = make({"sheet", 80, false, 0.08, 0.3, lost, 7});
    const Correspondences head = make({"head", 80, true, 0.08, 0.3, lost, 7});
    const auto onSheet = LeastMedianHomography::fit(sheet.from, sheet.to);
    const auto onHead = LeastMedianHomography::fit(head.from, head.to);
    ASSERT_TRUE(onSheet && onHead);
    EXPECT_LT(medianMiss(*onSheet, sheet), 0.5);
    EXPECT_GT(medianMiss(*onHead, head), 1.0);
    EXPECT_DOUBLE_EQ((*onSheet)(2, 2), 1.0);
  }
}

TEST(LeastMedianHomography, NothingFromTooFewOrCollinearPoints) {
  const std::vector<cv::Point2f> three{{0, 0}, {10, 0}, {0, 10}};
  EXPECT_FALSE(LeastMedianHomography::fit(three, three));
  std::vector<cv::Point2f> line;
  for (int i = 0; i < 20; ++i) line.emplace_back(float(3 * i), float(2 * i + 1));
  EXPECT_TRUE(cv::findHomography(line, line, cv::LMEDS).empty());
  EXPECT_FALSE(LeastMedianHomography::fit(line, line));
  const std::vector<cv::Point2f> five{{0, 0}, {10, 0}, {0, 10}, {10, 10}, {5, 5}};
  EXPECT_FALSE(LeastMedianHomography::fit(five, std::span<const cv::Point2f>(five).first(4)));
}

}  // namespace
}  // namespace quorvale
