#include "QuorvaleUnlockCore/scan/LivenessFeatures.h"

#include <algorithm>
#include <cmath>

#include "QuorvaleUnlockCore/camera/CameraManager.h"
#include "QuorvaleUnlockCore/landmarks/LandmarkGeometry.h"
#include "QuorvaleUnlockCore/liveness/DeviceBezelDetector.h"
#include "QuorvaleUnlockCore/liveness/GlareCueExtractor.h"
#include "QuorvaleUnlockCore/liveness/MoireCueExtractor.h"

namespace quorvale {

namespace LivenessFeatures {

namespace {

std::optional<double> eyeX(const std::optional<Point>& pupil, const std::vector<Point>& region) {
  if (pupil) return pupil->x;
  const auto c = LandmarkGeometry::centroid(region);
  if (!c) return std::nullopt;
  return c->x;
}

// The face box's own part of the face crop (the box grown by `margin` on each side, clipped to the
// image, maybe scaled down): glare is judged on the face, not on a lamp or a white wall beside it.
cv::Mat faceWithin(const cv::Mat& crop, const Rect& box, int imageWidth, int imageHeight, double margin) {
  const double gx0 = std::max(0.0, box.x - margin * box.width), gy0 = std::max(0.0, box.y - margin * box.height);
  const double gx1 = std::min(double(imageWidth), box.x + (1 + margin) * box.width);
  const double gy1 = std::min(double(imageHeight), box.y + (1 + margin) * box.height);
  if (!(gx1 > gx0) || !(gy1 > gy0)) return crop;
  const double sx = crop.cols / (gx1 - gx0), sy = crop.rows / (gy1 - gy0);
  const cv::Rect inner = cv::Rect(int(std::lround((box.x - gx0) * sx)), int(std::lround((box.y - gy0) * sy)),
                                  int(std::lround(box.width * sx)), int(std::lround(box.height * sy))) &
                         cv::Rect(0, 0, crop.cols, crop.rows);
  if (inner.width < 8 || inner.height < 8) return crop;
  return crop(inner);
}

}  // namespace

LivenessFrame frame(const DetectedFace& face, AlignmentTier alignmentTier, std::optional<double> deviceOverlapFraction,
                    std::optional<GlareSample> glare, std::optional<MoireSample> moire,
                    std::optional<AntiSpoofScore> antiSpoof, TimePoint timestamp) {
  LivenessFrame out;
  out.timestamp = timestamp;
  out.yaw = face.yaw;
  out.deviceOverlapFraction = deviceOverlapFraction;
  out.glare = glare;
  out.moire = moire;
  out.antiSpoof = antiSpoof;
  if (face.landmarks) {
    const FaceLandmarks& landmarks = *face.landmarks;
    out.interocularDistance = landmarks.interocularDistance();
    if (out.interocularDistance && *out.interocularDistance > 0) {
      const auto left = eyeX(landmarks.leftPupil, landmarks.pointsIn(LandmarkRegion::leftEye));
      const auto right = eyeX(landmarks.rightPupil, landmarks.pointsIn(LandmarkRegion::rightEye));
      const auto nose = LandmarkGeometry::centroid(landmarks.pointsIn(LandmarkRegion::nose));
      if (left && right && nose) out.noseOffsetRatio = (nose->x - (*left + *right) / 2) / *out.interocularDistance;
    }
    out.landmarks = landmarks.points();
    out.mesh = landmarks.mesh;
    out.hasReliableLandmarks = alignmentTier == AlignmentTier::fivePoint;
  }
  return out;
}

LivenessFrame measure(const DetectedFace& face, AlignmentTier alignmentTier, const cv::Mat& image,
                      const std::optional<cv::Mat>& crop, AntiSpoofScoring* antiSpoof, TimePoint timestamp,
                      const cv::Mat& grey, bool screenCues) {
  std::optional<AntiSpoofScore> score;
  if (antiSpoof) {
    if (const auto pixels = RGBPixels::from(image)) {
      try {
        if (auto result = antiSpoof->score(*pixels, face.boundingBox)) score = *result;
      } catch (...) {
        // A failed prediction only costs this frame its score.
      }
    }
  }
  const bool greyFits = !grey.empty() && grey.type() == CV_8UC1 && grey.size() == image.size();
  std::optional<double> device;
  if (screenCues) device = DeviceBezelDetector::detect(greyFits ? grey : image, face.boundingBox).faceOverlapFraction;
  std::optional<GlareSample> glare;
  std::optional<MoireSample> moire;
  if (crop) {
    // The crop is the box grown by the camera's margin on each side.
    if (screenCues) moire = MoireCueExtractor::sample(*crop);
    glare = GlareCueExtractor::sample(
        faceWithin(*crop, face.boundingBox, image.cols, image.rows, CameraFormatPicker::cropMargin));
  }
  return frame(face, alignmentTier, device, glare, moire, score, timestamp);
}

}  // namespace LivenessFeatures

}  // namespace quorvale
