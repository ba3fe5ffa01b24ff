#pragma once
// Small numeric fits over matched point lists: centroid, similarity, homography (optionally weighted),
// the linear solver behind them and the median. Pure functions; degenerate input gives none.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "QuorvaleKit/foundation/AffineTransform.h"
#include "QuorvaleKit/foundation/Geometry.h"

namespace quorvale {

namespace LandmarkGeometry {

// A 3 × 3 projective matrix in row order; fitted matrices are not rescaled, so h33 is rarely 1.
struct Homography {
  double h11 = 1, h12 = 0, h13 = 0;
  double h21 = 0, h22 = 1, h23 = 0;
  double h31 = 0, h32 = 0, h33 = 1;

  // The point itself when the projective divisor is (nearly) zero.
  Point apply(const Point& p) const;

  friend bool operator==(const Homography&, const Homography&) = default;
};

struct Normalization {
  double scale = 1;
  Point centroid;
  friend bool operator==(const Normalization&, const Normalization&) = default;
};

std::optional<Point> centroid(std::span<const Point> points);

// Least-squares rotation + uniform scale + translation taking `from` onto `to`.
std::optional<AffineTransform> similarityTransform(std::span<const Point> from, std::span<const Point> to);

// Scale and centroid that move a set to centroid 0 and mean distance √2.
std::optional<Normalization> normalization(std::span<const Point> points);

// Direct linear fit on normalised points; weights, when given, must match the point count.
std::optional<Homography> homography(std::span<const Point> from, std::span<const Point> to,
                                     std::optional<std::span<const double>> weights = std::nullopt);

// Gaussian elimination with partial pivoting; none when sizes disagree or the system is singular.
std::optional<std::vector<double>> solve(std::vector<std::vector<double>> matrix, std::vector<double> rhs);

// 0 for an empty list.
double median(std::vector<double> values);
// The middle value, the upper of the two middle ones for an even count, found in place (reordering
// `values`, without sorting them or averaging); `values` must not be empty nor hold NaN.
double upperMedian(std::span<double> values);

}  // namespace LandmarkGeometry

}  // namespace quorvale
