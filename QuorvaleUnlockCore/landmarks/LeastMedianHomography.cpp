#include "QuorvaleUnlockCore/landmarks/LeastMedianHomography.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <opencv2/calib3d.hpp>
#include <vector>

namespace quorvale::LeastMedianHomography {

namespace {

// OpenCV's sample count for four-point models at 99.5 % confidence with 45 % outliers, and its limit
// on draws for one usable sample.
constexpr int kSamples = 55;
constexpr int kDraws = 1000;

using Four = std::array<cv::Point2f, 4>;

// The last point on a line through two others, or on one of them: OpenCV's test, in its arithmetic.
bool lastOnALine(const Four& p) {
  for (int j = 0; j < 3; ++j) {
    const double dx1 = p[j].x - p[3].x, dy1 = p[j].y - p[3].y;
    for (int k = 0; k < j; ++k) {
      const double dx2 = p[k].x - p[3].x, dy2 = p[k].y - p[3].y;
      if (std::abs(dx2 * dy1 - dy2 * dx1) <=
          FLT_EPSILON * (std::abs(dx1) + std::abs(dy1) + std::abs(dx2) + std::abs(dy2)))
        return true;
    }
  }
  return false;
}

// A homography keeps every triangle of the four turning the same way, or turns them all over.
bool orientationsAgree(const Four& a, const Four& b) {
  static constexpr int kTriangles[4][3] = {{0, 1, 2}, {1, 2, 3}, {0, 2, 3}, {0, 1, 3}};
  int flipped = 0;
  for (const auto& t : kTriangles) {
    const auto area = [&](const Four& p) {
      return cv::determinant(cv::Matx33d(p[t[0]].x, p[t[0]].y, 1., p[t[1]].x, p[t[1]].y, 1., p[t[2]].x, p[t[2]].y, 1.));
    };
    flipped += area(a) * area(b) < 0;
  }
  return flipped == 0 || flipped == 4;
}

// The exact homography of four correspondences, on coordinates centred and scaled per axis as OpenCV
// scales them; none when a set has no extent along an axis or the system has no single solution.
std::optional<cv::Matx33d> throughFour(const Four& from, const Four& to) {
  cv::Point2d cf(0, 0), ct(0, 0), sf(0, 0), st(0, 0);
  for (int i = 0; i < 4; ++i) {
    cf += cv::Point2d(from[i].x, from[i].y);
    ct += cv::Point2d(to[i].x, to[i].y);
  }
  cf *= 0.25;
  ct *= 0.25;
  for (int i = 0; i < 4; ++i) {
    sf += cv::Point2d(std::abs(from[i].x - cf.x), std::abs(from[i].y - cf.y));
    st += cv::Point2d(std::abs(to[i].x - ct.x), std::abs(to[i].y - ct.y));
  }
  if (std::abs(sf.x) < DBL_EPSILON || std::abs(sf.y) < DBL_EPSILON || std::abs(st.x) < DBL_EPSILON ||
      std::abs(st.y) < DBL_EPSILON)
    return std::nullopt;
  sf = cv::Point2d(4 / sf.x, 4 / sf.y);
  st = cv::Point2d(4 / st.x, 4 / st.y);

  // Eight equations in the nine entries; the null vector by elimination with full pivoting, so that no
  // entry has to be fixed in advance.
  double a[8][9];
  for (int i = 0; i < 4; ++i) {
    const double X = (from[i].x - cf.x) * sf.x, Y = (from[i].y - cf.y) * sf.y;
    const double x = (to[i].x - ct.x) * st.x, y = (to[i].y - ct.y) * st.y;
    const double rx[9] = {X, Y, 1, 0, 0, 0, -x * X, -x * Y, -x};
    const double ry[9] = {0, 0, 0, X, Y, 1, -y * X, -y * Y, -y};
    std::copy(rx, rx + 9, a[2 * i]);
    std::copy(ry, ry + 9, a[2 * i + 1]);
  }
  std::array<int, 9> column{0, 1, 2, 3, 4, 5, 6, 7, 8};
  for (int k = 0; k < 8; ++k) {
    int pr = k, pc = k;
    double best = 0;
    for (int r = k; r < 8; ++r)
      for (int c = k; c < 9; ++c)
        if (std::abs(a[r][c]) > best) {
          best = std::abs(a[r][c]);
          pr = r;
          pc = c;
        }
    if (!(best > 0)) return std::nullopt;
    if (pr != k)
      for (int c = 0; c < 9; ++c) std::swap(a[k][c], a[pr][c]);
    if (pc != k) {
      for (int r = 0; r < 8; ++r) std::swap(a[r][k], a[r][pc]);
      std::swap(column[std::size_t(k)], column[std::size_t(pc)]);
    }
    for (int r = k + 1; r < 8; ++r) {
      const double f = a[r][k] / a[k][k];
      for (int c = k + 1; c < 9; ++c) a[r][c] -= f * a[k][c];
    }
  }
  double x[9];
  x[8] = 1;
  for (int k = 7; k >= 0; --k) {
    double sum = 0;
    for (int c = k + 1; c < 9; ++c) sum += a[k][c] * x[c];
    x[k] = -sum / a[k][k];
  }
  double h[9];
  for (int k = 0; k < 9; ++k) h[column[std::size_t(k)]] = x[k];

  const cv::Matx33d fromUnit(sf.x, 0, -cf.x * sf.x, 0, sf.y, -cf.y * sf.y, 0, 0, 1);
  const cv::Matx33d toPixels(1 / st.x, 0, ct.x, 0, 1 / st.y, ct.y, 0, 0, 1);
  const cv::Matx33d H = toPixels * cv::Matx33d(h) * fromUnit;
  if (!(std::abs(H(2, 2)) > 0)) return std::nullopt;
  const cv::Matx33d out = H * (1 / H(2, 2));
  for (int k = 0; k < 9; ++k)
    if (!std::isfinite(out.val[k])) return std::nullopt;
  return out;
}

// Squared misses in single precision, as OpenCV measures them, kept as their bit patterns: for
// non-negative floats (and the infinities and not-a-numbers of a wild sample) these order as the
// values do, which is how OpenCV takes their median.
void squaredMisses(const cv::Matx33d& H, std::span<const cv::Point2f> from, std::span<const cv::Point2f> to,
                   std::vector<std::int32_t>& out) {
  const float h[8] = {float(H(0, 0)), float(H(0, 1)), float(H(0, 2)), float(H(1, 0)),
                      float(H(1, 1)), float(H(1, 2)), float(H(2, 0)), float(H(2, 1))};
  out.resize(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) {
    const cv::Point2f M = from[i], m = to[i];
    const float ww = 1.f / (h[6] * M.x + h[7] * M.y + 1.f);
    const float dx = (h[0] * M.x + h[1] * M.y + h[2]) * ww - m.x;
    const float dy = (h[3] * M.x + h[4] * M.y + h[5]) * ww - m.y;
    out[i] = std::bit_cast<std::int32_t>(dx * dx + dy * dy);
  }
}

}  // namespace

std::optional<cv::Matx33d> fit(std::span<const cv::Point2f> from, std::span<const cv::Point2f> to) {
  const int n = int(from.size());
  if (n < 4 || to.size() != from.size()) return std::nullopt;
  const auto refined = [](const std::vector<cv::Point2f>& a,
                          const std::vector<cv::Point2f>& b) -> std::optional<cv::Matx33d> {
    const cv::Mat h = cv::findHomography(a, b, 0);
    if (h.empty()) return std::nullopt;
    return cv::Matx33d(h);
  };
  if (n == 4) return refined({from.begin(), from.end()}, {to.begin(), to.end()});

  cv::RNG rng(std::numeric_limits<std::uint64_t>::max());
  std::optional<cv::Matx33d> best;
  double leastMedian = DBL_MAX;
  std::vector<std::int32_t> misses;
  for (int sample = 0; sample < kSamples; ++sample) {
    Four a, b;
    bool drawn = false;
    for (int draw = 0; draw < kDraws && !drawn; ++draw) {
      std::array<int, 4> index{};
      for (int i = 0; i < 4; ++i) {
        do index[std::size_t(i)] = rng.uniform(0, n);
        while (std::find(index.begin(), index.begin() + i, index[std::size_t(i)]) != index.begin() + i);
        a[std::size_t(i)] = from[std::size_t(index[std::size_t(i)])];
        b[std::size_t(i)] = to[std::size_t(index[std::size_t(i)])];
      }
      drawn = !lastOnALine(a) && !lastOnALine(b) && orientationsAgree(a, b);
    }
    if (!drawn) {
      if (sample == 0) return std::nullopt;
      break;
    }
    const auto model = throughFour(a, b);
    if (!model) continue;
    squaredMisses(*model, from, to, misses);
    std::nth_element(misses.begin(), misses.begin() + n / 2, misses.end());
    const double median = std::bit_cast<float>(misses[std::size_t(n / 2)]);
    if (median < leastMedian) {
      leastMedian = median;
      best = model;
    }
  }
  if (!best) return std::nullopt;

  // The band about the chosen sample that OpenCV keeps, and its fit refined on the points inside.
  const double sigma = std::max(2.5 * 1.4826 * (1 + 5. / (n - 4)) * std::sqrt(leastMedian), 0.001);
  const float band = float(sigma * sigma);
  squaredMisses(*best, from, to, misses);
  std::vector<cv::Point2f> inFrom, inTo;
  for (int i = 0; i < n; ++i) {
    if (!(std::bit_cast<float>(misses[std::size_t(i)]) <= band)) continue;
    inFrom.push_back(from[std::size_t(i)]);
    inTo.push_back(to[std::size_t(i)]);
  }
  if (inFrom.size() < 4) return std::nullopt;
  // With exactly four inside, OpenCV's refinement has nothing to move: the fit passes through them.
  return refined(inFrom, inTo);
}

}  // namespace quorvale::LeastMedianHomography
