#pragma once
// The five-point template alignment at the embedder's side, for the model tools, tests and benchmarks
// (the engine's own aligner does the same for the application).

#include <algorithm>
#include <array>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "QuorvaleUnlockCore/faces/DetectedFace.h"

namespace quorvale::tools {

// Eye centres ordered by x, the nose centroid, the mouth corners: the reference five points.
inline std::optional<std::array<cv::Point2d, 5>> fivePoints(const FaceLandmarks& l) {
  const auto a = l.leftEyeCentre(), b = l.rightEyeCentre();
  const auto nose = l.pointsIn(LandmarkRegion::nose);
  const auto lips = l.pointsIn(LandmarkRegion::outerLips);
  if (!a || !b || nose.empty() || lips.size() < 2) return std::nullopt;
  cv::Point2d n;
  for (const auto& p : nose) n += cv::Point2d(p.x, p.y);
  n *= 1.0 / double(nose.size());
  const auto [lo, hi] =
      std::minmax_element(lips.begin(), lips.end(), [](const Point& p, const Point& q) { return p.x < q.x; });
  cv::Point2d e0(a->x, a->y), e1(b->x, b->y);
  if (e1.x < e0.x) std::swap(e0, e1);
  return std::array<cv::Point2d, 5>{e0, e1, n, cv::Point2d(lo->x, lo->y), cv::Point2d(hi->x, hi->y)};
}

// The face drawn so that its five points land on the 112-pixel reference scaled to `side`.
inline std::optional<cv::Mat> alignedFace(const cv::Mat& bgr, const DetectedFace& face, int side) {
  if (!face.landmarks) return std::nullopt;
  const auto src = fivePoints(*face.landmarks);
  if (!src) return std::nullopt;
  static constexpr double kTemplate[5][2] = {
      {38.2946, 51.6963}, {73.5318, 51.5014}, {56.0252, 71.7366}, {41.5493, 92.3655}, {70.7299, 92.2041}};
  const double k = side / 112.0;
  // Least-squares similarity (rotation, uniform scale, shift).
  cv::Point2d ms, md;
  for (int i = 0; i < 5; ++i) {
    ms += (*src)[i];
    md += cv::Point2d(kTemplate[i][0] * k, kTemplate[i][1] * k);
  }
  ms *= 0.2;
  md *= 0.2;
  double a = 0, b = 0, n = 0;
  for (int i = 0; i < 5; ++i) {
    const cv::Point2d s = (*src)[i] - ms, d = cv::Point2d(kTemplate[i][0] * k, kTemplate[i][1] * k) - md;
    a += s.x * d.x + s.y * d.y;
    b += s.x * d.y - s.y * d.x;
    n += s.x * s.x + s.y * s.y;
  }
  if (n <= 0) return std::nullopt;
  const double c = a / n, s = b / n;
  const cv::Matx23d m(c, -s, md.x - (c * ms.x - s * ms.y), s, c, md.y - (s * ms.x + c * ms.y));
  cv::Mat out;
  cv::warpAffine(bgr, out, cv::Mat(m), cv::Size(side, side), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return out;
}

}  // namespace quorvale::tools
