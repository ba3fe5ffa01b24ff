#pragma once
// The face detector: a short-range face finder (boxes and six keypoints) followed by the 468-point
// face mesh on each face, turned into DetectedFace values in the image's pixels.

#include <array>
#include <expected>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "QuorvaleUnlockCore/faces/DetectedFace.h"
#include "QuorvaleUnlockCore/faces/FaceEmbedding.h"
#include "QuorvaleUnlockCore/models/ModelManifest.h"
#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"

namespace quorvale {

class FaceMeshDetector {
 public:
  static constexpr const char* finderIdentifier = "blazeface-front-tfjs-1";
  static constexpr const char* meshIdentifier = "facemesh-tfjs-1";
  static constexpr const char* irisIdentifier = "iris-tfjs-1";
  static constexpr int irisSide = 64;
  static constexpr int finderSide = 128;
  static constexpr int meshSide = 192;
  static constexpr int meshPointCount = 468;
  static constexpr int largestFrameSide = 640;  // camera frames are never larger

  static std::expected<std::unique_ptr<FaceMeshDetector>, FaceModelError> load(const ModelFolder& folder);

  // Every face in an 8-bit picture (BGR, BGRA or grey as OpenCV holds them), best first.
  // Boxes follow the face from the brow line to the chin and across the face's outline (see the source).
  std::expected<std::vector<DetectedFace>, FaceModelError> detect(const cv::Mat& image);

  // The mesh point numbers of each region, in drawing order; the counts never change.
  static const std::vector<int>& regionPoints(LandmarkRegion region);

  float minimumScore = 0.75f;         // the finder's face probability
  float minimumMeshScore = 0.5f;      // the mesh's own face probability; below it the face has no landmarks
  float minimumMeshFaceScore = 0.1f;  // below it the mesh says the finder saw no face at all
  // Pupils from the iris model. Off by default: two more runs per face (about 40 % of the detector's
  // time) and, measured on the photographs, no better alignment for the embedder than the eye outlines.
  bool findsPupils = false;

 private:
  FaceMeshDetector() = default;
  struct Candidate;
  std::vector<Candidate> find(const cv::Mat& bgr);
  void findIn(const cv::Mat& bgr, const cv::Rect& region, std::vector<Candidate>& found);
  std::unique_ptr<TfjsGraphModel> finder_;
  std::unique_ptr<TfjsGraphModel> mesh_;
  std::unique_ptr<TfjsGraphModel> iris_;
  ModelManifest irisManifest_;
  // The pupil of one eye, from the eye's corners in the level mesh crop; in crop pixels.
  std::optional<cv::Point2f> pupil(const cv::Mat& crop, cv::Point2f outer, cv::Point2f inner, bool flip);
  ModelManifest finderManifest_;
  ModelManifest meshManifest_;
  std::vector<std::array<float, 2>> anchors_;  // finder anchor centres in its input pixels
};

FaceModelError faceModelError(const ModelError& e);

}  // namespace quorvale
