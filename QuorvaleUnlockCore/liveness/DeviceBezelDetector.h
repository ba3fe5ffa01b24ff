#pragma once
// Looks for a phone- or tablet-shaped rectangle in a frame and says how much of the face box it covers.
// Our own quadrilateral search: edges, contours, convex four-cornered outlines kept by edge support,
// size, aspect and corner angles. Keeps no state.

#include <array>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <span>
#include <vector>

#include "QuorvaleKit/foundation/Geometry.h"

namespace quorvale::DeviceBezelDetector {

struct Observation {
  std::optional<Rect> rectangle;              // image pixels, origin top left
  std::optional<double> faceOverlapFraction;  // share of the face box inside the rectangle
  static Observation empty() { return {}; }
  friend bool operator==(const Observation&, const Observation&) = default;
};

struct RectangleRequest {
  float minimumConfidence = 0.6F;
  double minimumSize = 0.15;  // shorter side as a share of the image's shorter side
  int maximumObservations = 3;
  double minimumAspectRatio = 0.35;  // shorter side / longer side
  double maximumAspectRatio = 1.0;
  double quadratureTolerance = 30;  // degrees a corner may differ from a right angle
  friend bool operator==(const RectangleRequest&, const RectangleRequest&) = default;
};

struct RectangleObservation {
  std::array<Point, 4> corners;  // image pixels, origin top left, in contour order
  Rect boundingBox;              // normalised 0..1, origin bottom left
  float confidence = 0;          // share of the outline that lies on edges
};

// Best first, at most request.maximumObservations.
std::vector<RectangleObservation> detectRectangles(const cv::Mat& image, const RectangleRequest& request = {});

// From normalised boxes (origin bottom left) in reported order: the largest (first of equals), in
// top-left pixels of a width × height image, with the share of the face box it covers.
Observation choose(std::span<const Rect> normalizedBoxes, double width, double height, const Rect& face);

// Never fails: a picture that cannot be searched gives the empty observation.
Observation detect(const cv::Mat& image, const Rect& face);

}  // namespace quorvale::DeviceBezelDetector
