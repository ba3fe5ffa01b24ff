#pragma once
// The five frame-measured cue readings of one analysis: planar from the planarity result; moire, glare
// and device from the newest frame; head turn from the window's yaw span, parallax and verdict. Pure.

#include <map>
#include <optional>
#include <span>

#include "QuorvaleUnlockCore/liveness/HeadShape.h"
#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"
#include "QuorvaleUnlockCore/liveness/LivenessFrame.h"
#include "QuorvaleUnlockCore/liveness/LivenessKnobs.h"
#include "QuorvaleUnlockCore/liveness/Planarity.h"

namespace quorvale::LivenessCues {

// The least yaw range, in degrees, over which a head turn is judged.
inline constexpr double minimumYawSpan = LivenessKnobs::minimumYawSpan.value;

// With followed points, the head turn counts only with depth in them.
std::map<LivenessCue, CueReading> readings(std::span<const LivenessFrame> frames, const PlanarityResult& planarity,
                                           const PlanarityTuning& tuning,
                                           const HeadShapeResult& head = HeadShapeResult::empty(),
                                           const HeadShapeTuning& headTuning = HeadShapeTuning::standard());

CueReading moireReading(const LivenessFrame* newest);
CueReading glossReading(const LivenessFrame* newest);
CueReading deviceReading(const LivenessFrame* newest);
CueReading headTurnReading(std::span<const LivenessFrame> frames, PlanarityResult::Verdict verdict);
// The head turn from points followed on the image: a yaw span whose points moved as the mesh's head
// does, better than any sheet, in most pairs, or in `LivenessKnobs::headTurnPairs` with depth.
CueReading trackedHeadTurnReading(std::span<const LivenessFrame> frames, const PlanarityResult& planarity,
                                  const HeadShapeResult& head,
                                  const HeadShapeTuning& headTuning = HeadShapeTuning::standard());

// (x − low) / max(high − low, 0.0001), clamped to 0..1.
double normalized(double x, double low, double high);

}  // namespace quorvale::LivenessCues
