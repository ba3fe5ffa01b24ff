#pragma once
// The rule that turns one look's cue readings and real-face average into waiting, denied or
// confirmed, frame after frame. Fired cues stay fired until reset; the decision is recomputed each step.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleUnlockCore/liveness/AntiSpoofScoring.h"
#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"
#include "QuorvaleUnlockCore/liveness/LivenessFusion.h"

namespace quorvale {

struct LivenessCueState {
  CueReading reading;
  // Steps that counted the cue (never falls); for the real face, the scores in the current average.
  std::int64_t framesCounted = 0;
  bool hasFired = false;

  // framesCounted / required, at most 1; with nothing required, 1 when fired and 0 otherwise.
  float progress(std::int64_t required) const;

  friend bool operator==(const LivenessCueState&, const LivenessCueState&) = default;
};

// The anti-spoof model's running judgement over the newest scores of the current subject.
struct RealFaceAverage {
  std::optional<float> mean;
  std::int64_t frames = 0;
  std::optional<AntiSpoofScore> latest;  // this frame's own score; none when it had none
  std::optional<float> lowest;           // the lowest score in the mean; none when not known
  // Scores in the mean whose crops lay outside the pair's domain, and the mean of the others: only
  // those deny for good.
  std::int64_t outsideFrames = 0;
  std::optional<float> insideMean;

  static RealFaceAverage empty() { return {}; }

  // Live, high and steady: no score in the mean (when known) and not the newest under the frame floor.
  bool isLive(const LivenessTuning& tuning) const;
  bool isSpoof(const LivenessTuning& tuning) const;
  // Live enough to confirm together with shape evidence.
  bool isModeratelyLive(const LivenessTuning& tuning) const;
  TextureLevel texture(const LivenessTuning& tuning) const;

  friend bool operator==(const RealFaceAverage&, const RealFaceAverage&) = default;
};

struct LivenessSnapshot {
  LivenessDecision decision;
  LivenessMode mode = LivenessMode::standard;
  std::map<LivenessCue, LivenessCueState> cueStates;
  RealFaceAverage realFace;
  std::int64_t frameCount = 0;

  static const LivenessSnapshot& initial();

  // The empty state when the snapshot has none for the cue.
  LivenessCueState state(LivenessCue cue) const;

  friend bool operator==(const LivenessSnapshot&, const LivenessSnapshot&) = default;
};

// What one step showed that no sheet gives: the followed points moving as the head's own shape does,
// or a change of shape above the look's jitter.
struct FaceShape {
  bool depth = false;
  bool deformed = false;
  // When the step's frame was taken: shape counts only while recent (`LivenessTuning::shapeRecency`).
  TimePoint at = 0;
  // How far the face's followed points moved as a whole in the step's largest pair, over the face width
  // (`TrackedPairReading::wholeMotion`); none when no points were followed.
  std::optional<double> motion;
  // The change of shape was clear of its minimum, and not a mouth's: one analysis of it is enough.
  bool deformedClearly = false;
  // The change was a blink whose eyes' picture was covered: one analysis of it shows a change, though
  // not a strong sign.
  bool blinkCovered = false;
  // The motion's verdict in this step was depth: the followed points missed every plane.
  bool offPlane = false;
  // The change was a mouth's whose lips' own picture barely changed (`HeadShapeResult::weakMouth`).
  bool weakMouth = false;
  friend bool operator==(const FaceShape&, const FaceShape&) = default;
};

class LivenessEvaluator {
 public:
  LivenessEvaluator(LivenessMode mode = LivenessMode::standard,
                    const LivenessTuning& tuning = LivenessTuning::standard(),
                    std::set<LivenessCue> enabledCues = allCues());

  static std::set<LivenessCue> allCues() { return {LivenessCues::allCases.begin(), LivenessCues::allCases.end()}; }

  LivenessMode mode = LivenessMode::standard;
  LivenessTuning tuning;
  std::set<LivenessCue> enabledCues;

  const std::map<LivenessCue, LivenessCueState>& states() const { return states_; }
  std::int64_t framesObserved() const { return framesObserved_; }
  const RealFaceAverage& realFace() const { return realFace_; }

  // Clears states, the step count and the average; mode, tuning and enabled cues stay.
  void reset();
  // Nothing is confirmed while the face moves enough to judge before the planar cue has read it in this
  // step and in at least its frame count of steps (a face seen moving once in the look still needs
  // those readings after it stops), nor while the newest flat-or-depth verdict was flat. Shape shown in
  // the planar cue's frame count of steps within the newest `shapeRecency` seconds (one step for a clear
  // change or a covered blink), with a moderately live texture or better, confirms, on the terms
  // `LivenessFusion::decide` sets (a head's depth alone only with a high texture, never in strict mode);
  // nothing else does.
  LivenessSnapshot step(const std::map<LivenessCue, CueReading>& readings, const RealFaceAverage& realFace,
                        FaceMotion motion = FaceMotion::notFollowed, FaceShape shape = {});
  LivenessDecision decision() const;
  // What the decision is made of, as it stands.
  LivenessEvidence evidence() const;

 private:
  std::map<LivenessCue, LivenessCueState> states_;
  std::int64_t framesObserved_ = 0;
  RealFaceAverage realFace_;
  FaceMotion motion_ = FaceMotion::notFollowed;
  bool planarJudged_ = false;           // in the newest step
  std::int64_t planarJudgedSteps_ = 0;  // never falls
  bool seenMoving_ = false;
  // The newest step the motion's verdict was flat or depth, it was flat: the planar cue counted it.
  bool leansFlat_ = false;
  // A step that showed a head's depth, a change of shape or a stir, and what it showed: shown signs count
  // while recent, so that one warped blink does not unlock for the rest of the look.
  struct Shown {
    TimePoint at = 0;
    bool depth = false;
    bool deformed = false;
    bool deformedClearly = false;
    bool blinkCovered = false;
    bool weakMouth = false;
    bool stirred = false;         // followed points that moved at least `stirMotion`
    bool stirredClearly = false;  // ... at least `clearStirMotion`
  };
  std::vector<Shown> recent_;
  std::int64_t recentCount(bool Shown::*sign) const;
  // Changes of shape read after the face was seen moving, in steps where its points were followed and
  // moved too little to judge: a picture that moved and settled shows none.
  std::int64_t settledChangeSteps_ = 0;
};

}  // namespace quorvale
