#include "QuorvaleUnlockCore/faces/FaceRecognizer.h"

#include <cmath>

namespace quorvale {

std::string_view message(FaceRecognitionError error) {
  switch (error) {
    case FaceRecognitionError::noFace:
      return "No face in front of the camera.";
    case FaceRecognitionError::cannotAlign:
      return "The face couldn\u2019t be lined up.";
  }
  return "No face in front of the camera.";
}

std::string message(const FaceRecognizerFailure& failure) {
  if (const auto* own = std::get_if<FaceRecognitionError>(&failure)) return std::string(message(*own));
  return std::get<FaceModelError>(failure).message();
}

FaceRecognizer::FaceRecognizer(std::shared_ptr<FaceDetecting> detector, std::shared_ptr<FaceEmbedder> embedder,
                               double minimumFaceWidth)
    : detector_(std::move(detector)), embedder_(std::move(embedder)), minimumFaceWidth_(minimumFaceWidth) {}

std::optional<DetectedFace> FaceRecognizer::primaryFace(const std::vector<DetectedFace>& faces) {
  const DetectedFace* best = nullptr;
  for (const auto& face : faces) {
    const double area = face.boundingBox.width * face.boundingBox.height;
    if (!best || area > best->boundingBox.width * best->boundingBox.height) best = &face;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<DetectedFace> FaceRecognizer::subject(const std::vector<DetectedFace>& faces,
                                                    const std::optional<Rect>& near) const {
  std::vector<DetectedFace> candidates;
  for (const auto& face : faces) {
    if (face.normalizedBoundingBox.width >= minimumFaceWidth_) candidates.push_back(face);
  }
  if (candidates.empty()) return std::nullopt;
  if (near) {
    const DetectedFace* nearest = nullptr;
    double nearestDistance = 0;
    for (const auto& face : candidates) {
      const double d = std::hypot(face.normalizedBoundingBox.midX() - near->midX(),
                                  face.normalizedBoundingBox.midY() - near->midY());
      if (!nearest || d < nearestDistance) {
        nearest = &face;
        nearestDistance = d;
      }
    }
    if (nearestDistance < followDistance) return *nearest;
  }
  return primaryFace(candidates);
}

std::expected<FoundFace, FaceRecognizerFailure> FaceRecognizer::find(const cv::Mat& image,
                                                                     const std::optional<Rect>& near) const {
  if (near) {
    // The followed face found again from the last frame stands for a detection of the whole frame only
    // when the choice among all faces would keep it: wide enough and still near the previous box.
    auto followed = detector_->refindFace(image, *near);
    if (!followed) return std::unexpected(followed.error());
    if (*followed) {
      const auto& face = **followed;
      const double moved = std::hypot(face.normalizedBoundingBox.midX() - near->midX(),
                                      face.normalizedBoundingBox.midY() - near->midY());
      if (face.normalizedBoundingBox.width >= minimumFaceWidth_ && moved < followDistance) return FoundFace{face, true};
    }
  }
  auto faces = detector_->detectFaces(image);
  if (!faces) return std::unexpected(faces.error());
  const auto chosen = subject(*faces, near);
  if (!chosen) return std::unexpected(FaceRecognitionError::noFace);
  return FoundFace{*chosen, false};
}

std::expected<FaceRecognition, FaceRecognizerFailure> FaceRecognizer::recognize(const cv::Mat& image,
                                                                                const std::optional<Rect>& near) const {
  auto found = find(image, near);
  if (!found) return std::unexpected(found.error());
  return recognize(found->face, image);
}

std::expected<FaceRecognition, FaceRecognizerFailure> FaceRecognizer::locate(const DetectedFace& face) const {
  const auto tier = FaceAligner::tier(face, embedder_->alignmentTemplate());
  if (!tier) return std::unexpected(FaceRecognitionError::cannotAlign);
  return FaceRecognition{{}, {}, *tier, face};
}

std::expected<FaceRecognition, FaceRecognizerFailure> FaceRecognizer::recognize(const DetectedFace& face,
                                                                                const cv::Mat& image) const {
  auto aligned = FaceAligner::align(face, image, embedder_->alignmentTemplate());
  if (!aligned) return std::unexpected(FaceRecognitionError::cannotAlign);
  auto embedding = embedder_->embed(aligned->image);
  if (!embedding) return std::unexpected(embedding.error());
  return FaceRecognition{std::move(*embedding), aligned->image, aligned->tier, face};
}

}  // namespace quorvale
