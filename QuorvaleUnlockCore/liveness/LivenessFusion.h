#pragma once
// The rule that weighs one look's evidence into waiting, denied or confirmed: how live the texture looks,
// how the face moved, and whether its followed points moved as a head does. Pure.

#include <optional>

#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"

namespace quorvale {

// What the points followed on the face say of its motion in the newest frames: nothing (no points were
// followed), lost (points were found, but none was followed from one analysed frame to the next: the face
// may move faster than they can be followed), not enough pairs yet to tell, too little motion to judge,
// or enough motion to judge.
enum class FaceMotion { notFollowed, lost, unknown, still, moving };

// How live the real-face model finds the face over its average: surely a spoof, no verdict, moderately
// live, or live, high and steady. Either of the last two is enough with shape evidence; none alone.
enum class TextureLevel { spoof, low, moderate, high };

struct LivenessEvidence {
  std::optional<LivenessCue> denial;  // the first fired cue that denies
  TextureLevel texture = TextureLevel::low;
  FaceMotion motion = FaceMotion::notFollowed;
  // The face moved enough to judge, now or earlier in the look, and the planar cue has not read it yet.
  bool motionOwed = false;
  // What no sheet gives: points moving with the parallax of the head's own shape, or a change of shape
  // (eyelids, lips, brows) above the look's own jitter.
  bool depthShown = false;
  bool changeShown = false;
  bool headTurnOwed = false;  // strict mode, and no head turn yet
  // Strict mode reads its head turn from the same followed pairs as a head's depth, so there the depth
  // cannot stand for a second sign: a change of shape must come besides.
  bool changeRequired = false;
  // The face's followed points moved, at least a little, in the newest seconds: a head held still still
  // sways, a picture nothing moves does not.
  bool stirred = false;
  // The change of shape was clear of its minimum (never a mouth's, which must show twice), and the face
  // moved clearly past the tracker's noise: what a texture that is only moderately live needs besides.
  bool changedClearly = false;
  bool stirredClearly = false;
  // Every recent change of shape was a mouth whose lips' own picture barely changed: a sheet turned or
  // bent makes its mesh read one from the stir itself, so that stir is no second sign beside it.
  bool changeIsWeakMouth = false;
  friend bool operator==(const LivenessEvidence&, const LivenessEvidence&) = default;
};

namespace LivenessFusion {

// A denial wins; otherwise the look waits while a moving face is owed to the planar cue, until shape
// evidence and at least a moderately live texture are both there, and for a head turn that strict mode
// still owes. A change of shape on a face whose followed points have not stirred is not shape evidence, nor,
// with a texture only moderately live, a change near its minimum on a face that barely stirred, nor a
// mouth whose lips' picture barely changed, however clearly the face stirred, nor a head's depth; in strict mode a
// head's depth never is.
LivenessDecision decide(const LivenessEvidence& evidence);

}  // namespace LivenessFusion

}  // namespace quorvale
