#pragma once
// Tells a flat picture from a head by how the landmarks move between frames: one homography explains
// every point of a plane, but not a nose that stands in front of the cheeks. Pure.

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"
#include "QuorvaleUnlockCore/liveness/LivenessFrame.h"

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
  // Points followed on the image: frames paired this far apart (at most the second), judged over the
  // newest window when the median point moves at least the gate per spacing, over the face width.
  double trackedSpacing = 0.15;         // seconds
  double trackedLongestSpacing = 0.45;  // seconds
  double trackedWindow = 0.5;           // seconds
  double trackedMotionGate = 0.02;      // of the face width per spacing
  // A face counts as still only when every pair over this span moved less than this: a hand-held
  // picture drifts between the two, a head held still stays well below.
  double trackedStillMotion = 0.006;      // of the face width per spacing
  double trackedStillSpan = 0.3;          // seconds
  double trackedPlanarResidual = 0.0025;  // median homography residual over the face width
  double trackedDepthResidual = 0.003;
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
  // From points followed on the image: residual and motion are then over the face width, motion per
  // pair spacing, and `pairs` counts the newest window's pairs that moved past the gate.
  bool tracked = false;
  // Followed points only: the newest window's pairs with enough common points, moving or not, and
  // their median motion.
  std::int64_t measuredPairs = 0;
  std::optional<double> anyMotion;
  std::optional<double> largestMotion;
  Duration measuredSpan = 0;  // from the oldest measured pair's later frame to the newest's

  // Followed points that measured a face barely moving long enough to say it is held still.
  bool isStill(const PlanarityTuning& tuning) const;

  static PlanarityResult empty() { return {}; }

  CueReading planarReading(const PlanarityTuning& tuning) const;

  friend bool operator==(const PlanarityResult&, const PlanarityResult&) = default;
};

std::string_view rawValue(PlanarityResult::Verdict verdict);
std::optional<PlanarityResult::Verdict> planarityVerdictFromRaw(std::string_view raw);

namespace Planarity {

// From the followed points when a frame of the window has them, else from the landmarks.
PlanarityResult evaluate(std::span<const LivenessFrame> frames, const PlanarityTuning& tuning);
PlanarityResult evaluateTracked(std::span<const LivenessFrame> frames, const PlanarityTuning& tuning);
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
