#pragma once
// What the liveness checks keep of one analysed frame, measured once when it arrives, and the
// multi-frame scores that are no cue by themselves (head-turn parallax, moire level).

#include <optional>
#include <span>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleUnlockCore/landmarks/FaceLandmarks.h"
#include "QuorvaleUnlockCore/liveness/AntiSpoofScoring.h"
#include "QuorvaleUnlockCore/liveness/GlareCueExtractor.h"
#include "QuorvaleUnlockCore/liveness/MoireCueExtractor.h"

namespace quorvale {

// A point found on the image itself and followed from frame to frame; the id stays while it is followed.
struct TrackedPoint {
  std::int64_t id = 0;
  Point point;  // frame pixels
  friend bool operator==(const TrackedPoint&, const TrackedPoint&) = default;
};

struct LivenessFrame {
  TimePoint timestamp = 0;
  std::vector<LandmarkPoint> landmarks;  // frame pixels, region by region; empty without landmarks
  std::vector<MeshPoint> mesh;           // the face mesh in frame pixels; empty without one
  std::optional<double> interocularDistance;
  std::optional<float> yaw;  // radians
  // Nose x minus the eye midpoint's x, over the interocular distance; positive toward larger x.
  std::optional<double> noseOffsetRatio;
  bool hasReliableLandmarks = false;  // aligned on five points
  std::optional<double> deviceOverlapFraction;
  std::optional<GlareSample> glare;
  std::optional<MoireSample> moire;
  std::optional<AntiSpoofScore> antiSpoof;
  // `antiSpoof` is an earlier frame's: the pair skipped this one while its scores were steady. It stands
  // for the newest score, and is not counted again.
  bool antiSpoofRepeated = false;
  // Points followed on the image inside the face box, and the box's width; the motion cues read these
  // whenever a frame of the window has them.
  std::vector<TrackedPoint> trackedPoints;
  std::optional<double> faceWidth;
  // Grey levels down the face through the chin, placed by the eyes' outer corners (`HeadShape::chinProfile`):
  // the chin's outline moves with a live jaw, a printed one stays. Empty without a mesh or a grey picture.
  std::vector<float> chinProfile;
  // Grey levels down the face over each eye, through its brow (`HeadShape::browProfiles`): a live brow moves
  // against the eye, a printed one stays. Empty without a mesh or a grey picture.
  std::vector<float> browProfiles;
  // The face's mesh was run on the face finder's own crop rather than the one it was followed in (a look's
  // first frame, and the finder's frame when the followed crop had drifted or the face was lost): it
  // stands the eyes, brows, lips and chin a little apart from the followed frames', and is read for no
  // change of shape.
  bool foundAfresh = false;

  friend bool operator==(const LivenessFrame&, const LivenessFrame&) = default;
};

namespace LivenessScoring {

struct Parallax {
  float score = 0;     // 0..1; 1 when the nose follows the turn perfectly
  float strength = 0;  // 0, or 0.01..1 growing with the yaw span
  friend bool operator==(const Parallax&, const Parallax&) = default;
};

// (0, 0) when the frames allow no judgement.
Parallax headTurnParallax(std::span<const LivenessFrame> frames);
// Pearson correlation; none for unequal or short lists, or a list without spread.
std::optional<double> correlation(std::span<const double> x, std::span<const double> y);
// (peak − 6) / 12, clamped to 0..1.
float moireLevel(float peakContrast);

}  // namespace LivenessScoring

}  // namespace quorvale
