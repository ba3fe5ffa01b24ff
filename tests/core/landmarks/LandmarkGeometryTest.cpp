#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "QuorvaleUnlockCore/landmarks/LandmarkGeometry.h"

namespace quorvale {
namespace {

namespace LG = LandmarkGeometry;

void expectNear(Point actual, Point expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

std::vector<Point> mapAll(const LG::Homography& h, const std::vector<Point>& points) {
  std::vector<Point> out;
  for (const auto& p : points) out.push_back(h.apply(p));
  return out;
}

TEST(LandmarkGeometry, Centroid) {
  const std::vector<Point> two{{0, 0}, {2, 4}};
  expectNear(*LG::centroid(two), {1, 2});
  EXPECT_FALSE(LG::centroid({}));
}

TEST(LandmarkGeometry, SimilarityTransformOfRotationAndScale) {
  const std::vector<Point> from{{0, 0}, {1, 0}};
  const std::vector<Point> to{{1, 1}, {1, 3}};
  const auto t = LG::similarityTransform(from, to);
  ASSERT_TRUE(t);
  expectNear(t->apply({1, 0}), {1, 3});
  expectNear(t->apply({0, 0}), {1, 1});
  EXPECT_NEAR(t->a, 0, 1e-12);  // cos 90° × 2
  EXPECT_NEAR(t->b, 2, 1e-12);  // sin 90° × 2
  EXPECT_NEAR(t->tx, 1, 1e-12);
  EXPECT_NEAR(t->ty, 1, 1e-12);
}

TEST(LandmarkGeometry, SimilarityTransformDegenerateInputs) {
  const std::vector<Point> one{{1, 1}};
  const std::vector<Point> same{{2, 2}, {2, 2}};
  const std::vector<Point> two{{0, 0}, {1, 0}};
  const std::vector<Point> three{{0, 0}, {1, 0}, {2, 0}};
  EXPECT_FALSE(LG::similarityTransform(one, one));
  EXPECT_FALSE(LG::similarityTransform(same, two));
  EXPECT_FALSE(LG::similarityTransform(two, three));
  EXPECT_FALSE(LG::similarityTransform(three, two));
}

TEST(LandmarkGeometry, SimilarityTransformIsLeastSquaresForNoisyPoints) {
  // A known similarity plus symmetric noise: the fit recovers the similarity's scale and angle closely.
  const double s = 1.5;
  const double theta = 0.3;
  std::vector<Point> from;
  std::vector<Point> to;
  std::mt19937 rng(4);
  std::normal_distribution<double> noise(0, 0.05);
  for (int i = 0; i < 40; ++i) {
    const Point p{std::cos(i * 0.7) * 50, std::sin(i * 1.3) * 40};
    from.push_back(p);
    to.push_back({s * (std::cos(theta) * p.x - std::sin(theta) * p.y) + 10 + noise(rng),
                  s * (std::sin(theta) * p.x + std::cos(theta) * p.y) - 4 + noise(rng)});
  }
  const auto t = LG::similarityTransform(from, to);
  ASSERT_TRUE(t);
  EXPECT_NEAR(std::hypot(t->a, t->b), s, 1e-3);
  EXPECT_NEAR(std::atan2(t->b, t->a), theta, 1e-3);
  EXPECT_EQ(t->c, -t->b);
  EXPECT_EQ(t->d, t->a);
}

TEST(LandmarkGeometry, NormalizationGivesRootTwoMeanDistance) {
  const std::vector<Point> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const auto n = LG::normalization(square);
  ASSERT_TRUE(n);
  expectNear(n->centroid, {1, 1});
  EXPECT_NEAR(n->scale, 1.0, 1e-12);  // every corner is √2 from the centre
  const std::vector<Point> coincident{{3, 3}, {3, 3}};
  EXPECT_FALSE(LG::normalization(coincident));
  EXPECT_FALSE(LG::normalization({}));
}

TEST(LandmarkGeometry, HomographyMapsUnitSquareOntoQuadrilaterals) {
  const std::vector<Point> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<std::vector<Point>> targets{
      {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
      {{10, 20}, {110, 25}, {120, 140}, {5, 120}},
      {{0, 0}, {4, 1}, {3, 3}, {1, 4}},
      {{-50, -50}, {300, -10}, {280, 260}, {-30, 200}},
      {{100, 100}, {101, 100}, {101.5, 101.2}, {99.8, 101}},
  };
  for (const auto& target : targets) {
    const auto h = LG::homography(square, target);
    ASSERT_TRUE(h);
    for (std::size_t k = 0; k < 4; ++k) expectNear(h->apply(square[k]), target[k], 1e-7);
  }
}

TEST(LandmarkGeometry, HomographyDegenerateInputs) {
  const std::vector<Point> three{{0, 0}, {1, 0}, {1, 1}};
  EXPECT_FALSE(LG::homography(three, three));
  const std::vector<Point> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<Point> collapsed{{0, 0}, {1, 0}, {1, 0}, {0, 1}};
  EXPECT_FALSE(LG::homography(collapsed, square));
  const std::vector<Point> five{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}};
  EXPECT_FALSE(LG::homography(square, five));
  const std::vector<double> wrongLength{1, 1, 1};
  EXPECT_FALSE(LG::homography(square, square, std::span<const double>(wrongLength)));
  const std::vector<Point> allSame{{2, 2}, {2, 2}, {2, 2}, {2, 2}};
  EXPECT_FALSE(LG::homography(allSame, square));
}

TEST(LandmarkGeometry, HomographyOfASimilarityHasNoPerspective) {
  const std::vector<Point> from{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 3}, {2, 8}};
  const double c = std::cos(0.4) * 1.3;
  const double s = std::sin(0.4) * 1.3;
  std::vector<Point> to;
  for (const auto& p : from) to.push_back({c * p.x - s * p.y + 7, s * p.x + c * p.y - 2});
  const auto h = LG::homography(from, to);
  ASSERT_TRUE(h);
  EXPECT_NEAR(h->h31 / h->h33, 0, 1e-10);
  EXPECT_NEAR(h->h32 / h->h33, 0, 1e-10);
  EXPECT_NEAR(h->h11 / h->h33, c, 1e-10);
  EXPECT_NEAR(h->h21 / h->h33, s, 1e-10);
  EXPECT_NEAR(h->h13 / h->h33, 7, 1e-9);
}

TEST(LandmarkGeometry, ProjectiveMapIsRecoveredFromManyPoints) {
  const LG::Homography truth{1.1, 0.05, 12, -0.04, 0.95, -7, 0.0006, -0.0004, 1};
  std::vector<Point> from;
  for (int i = 0; i < 30; ++i) from.push_back({40.0 + 9 * (i % 6), 30.0 + 11 * (i / 6)});
  const auto to = mapAll(truth, from);
  const auto h = LG::homography(from, to);
  ASSERT_TRUE(h);
  for (const Point& p : std::vector<Point>{{0, 0}, {100, 80}, {63, 41}}) expectNear(h->apply(p), truth.apply(p), 1e-6);
}

TEST(LandmarkGeometry, ZeroWeightRemovesACorrespondence) {
  const std::vector<Point> from{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}};
  const std::vector<Point> to{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {9, -4}};
  const std::vector<double> weights{1, 1, 1, 1, 0};
  const auto weighted = LG::homography(from, to, std::span<const double>(weights));
  const std::vector<Point> four(from.begin(), from.begin() + 4);
  const std::vector<Point> fourTo(to.begin(), to.begin() + 4);
  const auto plain = LG::homography(four, fourTo);
  ASSERT_TRUE(weighted);
  ASSERT_TRUE(plain);
  // The normalisation still sees all five points, so compare the maps rather than the matrices.
  for (const Point& p : std::vector<Point>{{0.5, 0.5}, {0.2, 0.9}, {3, -1}}) {
    expectNear(weighted->apply(p), plain->apply(p), 1e-9);
  }
  expectNear(weighted->apply({0.5, 0.5}), {1, 1}, 1e-9);
}

TEST(LandmarkGeometry, ApplyWithZeroDivisorReturnsThePoint) {
  const LG::Homography h{2, 0, 5, 0, 2, 5, 0, 0, 0};
  expectNear(h.apply({3, 4}), {3, 4}, 0);
  const LG::Homography projective{1, 0, 0, 0, 1, 0, 0.5, 0, 1};
  expectNear(projective.apply({2, 4}), {1, 2});
}

TEST(LandmarkGeometry, SolveTable) {
  struct Case {
    std::vector<std::vector<double>> m;
    std::vector<double> v;
    std::optional<std::vector<double>> expected;
  };
  const std::vector<Case> cases{
      {{{2, 1}, {1, 3}}, {3, 5}, std::vector<double>{0.8, 1.4}},
      {{{0, 1}, {1, 0}}, {2, 3}, std::vector<double>{3, 2}},  // needs the row swap
      {{{1, 2}, {2, 4}}, {1, 2}, std::nullopt},               // singular
      {{{1e-13, 0}, {0, 1e-13}}, {1, 1}, std::nullopt},       // below the pivot tolerance
      {{{1, 2}, {3, 4}}, {1}, std::nullopt},                  // right-hand side too short
      {{{1, 2}, {3}}, {1, 2}, std::nullopt},                  // ragged row
      {{}, {}, std::vector<double>{}},
  };
  for (const auto& c : cases) {
    const auto x = LG::solve(c.m, c.v);
    ASSERT_EQ(x.has_value(), c.expected.has_value());
    if (!x) continue;
    ASSERT_EQ(x->size(), c.expected->size());
    for (std::size_t i = 0; i < x->size(); ++i) EXPECT_NEAR((*x)[i], (*c.expected)[i], 1e-12);
  }
}

TEST(LandmarkGeometry, MedianTable) {
  struct Case {
    std::vector<double> values;
    double expected;
  };
  for (const auto& c : std::vector<Case>{{{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{}, 0}, {{7}, 7}, {{-1, -1, 5}, -1}}) {
    EXPECT_DOUBLE_EQ(LG::median(c.values), c.expected);
  }
  // A value that is not a number must not break the sort.
  const double m = LG::median({2, std::nan(""), 1, 3, 0});
  EXPECT_DOUBLE_EQ(m, 2);
}

// The middle value without averaging: an even count gives the upper of its two middle values.
TEST(LandmarkGeometry, UpperMedianTable) {
  struct Case {
    std::vector<double> values;
    double expected;
  };
  for (auto c : std::vector<Case>{{{3, 1, 2}, 2}, {{4, 1, 3, 2}, 3}, {{7}, 7}, {{1, 9}, 9}, {{-1, -1, 5}, -1}}) {
    EXPECT_DOUBLE_EQ(LG::upperMedian(c.values), c.expected);
  }
}

}  // namespace
}  // namespace quorvale
