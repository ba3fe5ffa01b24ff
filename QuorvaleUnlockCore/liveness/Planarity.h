#pragma once
// Tells a flat picture from a head by how the landmarks move between frames: one homography explains
// every point of a plane, but not a nose that stands in front of the cheeks. Pure.

#include <array>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"
#include "QuorvaleUnlockCore/liveness/LivenessFrame.h"
#include "QuorvaleUnlockCore/liveness/LivenessFusion.h"
#include "QuorvaleUnlockCore/liveness/LivenessKnobs.h"

namespace quorvale {

struct PlanarityTuning {
  double motionGate = 0.03;
  double planarRatio = 0.3;
  double planarResidual = 0.015;
  double depthRatio = 0.5;
  double depthResidual = 0.02;
  std::int64_t minimumPairs = 3;
  double minimumSpan = 0.15;  // seconds
  std::int64_t sampledFrames = 8;
  // Points followed on the image are read over time, not over a count of frames: the later frames of
  // the pairs sit this far apart in the newest window, and each is paired with the frames these times
  // before it, so every analysis rate sees the same pairs (a rate that cannot hit a time within the
  // tolerance gives fewer pairs, never other ones). Long gaps catch a slow sway that short ones miss; the
  // shortest reads a face turning too fast for its points to be followed 0.4 s.
  double trackedLaterSpacing = 0.2;                       // seconds
  std::array<double, 4> trackedGaps{0.2, 0.4, 0.8, 1.2};  // seconds
  double trackedGapTolerance = 0.1;                       // seconds
  // A machine that analyses frames further apart than this (under five a second) hits none of those
  // times within the tolerance for many pairs, and its look waits for a motion it cannot read: there
  // the tolerance is half the frames' usual spacing, so each time has its nearest frame, up to a
  // limit: frames further apart than about two a second make no pairs.
  double trackedSparseSpacing = 0.2;     // seconds
  double trackedSparseTolerance = 0.25;  // seconds
  double trackedWindow = 0.5;            // seconds
  // When the newest window's later frames give fewer moving pairs than a verdict needs, but some, later
  // frames this far back are read too.
  double trackedReach = 1.0;  // seconds
  // A pair is judged when its median point moved at least this far between its frames, over the face
  // width: enough motion for a head's depth to show.
  double trackedMotionGate = LivenessKnobs::trackedMotionGate.value;
  // A face counts as still only when no pair, short or long, moved it this far, over the newest window
  // and its longest gap: a hand-held picture drifts that much in a second, a head held still does not.
  double trackedStillMotion = LivenessKnobs::trackedStillMotion.value;
  double trackedStillSpan = LivenessKnobs::trackedStillSpan.value;
  double trackedPlanarResidual = LivenessKnobs::trackedPlanarResidual.value;
  double trackedDepthResidual = LivenessKnobs::trackedDepthResidual.value;
  std::int64_t trackedMinimumPoints = 12;

  static const PlanarityTuning& standard();
  friend bool operator==(const PlanarityTuning&, const PlanarityTuning&) = default;
};

struct PlanarityResult {
  enum class Verdict { noEvidence, planar, depth, unclear };

  std::int64_t pairs = 0;
  std::optional<double> ratio;     // median homography residual / motion
  std::optional<double> residual;  // median homography residual / interocular distance
  std::optional<double> motion;    // median similarity residual / interocular distance
  Verdict verdict = Verdict::noEvidence;
  // From points followed on the image: residual and motion are then over the face width, motion between
  // the pair's frames, and `pairs` counts the newest window's pairs that moved past the gate (with those
  // of the frames up to `trackedReach` back when the window has some, but fewer than a verdict needs).
  bool tracked = false;
  // Followed points only: the newest window's pairs with enough common points, moving or not, and
  // their median and largest motion.
  std::int64_t measuredPairs = 0;
  std::optional<double> anyMotion;
  std::optional<double> largestMotion;
  std::optional<double> largestWholeMotion;  // the largest `TrackedPairReading::wholeMotion`
  Duration measuredSpan = 0;                 // from the earliest frame of a measured pair to the newest frame

  // Followed points that measured a face barely moving long enough to say it is held still.
  bool isStill(const PlanarityTuning& tuning) const;

  static PlanarityResult empty() { return {}; }

  CueReading planarReading(const PlanarityTuning& tuning) const;

  friend bool operator==(const PlanarityResult&, const PlanarityResult&) = default;
};

std::string_view rawValue(PlanarityResult::Verdict verdict);

namespace Planarity {

// Two frames of the window a fixed time apart, earlier first.
struct FramePair {
  const LivenessFrame* earlier = nullptr;
  const LivenessFrame* later = nullptr;
};

// What was read of pairs of frames, by the pair's timestamps, so that a pair met again on later frames
// (most are: the pairs are fixed times apart) is not fitted again. It holds for the frames of one look
// in time order and one tuning; whoever keeps it forgets it otherwise (`LivenessAnalyzer` does).
template <typename Reading>
class PairReadings {
 public:
  const Reading* find(const FramePair& pair) const {
    const auto it = readings_.find({pair.earlier->timestamp, pair.later->timestamp});
    return it == readings_.end() ? nullptr : &it->second;
  }
  const Reading& keep(const FramePair& pair, Reading reading) {
    return readings_.insert_or_assign({pair.earlier->timestamp, pair.later->timestamp}, std::move(reading))
        .first->second;
  }
  // Forgets the pairs whose earlier frame is older than `oldest`.
  void forgetBefore(TimePoint oldest) {
    readings_.erase(readings_.begin(), readings_.lower_bound({oldest, -std::numeric_limits<TimePoint>::infinity()}));
  }
  void clear() { readings_.clear(); }
  std::size_t size() const { return readings_.size(); }

 private:
  std::map<std::pair<TimePoint, TimePoint>, Reading> readings_;
};

// One pair of frames' followed points: their median motion over the face width, and the homography's
// median miss when the motion passed the gate and a homography was found. Nothing for too few points.
struct TrackedPairReading {
  double motion = 0;
  std::optional<double> residual;
  // The median motion of the points as the affine map that fits most of them (least median) moves them,
  // over the face width: the face's motion as a whole, with each point's jitter averaged out by the fit
  // and a part that moved on its own (a warped eye, a live mouth behind a hole) left out.
  double wholeMotion = 0;
};
using TrackedReadings = PairReadings<std::optional<TrackedPairReading>>;

// From the followed points when a frame of the window has them, else from the landmarks. `readings`, when
// given, holds the pairs already read and takes the new ones; the result is the same without it.
PlanarityResult evaluate(std::span<const LivenessFrame> frames, const PlanarityTuning& tuning,
                         TrackedReadings* readings = nullptr);
PlanarityResult evaluateTracked(std::span<const LivenessFrame> frames, const PlanarityTuning& tuning,
                                TrackedReadings* readings = nullptr);
// The pairs the motion cues read, the same times apart at every analysis rate: later frames
// `trackedLaterSpacing` apart over the newest `trackedWindow`, each with the frames `trackedGaps` before it.
// Only frames with a face width take part.
std::vector<FramePair> trackedPairs(std::span<const LivenessFrame> frames, const PlanarityTuning& tuning);
// What the followed points say of the face's motion: moving past the gate, held still long enough,
// lost (found but none followed), not yet enough to tell, or not followed at all.
FaceMotion motionOf(const PlanarityResult& result, const PlanarityTuning& tuning);
// The verdict for enough gated pairs of followed points with this median residual.
PlanarityResult::Verdict trackedVerdict(double residual, const PlanarityTuning& tuning);
// The verdict for enough counted pairs with these median ratio and residual.
PlanarityResult::Verdict verdict(double ratio, double residual, const PlanarityTuning& tuning);
// The first and last frame and the others spread evenly between them.
std::vector<LivenessFrame> sample(std::span<const LivenessFrame> frames, std::int64_t count);
// Positions matched region by region; regions missing in either list or of different lengths are left out.
std::pair<std::vector<Point>, std::vector<Point>> correspondences(std::span<const LandmarkPoint> first,
                                                                  std::span<const LandmarkPoint> second);

}  // namespace Planarity

}  // namespace quorvale
