#pragma once
// One camera frame to one followed face: detect, choose the face to follow, align, embed.
// Immutable; safe from any thread (the models serialise their own predictions).

#include <expected>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuorvaleUnlockCore/faces/DetectedFace.h"
#include "QuorvaleUnlockCore/faces/FaceAligner.h"
#include "QuorvaleUnlockCore/faces/FaceEmbedding.h"

namespace quorvale {

// Finds every face of a still image; the callers choose among them.
class FaceDetecting {
 public:
  virtual ~FaceDetecting() = default;
  virtual std::expected<std::vector<DetectedFace>, FaceModelError> detectFaces(const cv::Mat& image) = 0;
  // The face followed at `near` (its normalised box in the last frame) found again in the next frame of a
  // sequence without searching the whole frame; none when the detector can't, and the caller detects.
  virtual std::expected<std::optional<DetectedFace>, FaceModelError> refindFace(const cv::Mat& frame,
                                                                                const Rect& near) {
    (void)frame;
    (void)near;
    return std::nullopt;
  }
};

enum class FaceRecognitionError { noFace, cannotAlign };
std::string_view message(FaceRecognitionError error);

// The recognizer's own failures, or the detector's and embedder's passed on unchanged.
using FaceRecognizerFailure = std::variant<FaceRecognitionError, FaceModelError>;
std::string message(const FaceRecognizerFailure& failure);

struct FaceRecognition {
  std::vector<float> embedding;  // empty when the face was only located
  cv::Mat alignedImage;
  AlignmentTier alignmentTier = AlignmentTier::fivePoint;
  DetectedFace face;
};

// The face a frame's search chose, and whether it was followed from the last frame's.
struct FoundFace {
  DetectedFace face;
  bool followed = false;
};

class FaceRecognizer {
 public:
  static constexpr double defaultMinimumFaceWidth = 0.18;
  // A followed face stays the subject while its centre moves less than this (normalised).
  static constexpr double followDistance = 0.3;

  FaceRecognizer(std::shared_ptr<FaceDetecting> detector, std::shared_ptr<FaceEmbedder> embedder,
                 double minimumFaceWidth = defaultMinimumFaceWidth);

  std::expected<FaceRecognition, FaceRecognizerFailure> recognize(const cv::Mat& image,
                                                                  const std::optional<Rect>& near) const;
  std::expected<FaceRecognition, FaceRecognizerFailure> recognize(const DetectedFace& face, const cv::Mat& image) const;
  // The face `recognize` would describe, followed from `near` when it can be, else searched for.
  std::expected<FoundFace, FaceRecognizerFailure> find(const cv::Mat& image, const std::optional<Rect>& near) const;
  // The face as recognition sees it, without its descriptor: no embedding or picture, the tier its
  // alignment would have.
  std::expected<FaceRecognition, FaceRecognizerFailure> locate(const DetectedFace& face) const;

  std::optional<DetectedFace> subject(const std::vector<DetectedFace>& faces, const std::optional<Rect>& near) const;
  static std::optional<DetectedFace> primaryFace(const std::vector<DetectedFace>& faces);

  const FaceEmbedder& embedder() const { return *embedder_; }
  double minimumFaceWidth() const { return minimumFaceWidth_; }

 private:
  std::shared_ptr<FaceDetecting> detector_;
  std::shared_ptr<FaceEmbedder> embedder_;
  double minimumFaceWidth_;
};

}  // namespace quorvale
