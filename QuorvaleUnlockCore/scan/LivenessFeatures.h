#pragma once
// Measures one analysed frame's face into a LivenessFrame: the anti-spoof score and the device frame on
// the whole picture, glare and moire on the face crop, and the landmark features. Reads both the face
// found by recognition and the liveness measures, so it sits above both.

#include <opencv2/core/mat.hpp>
#include <optional>

#include "QuorvaleUnlockCore/faces/DetectedFace.h"
#include "QuorvaleUnlockCore/faces/FaceAligner.h"
#include "QuorvaleUnlockCore/liveness/AntiSpoofScoring.h"
#include "QuorvaleUnlockCore/liveness/LivenessFrame.h"

namespace quorvale {

namespace LivenessFeatures {

// The frame from values already measured; landmarks aligned on five points count as reliable.
LivenessFrame frame(const DetectedFace& face, AlignmentTier alignmentTier, std::optional<double> deviceOverlapFraction,
                    std::optional<GlareSample> glare, std::optional<MoireSample> moire,
                    std::optional<AntiSpoofScore> antiSpoof, TimePoint timestamp);

// Measures one frame in order: anti-spoof score and device frame on the whole picture, glare and moire
// on the face crop, then the landmark features. A measurement that cannot be made stays empty. `grey`,
// when given, is the same picture in 8-bit grey: the device frame is looked for on it instead of on a
// conversion of its own. Without `screenCues` the moire and the device frame stay unread.
LivenessFrame measure(const DetectedFace& face, AlignmentTier alignmentTier, const cv::Mat& image,
                      const std::optional<cv::Mat>& crop, AntiSpoofScoring* antiSpoof, TimePoint timestamp,
                      const cv::Mat& grey = cv::Mat(), bool screenCues = true);

}  // namespace LivenessFeatures

}  // namespace quorvale
