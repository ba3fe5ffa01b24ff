#pragma once
// One look's liveness memory: the frames of the last window and the real-face scores of a slightly
// longer span; each analysis runs planarity and the cue readings and steps the evaluator once.
// Not thread-safe: one look, one task.

#include <opencv2/core/mat.hpp>
#include <optional>
#include <set>
#include <vector>

#include "QuorvaleKit/foundation/Uuid.h"
#include "QuorvaleUnlockCore/liveness/AntiSpoofScoring.h"
#include "QuorvaleUnlockCore/liveness/HeadShape.h"
#include "QuorvaleUnlockCore/liveness/LivenessEvaluator.h"
#include "QuorvaleUnlockCore/liveness/LivenessFrame.h"
#include "QuorvaleUnlockCore/liveness/Planarity.h"

namespace quorvale {

class LivenessAnalyzer {
 public:
  static constexpr Duration kStandardWindow = 2.0;

  LivenessAnalyzer(LivenessMode mode = LivenessMode::standard,
                   const LivenessTuning& tuning = LivenessTuning::standard(),
                   const PlanarityTuning& planarityTuning = PlanarityTuning::standard(),
                   std::set<LivenessCue> enabledCues = LivenessEvaluator::allCues(),
                   Duration windowDuration = kStandardWindow);

  // Settable; a change takes effect at the next analysis.
  LivenessMode mode;
  LivenessTuning tuning;
  PlanarityTuning planarityTuning;
  std::set<LivenessCue> enabledCues;
  HeadShapeTuning headShapeTuning = HeadShapeTuning::standard();

  Duration windowDuration() const { return windowDuration_; }
  const LivenessSnapshot& lastSnapshot() const { return lastSnapshot_; }
  const PlanarityResult& lastPlanarity() const { return lastPlanarity_; }
  const HeadShapeResult& lastHeadShape() const { return lastHeadShape_; }
  // The frames of the window, oldest first.
  const std::vector<LivenessFrame>& frames() const { return frames_; }

  // Frames in time order; `subject` is the identity the face matched, none when it matched nobody.
  LivenessSnapshot analyze(const LivenessFrame& frame, const std::optional<Uuid>& subject);
  void reset();

 private:
  struct Scored {
    TimePoint timestamp = 0;
    std::optional<Uuid> subject;
    AntiSpoofScore score;
  };

  RealFaceAverage averageFor(const std::optional<Uuid>& subject, const std::optional<AntiSpoofScore>& latest) const;

  Duration windowDuration_;
  std::vector<LivenessFrame> frames_;
  std::vector<Scored> scores_;
  LivenessEvaluator evaluator_;
  // The pairs of frames already read, and the tunings they were read with.
  Planarity::TrackedReadings trackedReadings_;
  HeadShape::FittedPairs fittedPairs_;
  PlanarityTuning readWith_;
  HeadShapeTuning fittedWith_;
  LivenessSnapshot lastSnapshot_ = LivenessSnapshot::initial();
  PlanarityResult lastPlanarity_ = PlanarityResult::empty();
  HeadShapeResult lastHeadShape_ = HeadShapeResult::empty();
};

}  // namespace quorvale
