#include "QuorvaleUnlockCore/liveness/LivenessFusion.h"

namespace quorvale::LivenessFusion {

LivenessDecision decide(const LivenessEvidence& evidence) {
  if (evidence.denial) return LivenessDecision::denied(*evidence.denial);
  if (evidence.texture == TextureLevel::spoof) return LivenessDecision::denied(LivenessCue::realFace);
  LivenessNeeds needs;
  // Motion too small to judge but not still, or motion the planar cue has not read, never passes on
  // texture: a picture drifting in a hand looks just like that.
  if (evidence.motion == FaceMotion::unknown || evidence.motionOwed) needs.insert(LivenessNeeds::motion());
  const bool textureEnough =
      evidence.texture == TextureLevel::high || (evidence.shapeShown && evidence.texture == TextureLevel::moderate);
  if (!textureEnough) needs.insert(LivenessNeeds::realFace());
  if (evidence.headTurnOwed) needs.insert(LivenessNeeds::headTurn());
  return needs.isEmpty() ? LivenessDecision::confirmed() : LivenessDecision::waiting(needs);
}

}  // namespace quorvale::LivenessFusion
