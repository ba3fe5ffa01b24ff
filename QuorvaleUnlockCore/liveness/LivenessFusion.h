#pragma once
// The rule that weighs one look's evidence into waiting, denied or confirmed: how live the texture looks,
// how the face moved, and whether its followed points moved as a head does. Pure.

#include <optional>

#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"

namespace quorvale {

// What the points followed on the face say of its motion in the newest frames: nothing (no points were
// followed), not enough pairs yet to tell, too little motion to judge, or enough motion to judge.
enum class FaceMotion { notFollowed, unknown, still, moving };

// How live the real-face model finds the face over its average: a spoof, no verdict, moderately live
// (enough only with shape evidence), or live, high and steady (enough alone).
enum class TextureLevel { spoof, low, moderate, high };

struct LivenessEvidence {
  std::optional<LivenessCue> denial;  // the first fired cue that denies
  TextureLevel texture = TextureLevel::low;
  FaceMotion motion = FaceMotion::notFollowed;
  // The face moved enough to judge, now or earlier in the look, and the planar cue has not read it yet.
  bool motionOwed = false;
  // The followed points moved as a head does: depth (parallax, a non-planar residual) or a change of
  // shape (a blink, the mouth) that no picture makes.
  bool shapeShown = false;
  bool headTurnOwed = false;  // strict mode, and no head turn yet
  friend bool operator==(const LivenessEvidence&, const LivenessEvidence&) = default;
};

namespace LivenessFusion {

// A denial wins; otherwise the look waits while the motion is unknown or owed, while the texture is
// not enough for the shape evidence there is (moderate with it, high and steady without), and for a
// head turn that strict mode still owes.
LivenessDecision decide(const LivenessEvidence& evidence);

}  // namespace LivenessFusion

}  // namespace quorvale
