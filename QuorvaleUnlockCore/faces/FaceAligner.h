#pragma once
// Turns a detected face into the square picture the embedder takes: a similarity fit of the eyes,
// nose and mouth corners (or only the eyes) onto a fixed template, and the frame redrawn through it.

#include <array>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/AffineTransform.h"
#include "QuorvaleKit/foundation/Geometry.h"
#include "QuorvaleUnlockCore/faces/DetectedFace.h"

namespace quorvale {

enum class AlignmentTier { fivePoint, twoPoint };

// "5-point" and "2-point"; any other text gives none.
std::string_view rawValue(AlignmentTier tier);

struct AlignedFace {
  cv::Mat image;  // side × side, 8-bit, three channels in the frame's colour order
  AlignmentTier tier = AlignmentTier::twoPoint;
  // Frame coordinates to picture coordinates, both continuous with the origin at the top-left
  // corner of the top-left pixel (a pixel's centre is at +0.5).
  AffineTransform transform;
};

// Where the five points (eyes by x, nose, mouth corners by x) land in a square picture of `side` pixels,
// in the picture's continuous coordinates. Each embedder takes the template its network was trained with.
struct AlignmentTemplate {
  int side = 112;
  std::array<Point, 5> points{};
  friend bool operator==(const AlignmentTemplate&, const AlignmentTemplate&) = default;
};

namespace FaceAligner {

// The side the template is defined at; pictures of another side scale it by side / 112.
inline constexpr int referenceSide = 112;
inline constexpr int maximumSide = 4096;

// Eyes (smaller x first), nose, mouth corners (smaller x first) at the reference side.
inline constexpr std::array<Point, 5> referenceTemplate{Point{38.2946, 51.6963}, Point{73.5318, 51.5014},
                                                        Point{56.0252, 71.7366}, Point{41.5493, 92.3655},
                                                        Point{70.7299, 92.2041}};

// The template for a picture of the given side.
std::array<Point, 5> templatePoints(int side);
AlignmentTemplate referenceTemplateAt(int side);
// The mean face centred in a square with `padding` (a fraction of the face's width) on every side: the
// chips a network trained on crops around the 68-point mean face sees. None for a side outside
// 1…maximumSide or a negative or non-finite padding.
std::optional<AlignmentTemplate> paddedChipTemplate(int side, double padding);

// Both eye centres, ordered by x; none when one is missing or they coincide.
std::optional<std::vector<Point>> eyePoints(const FaceLandmarks& landmarks);
// Eyes, nose centroid, smallest-x and largest-x outer-lip points; none when any is missing.
std::optional<std::vector<Point>> fivePoints(const FaceLandmarks& landmarks);

// The similarity fit of five or two points onto the template's first points; any other count gives none.
std::optional<AffineTransform> transform(std::span<const Point> points, int side);
std::optional<AffineTransform> transform(std::span<const Point> points, const AlignmentTemplate& target);

// The frame (8-bit; one, three or four channels) drawn through the transform into a side × side
// three-channel picture; what the frame does not cover is black.
std::optional<cv::Mat> render(const cv::Mat& frame, const AffineTransform& transform, int side);

// Five-point tier when the landmarks allow it and it fits and draws, else the two-point tier.
std::optional<AlignedFace> align(const DetectedFace& face, const cv::Mat& frame, int side);
std::optional<AlignedFace> align(const DetectedFace& face, const cv::Mat& frame, const AlignmentTemplate& target);
// The tier `align` gives a frame it can draw from, without drawing; none when neither fit can be made.
std::optional<AlignmentTier> tier(const DetectedFace& face, const AlignmentTemplate& target);
// Fit and draw points the caller already has, recording the given tier.
std::optional<AlignedFace> align(std::span<const Point> points, const cv::Mat& frame, AlignmentTier tier, int side);
std::optional<AlignedFace> align(std::span<const Point> points, const cv::Mat& frame, AlignmentTier tier,
                                 const AlignmentTemplate& target);

}  // namespace FaceAligner

}  // namespace quorvale
