#pragma once
// The least-median-of-squares homography between matched image points, as OpenCV's robust fit picks it,
// at a fraction of its cost. Pure; too few or degenerate points give none.

#include <opencv2/core.hpp>
#include <optional>
#include <span>

namespace quorvale::LeastMedianHomography {

// What `cv::findHomography(from, to, cv::LMEDS)` gives: the same random four-point samples, the sample
// whose squared misses have the least median, and the fit refined on the points inside the band that
// median sets. Four points fix a homography exactly, so each sample is solved directly instead of by an
// eigen decomposition; the chosen sample, its band and the refined fit are those of OpenCV (equal to
// rounding, `LeastMedianHomographyTest`). Normalised so that h33 is 1.
std::optional<cv::Matx33d> fit(std::span<const cv::Point2f> from, std::span<const cv::Point2f> to);

}  // namespace quorvale::LeastMedianHomography
