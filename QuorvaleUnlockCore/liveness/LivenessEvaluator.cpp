#include "QuorvaleUnlockCore/liveness/LivenessEvaluator.h"

#include <algorithm>

namespace quorvale {

float LivenessCueState::progress(std::int64_t required) const {
  if (required > 0) {
    return std::min(1.0F, static_cast<float>(framesCounted) / static_cast<float>(required));
  }
  return hasFired ? 1.0F : 0.0F;
}

bool RealFaceAverage::isLive(const LivenessTuning& tuning) const {
  return mean && latest && frames >= tuning.liveMinimumFrames && *mean >= tuning.liveThreshold &&
         latest->live >= tuning.liveFrameFloor && !(lowest && *lowest < tuning.liveFrameFloor);
}

bool RealFaceAverage::isModeratelyLive(const LivenessTuning& tuning) const {
  return mean && latest && frames >= tuning.liveMinimumFrames && *mean >= tuning.moderateThreshold;
}

TextureLevel RealFaceAverage::texture(const LivenessTuning& tuning) const {
  if (isSpoof(tuning)) return TextureLevel::spoof;
  if (isLive(tuning)) return TextureLevel::high;
  if (isModeratelyLive(tuning)) return TextureLevel::moderate;
  return TextureLevel::low;
}

bool RealFaceAverage::isSpoof(const LivenessTuning& tuning) const {
  const auto judged = outsideFrames > 0 ? insideMean : mean;
  return judged && frames - outsideFrames >= tuning.spoofMinimumFrames && *judged <= tuning.spoofThreshold;
}

const LivenessSnapshot& LivenessSnapshot::initial() {
  static const LivenessSnapshot snapshot{};
  return snapshot;
}

LivenessCueState LivenessSnapshot::state(LivenessCue cue) const {
  const auto it = cueStates.find(cue);
  return it == cueStates.end() ? LivenessCueState{} : it->second;
}

LivenessEvaluator::LivenessEvaluator(LivenessMode mode, const LivenessTuning& tuning, std::set<LivenessCue> enabledCues)
    : mode(mode), tuning(tuning), enabledCues(std::move(enabledCues)) {}

void LivenessEvaluator::reset() {
  states_.clear();
  framesObserved_ = 0;
  realFace_ = RealFaceAverage::empty();
  motion_ = FaceMotion::notFollowed;
  planarJudged_ = false;
  planarJudgedSteps_ = 0;
  seenMoving_ = false;
  recent_.clear();
  settledChangeSteps_ = 0;
  leansFlat_ = false;
}

LivenessSnapshot LivenessEvaluator::step(const std::map<LivenessCue, CueReading>& readings,
                                         const RealFaceAverage& realFace, FaceMotion motion, FaceShape shape) {
  ++framesObserved_;
  const Shown shown{
      .at = shape.at,
      .depth = shape.depth,
      .deformed = shape.deformed,
      .deformedClearly = shape.deformed && shape.deformedClearly,
      .blinkCovered = shape.deformed && shape.blinkCovered,
      .weakMouth = shape.deformed && shape.weakMouth,
      .stirred = shape.motion && *shape.motion >= tuning.stirMotion,
      .stirredClearly = shape.motion && *shape.motion >= tuning.clearStirMotion,
  };
  if (shown.depth || shown.deformed || shown.stirred) recent_.push_back(shown);
  std::erase_if(recent_, [&](const Shown& step) { return !(shape.at - step.at <= tuning.shapeRecency); });
  realFace_ = realFace;
  motion_ = motion;
  if (motion == FaceMotion::moving) seenMoving_ = true;
  // Settled means the points were followed and moved too little to judge: a face whose points were lost
  // may still be moving, too fast to follow between two analysed frames (a shaken picture on a slow
  // machine), and a picture's mesh misreads its eyes in a blurred frame.
  if (seenMoving_ && shape.deformed && (motion == FaceMotion::unknown || motion == FaceMotion::still))
    ++settledChangeSteps_;
  const auto planar = readings.find(LivenessCue::planar);
  planarJudged_ = planar != readings.end() && planar->second.confidence > 0;
  if (planarJudged_) ++planarJudgedSteps_;
  const auto planarCounted = [&]() -> std::int64_t {
    const auto it = states_.find(LivenessCue::planar);
    return it == states_.end() ? 0 : it->second.framesCounted;
  };
  const std::int64_t planarCountedBefore = planarCounted();
  for (LivenessCue cue : LivenessCues::allCases) {
    const auto previous = states_.find(cue);
    const std::int64_t counted = previous == states_.end() ? 0 : previous->second.framesCounted;
    const bool fired = previous != states_.end() && previous->second.hasFired;
    LivenessCueState next;
    if (cue == LivenessCue::realFace) {
      next.reading = realFace.mean ? CueReading{*realFace.mean, 1.0F} : CueReading::none();
      next.framesCounted = realFace.frames;
      next.hasFired = fired || realFace.isSpoof(tuning);
    } else {
      const auto it = readings.find(cue);
      next.reading = it == readings.end() ? CueReading::none() : it->second;
      next.framesCounted = counted;
      next.hasFired = fired;
      if (next.reading.confidence > 0 && next.reading.level >= tuning.level(cue)) {
        next.framesCounted = counted + 1;
        next.hasFired = fired || next.framesCounted >= tuning.frames(cue);
      }
    }
    states_[cue] = next;
  }
  // The planar cue's count rose: the motion's verdict was flat.
  if (planarCounted() > planarCountedBefore)
    leansFlat_ = true;
  else if (shape.offPlane)
    leansFlat_ = false;
  return LivenessSnapshot{decision(), mode, states_, realFace_, framesObserved_};
}

std::int64_t LivenessEvaluator::recentCount(bool Shown::*sign) const {
  return std::ranges::count_if(recent_, [&](const Shown& step) { return step.*sign; });
}

LivenessEvidence LivenessEvaluator::evidence() const {
  LivenessEvidence evidence;
  for (LivenessCue cue : {LivenessCue::realFace, LivenessCue::planar, LivenessCue::moire, LivenessCue::glossGlare,
                          LivenessCue::deviceDetected}) {
    const auto it = states_.find(cue);
    if (it == states_.end() || !it->second.hasFired) continue;
    if (cue == LivenessCue::realFace || enabledCues.contains(cue)) {
      evidence.denial = cue;
      break;
    }
  }
  evidence.texture = realFace_.texture(tuning);
  const bool planarOn = enabledCues.contains(LivenessCue::planar);
  // Without the planar cue the motion is nobody's business: the texture alone decides, as without points.
  evidence.motion = planarOn ? motion_ : FaceMotion::notFollowed;
  // A moving picture must not pass before the motion cue could refuse it, nor one that moved and then
  // stopped: it has shown only that it can move. Once stopped, a face that changes its shape has shown
  // more: a live face often settles below what the motion cue can read before it ever read it. Nor
  // while the motion's newest verdict called the face flat: a bent sheet's residual wavers about the
  // flat bar, and one unclear reading between two flat ones let its mouth confirm it.
  evidence.motionOwed =
      planarOn &&
      ((motion_ == FaceMotion::moving && !(planarJudged_ && planarJudgedSteps_ >= tuning.planarFrames)) ||
       (seenMoving_ && planarJudgedSteps_ < tuning.planarFrames && settledChangeSteps_ < tuning.planarFrames) ||
       leansFlat_);
  evidence.depthShown = recentCount(&Shown::depth) >= tuning.planarFrames;
  evidence.changeShown = recentCount(&Shown::deformed) >= tuning.planarFrames ||
                         recentCount(&Shown::deformedClearly) > 0 || recentCount(&Shown::blinkCovered) > 0;
  evidence.stirred = recentCount(&Shown::stirred) > 0;
  evidence.changedClearly = recentCount(&Shown::deformedClearly) > 0;
  evidence.stirredClearly = recentCount(&Shown::stirredClearly) > 0;
  evidence.changeIsWeakMouth =
      recentCount(&Shown::deformed) > 0 && recentCount(&Shown::weakMouth) == recentCount(&Shown::deformed);
  if (mode == LivenessMode::strict && enabledCues.contains(LivenessCue::headTurn)) {
    const auto it = states_.find(LivenessCue::headTurn);
    evidence.headTurnOwed = it == states_.end() || !it->second.hasFired;
    evidence.changeRequired = true;
  }
  return evidence;
}

LivenessDecision LivenessEvaluator::decision() const { return LivenessFusion::decide(evidence()); }

}  // namespace quorvale
