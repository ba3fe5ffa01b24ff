#include "QuorvaleUnlockCore/liveness/LivenessFusion.h"

namespace quorvale::LivenessFusion {

LivenessDecision decide(const LivenessEvidence& evidence) {
  if (evidence.denial) return LivenessDecision::denied(*evidence.denial);
  if (evidence.texture == TextureLevel::spoof) return LivenessDecision::denied(LivenessCue::realFace);
  LivenessNeeds needs;
  // Motion the planar cue has not read yet: a moving picture must not pass before it could be refused.
  if (evidence.motionOwed) needs.insert(LivenessNeeds::motion());
  // Texture never confirms alone, however live it looks: a sharp print or a screen on a stand can look
  // livelier to the real-face model than a live face in dim light. Only a head's depth or a change of
  // shape is what a sheet cannot give.
  const bool textureEnough = evidence.texture == TextureLevel::high || evidence.texture == TextureLevel::moderate;
  // A blink or a word is what an app's warped photo shows too, and where nothing moves the picture (fed
  // as the camera, or on a stand nobody touches) the face around it stays within the tracker's noise; a
  // head held still still sways more. Without followed points nothing can be asked of the motion.
  // Each sign alone may be weak: a hole print or a warped photo on a trembling stand or a laptop reads a
  // moderate texture, a change at its minimum and a stir at its floor. One of them must be strong, and a
  // stir is not when the change is a mouth it could have made itself.
  const bool oneSignStrong = evidence.texture == TextureLevel::high || evidence.changedClearly ||
                             (evidence.stirredClearly && !evidence.changeIsWeakMouth);
  const bool changeCounts =
      evidence.changeShown && (evidence.stirred || evidence.motion == FaceMotion::notFollowed) && oneSignStrong;
  // A sheet bent in a hand, its bend changing from frame to frame, can fit the head better than any still
  // sheet; only a texture the real-face pair finds clearly live lets a head's depth count on its own.
  const bool depthCounts = evidence.depthShown && evidence.texture == TextureLevel::high && !evidence.changeRequired;
  if (!(depthCounts || changeCounts) || !textureEnough) needs.insert(LivenessNeeds::realFace());
  if (evidence.headTurnOwed) needs.insert(LivenessNeeds::headTurn());
  return needs.isEmpty() ? LivenessDecision::confirmed() : LivenessDecision::waiting(needs);
}

}  // namespace quorvale::LivenessFusion
