#include "QuorvaleUnlockCore/liveness/LivenessAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "QuorvaleUnlockCore/liveness/DeviceBezelDetector.h"
#include "QuorvaleUnlockCore/liveness/GlareCueExtractor.h"
#include "QuorvaleUnlockCore/liveness/LandmarkGeometry.h"
#include "QuorvaleUnlockCore/liveness/LivenessCues.h"
#include "QuorvaleUnlockCore/liveness/MoireCueExtractor.h"

namespace quorvale {

LivenessAnalyzer::LivenessAnalyzer(LivenessMode mode, const LivenessTuning& tuning,
                                   const PlanarityTuning& planarityTuning, std::set<LivenessCue> enabledCues,
                                   Duration windowDuration)
    : mode(mode),
      tuning(tuning),
      planarityTuning(planarityTuning),
      enabledCues(std::move(enabledCues)),
      windowDuration_(windowDuration),
      evaluator_(mode, tuning, this->enabledCues) {}

RealFaceAverage LivenessAnalyzer::averageFor(const std::optional<Uuid>& subject,
                                             const std::optional<AntiSpoofScore>& latest) const {
  std::vector<float> lives;
  for (const auto& s : scores_) {
    if (s.subject == subject) lives.push_back(s.score.live);
  }
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(0, tuning.averagedFrames));
  if (lives.size() > keep) lives.erase(lives.begin(), lives.end() - static_cast<std::ptrdiff_t>(keep));
  RealFaceAverage average;
  average.frames = static_cast<std::int64_t>(lives.size());
  if (!lives.empty()) {
    float sum = 0;
    for (float live : lives) sum += live;
    average.mean = sum / static_cast<float>(lives.size());
  }
  average.latest = latest;
  return average;
}

LivenessSnapshot LivenessAnalyzer::analyze(const LivenessFrame& frame, const std::optional<Uuid>& subject) {
  const TimePoint t = frame.timestamp;
  frames_.push_back(frame);
  std::erase_if(frames_, [&](const LivenessFrame& f) { return t - f.timestamp > windowDuration_; });
  if (frame.antiSpoof) scores_.push_back({t, subject, *frame.antiSpoof});
  std::erase_if(scores_, [&](const Scored& s) { return t - s.timestamp > 1.5 * windowDuration_; });

  const RealFaceAverage average = averageFor(subject, frame.antiSpoof);
  evaluator_.mode = mode;
  evaluator_.tuning = tuning;
  evaluator_.enabledCues = enabledCues;
  lastPlanarity_ = Planarity::evaluate(frames_, planarityTuning);
  const auto readings = LivenessCues::readings(frames_, lastPlanarity_, planarityTuning);
  FaceMotion motion = FaceMotion::notFollowed;
  if (lastPlanarity_.tracked) {
    if (lastPlanarity_.pairs > 0) {
      motion = FaceMotion::moving;
    } else if (lastPlanarity_.measuredPairs >= planarityTuning.minimumPairs) {
      motion = FaceMotion::still;
    } else {
      motion = FaceMotion::unknown;
    }
  }
  lastSnapshot_ = evaluator_.step(readings, average, motion);
  return lastSnapshot_;
}

void LivenessAnalyzer::reset() {
  frames_.clear();
  scores_.clear();
  evaluator_.reset();
  lastSnapshot_ = LivenessSnapshot::initial();
  lastPlanarity_ = PlanarityResult::empty();
}

namespace LivenessFeatures {

namespace {

// The face crop's margin on each side, as the camera cuts it.
constexpr double kCropMargin = 0.15;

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
    out.hasReliableLandmarks = alignmentTier == AlignmentTier::fivePoint;
  }
  return out;
}

LivenessFrame measure(const DetectedFace& face, AlignmentTier alignmentTier, const cv::Mat& image,
                      const std::optional<cv::Mat>& crop, AntiSpoofScoring* antiSpoof, TimePoint timestamp) {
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
  const auto device = DeviceBezelDetector::detect(image, face.boundingBox);
  std::optional<GlareSample> glare;
  std::optional<MoireSample> moire;
  if (crop) {
    moire = ScreenCues::measure(*crop).moire;
    glare = GlareCueExtractor::sample(faceWithin(*crop, face.boundingBox, image.cols, image.rows, kCropMargin));
  }
  return frame(face, alignmentTier, device.faceOverlapFraction, glare, moire, score, timestamp);
}

}  // namespace LivenessFeatures

}  // namespace quorvale
