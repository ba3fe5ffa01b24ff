#include "QuorvaleUnlockCore/landmarks/LandmarkGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvale::LandmarkGeometry {

namespace {

using Matrix3 = std::array<std::array<double, 3>, 3>;

Matrix3 multiply(const Matrix3& l, const Matrix3& r) {
  Matrix3 out{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += l[i][k] * r[k][j];
      out[i][j] = sum;
    }
  }
  return out;
}

}  // namespace

Point Homography::apply(const Point& p) const {
  const double w = h31 * p.x + h32 * p.y + h33;
  if (!(std::abs(w) > 1e-12)) return p;
  return {(h11 * p.x + h12 * p.y + h13) / w, (h21 * p.x + h22 * p.y + h23) / w};
}

std::optional<Point> centroid(std::span<const Point> points) {
  if (points.empty()) return std::nullopt;
  double sx = 0;
  double sy = 0;
  for (const auto& p : points) {
    sx += p.x;
    sy += p.y;
  }
  const auto n = static_cast<double>(points.size());
  return Point{sx / n, sy / n};
}

std::optional<AffineTransform> similarityTransform(std::span<const Point> from, std::span<const Point> to) {
  if (from.size() < 2 || from.size() != to.size()) return std::nullopt;
  const Point ca = *centroid(from);
  const Point cb = *centroid(to);
  double dot = 0;
  double cross = 0;
  double norm = 0;
  for (std::size_t k = 0; k < from.size(); ++k) {
    const double px = from[k].x - ca.x;
    const double py = from[k].y - ca.y;
    const double qx = to[k].x - cb.x;
    const double qy = to[k].y - cb.y;
    dot += px * qx + py * qy;
    cross += px * qy - py * qx;
    norm += px * px + py * py;
  }
  if (norm <= 1e-12) return std::nullopt;
  const double a = dot / norm;
  const double b = cross / norm;
  return AffineTransform{a, b, -b, a, cb.x - (a * ca.x - b * ca.y), cb.y - (b * ca.x + a * ca.y)};
}

std::optional<Normalization> normalization(std::span<const Point> points) {
  const auto c = centroid(points);
  if (!c) return std::nullopt;
  double total = 0;
  for (const auto& p : points) total += std::hypot(p.x - c->x, p.y - c->y);
  const double mean = total / static_cast<double>(points.size());
  if (mean <= 1e-8) return std::nullopt;
  return Normalization{1.4142135623730951 / mean, *c};
}

std::optional<Homography> homography(std::span<const Point> from, std::span<const Point> to,
                                     std::optional<std::span<const double>> weights) {
  if (from.size() < 4 || from.size() != to.size()) return std::nullopt;
  if (weights && weights->size() != from.size()) return std::nullopt;
  const auto na = normalization(from);
  const auto nb = normalization(to);
  if (!na || !nb) return std::nullopt;
  const double sa = na->scale;
  const double sb = nb->scale;
  const Point ca = na->centroid;
  const Point cb = nb->centroid;

  std::vector<std::vector<double>> m(8, std::vector<double>(8, 0.0));
  std::vector<double> v(8, 0.0);
  const auto addRow = [&](const std::array<double, 8>& e, double t) {
    for (int i = 0; i < 8; ++i) {
      v[i] += e[i] * t;
      for (int j = 0; j < 8; ++j) m[i][j] += e[i] * e[j];
    }
  };
  for (std::size_t k = 0; k < from.size(); ++k) {
    const double w = weights ? (*weights)[k] : 1.0;
    if (w <= 0) continue;
    const double x = (from[k].x - ca.x) * sa;
    const double y = (from[k].y - ca.y) * sa;
    const double u = (to[k].x - cb.x) * sb;
    const double vv = (to[k].y - cb.y) * sb;
    const double r = std::sqrt(w);
    addRow({r * x, r * y, r, 0, 0, 0, -r * u * x, -r * u * y}, r * u);
    addRow({0, 0, 0, r * x, r * y, r, -r * vv * x, -r * vv * y}, r * vv);
  }
  const auto h = solve(std::move(m), std::move(v));
  if (!h) return std::nullopt;
  const auto& s = *h;
  const Matrix3 hn{{{s[0], s[1], s[2]}, {s[3], s[4], s[5]}, {s[6], s[7], 1.0}}};
  const Matrix3 ta{{{sa, 0, -sa * ca.x}, {0, sa, -sa * ca.y}, {0, 0, 1}}};
  const Matrix3 tbInverse{{{1 / sb, 0, cb.x}, {0, 1 / sb, cb.y}, {0, 0, 1}}};
  const Matrix3 out = multiply(tbInverse, multiply(hn, ta));
  return Homography{out[0][0], out[0][1], out[0][2], out[1][0], out[1][1], out[1][2], out[2][0], out[2][1], out[2][2]};
}

std::optional<std::vector<double>> solve(std::vector<std::vector<double>> m, std::vector<double> v) {
  const std::size_t n = m.size();
  if (v.size() != n) return std::nullopt;
  for (const auto& row : m) {
    if (row.size() != n) return std::nullopt;
  }
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t pivot = k;
    double largest = std::abs(m[k][k]);
    for (std::size_t i = k + 1; i < n; ++i) {
      if (std::abs(m[i][k]) > largest) {
        largest = std::abs(m[i][k]);
        pivot = i;
      }
    }
    if (largest < 1e-12) return std::nullopt;
    std::swap(m[k], m[pivot]);
    std::swap(v[k], v[pivot]);
    for (std::size_t i = k + 1; i < n; ++i) {
      const double f = m[i][k] / m[k][k];
      for (std::size_t j = k; j < n; ++j) m[i][j] -= f * m[k][j];
      v[i] -= f * v[k];
    }
  }
  std::vector<double> x(n, 0.0);
  for (std::size_t i = n; i-- > 0;) {
    if (!(std::abs(m[i][i]) > 1e-12)) return std::nullopt;
    double sum = v[i];
    for (std::size_t j = i + 1; j < n; ++j) sum -= m[i][j] * x[j];
    x[i] = sum / m[i][i];
  }
  return x;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  // NaNs sort last: a plain `<` is no strict weak order with them and may run past the range.
  std::sort(values.begin(), values.end(), [](double l, double r) {
    if (std::isnan(l)) return false;
    if (std::isnan(r)) return true;
    return l < r;
  });
  const std::size_t mid = values.size() / 2;
  if (values.size() % 2 == 1) return values[mid];
  return (values[mid - 1] + values[mid]) / 2;
}

double upperMedian(std::span<double> values) {
  const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace quorvale::LandmarkGeometry
