// The fusion rule on plain values: which evidence confirms, which waits (and for what), which denies.

#include <gtest/gtest.h>

#include <map>

#include "QuorvaleUnlockCore/liveness/LivenessEvaluator.h"
#include "QuorvaleUnlockCore/liveness/LivenessFusion.h"

namespace quorvale {
namespace {

TEST(LivenessFusion, EvidenceTable) {
  using T = TextureLevel;
  using M = FaceMotion;
  const auto confirmed = LivenessDecision::confirmed();
  const auto face = LivenessNeeds::realFace();
  const auto motion = LivenessNeeds::motion();
  const auto turn = LivenessNeeds::headTurn();
  const auto waiting = [](LivenessNeeds needs) { return LivenessDecision::waiting(needs); };
  enum Flag { owed, depth, change, turnOwed, stirred, clearChange, clearStir, strict };
  const auto ev = [](T texture, M motion, std::initializer_list<Flag> flags,
                     std::optional<LivenessCue> denial = std::nullopt) {
    LivenessEvidence e;
    e.denial = denial;
    e.texture = texture;
    e.motion = motion;
    for (const Flag f : flags) {
      e.motionOwed |= f == owed;
      e.depthShown |= f == depth;
      e.changeShown |= f == change;
      e.headTurnOwed |= f == turnOwed;
      e.changeRequired |= f == strict || f == turnOwed;
      e.stirred |= f == stirred || f == clearStir;
      e.changeShown |= f == clearChange;
      e.changedClearly |= f == clearChange;
      e.stirredClearly |= f == clearStir;
    }
    return e;
  };
  struct Case {
    const char* name;
    LivenessEvidence evidence;
    LivenessDecision expected;
  };
  const std::vector<Case> cases{
      // Texture never confirms alone: a sharp print on a stand looks livelier than a live face in dim light.
      {"still print on a stand: high texture, no shape", ev(T::high, M::still, {}), waiting(face)},
      {"still, moderate texture, no shape", ev(T::moderate, M::still, {}), waiting(face)},
      {"still live face that blinked, high texture", ev(T::high, M::still, {change, stirred}), confirmed},
      // With a texture only moderately live one more sign must be strong: a hole print with a live eye behind
      // it on a trembling stand, or a warped photo on a laptop, is weak in all three.
      {"weak texture, change and stir: a hole print on a trembling stand", ev(T::moderate, M::still, {change, stirred}),
       waiting(face)},
      {"moderate texture, a clear blink", ev(T::moderate, M::still, {clearChange, stirred}), confirmed},
      {"moderate texture, a blink on a face that moved clearly", ev(T::moderate, M::unknown, {change, clearStir}),
       confirmed},
      {"a clear blink on a face that never stirred", ev(T::moderate, M::still, {clearChange}), waiting(face)},
      {"shape but low texture", ev(T::low, M::still, {change, stirred}), waiting(face)},
      // A blink or a word on a face that never stirred: a warped photo, or a hole print with a live eye or
      // mouth behind it, on a stand.
      {"warped blink on a stand, high texture", ev(T::high, M::still, {change}), waiting(face)},
      {"live eye behind a hole, drifting under the gate", ev(T::moderate, M::unknown, {change}), waiting(face)},
      {"read moving face, high texture, no head", ev(T::high, M::moving, {}), waiting(face)},
      {"read moving face with a head's depth", ev(T::high, M::moving, {depth, stirred}), confirmed},
      // Depth comes from points moving past the planar gate; no separate stir is asked of it.
      {"a head's depth, stir already out of date", ev(T::high, M::still, {depth}), confirmed},
      // A print bent in a hand, its bend changing between frames, fits the head better than any still
      // sheet, with a texture the real-face pair finds only moderately live.
      {"a head's depth, moderate texture: a print bent in a hand", ev(T::moderate, M::moving, {depth, clearStir}),
       waiting(face)},
      {"a head's depth and a blink, moderate texture", ev(T::moderate, M::moving, {depth, change, clearStir}),
       confirmed},
      // Motion under the gate waits for nothing but evidence: with it, it confirms.
      {"drifting under the gate, no shape", ev(T::high, M::unknown, {stirred}), waiting(face)},
      {"drifting under the gate, with shape", ev(T::high, M::unknown, {change, stirred}), confirmed},
      // Motion owed to the planar cue: never live, whatever else.
      {"moving, not read yet, with shape", ev(T::high, M::moving, {owed, depth, stirred}), waiting(motion)},
      {"moved once, now still, not read", ev(T::high, M::still, {owed, change, stirred}), waiting(motion)},
      {"not read and no shape", ev(T::moderate, M::moving, {owed, stirred}), waiting(motion | face)},
      // Without followed points only a change of shape can show life, and nothing can be asked of the motion.
      {"no points, high texture", ev(T::high, M::notFollowed, {}), waiting(face)},
      {"no points, a blink, high texture", ev(T::high, M::notFollowed, {change}), confirmed},
      {"no points, a blink near its minimum, moderate texture", ev(T::moderate, M::notFollowed, {change}),
       waiting(face)},
      {"no points, a clear blink, moderate texture", ev(T::moderate, M::notFollowed, {clearChange}), confirmed},
      // Strict mode's head turn.
      {"strict, turn owed", ev(T::high, M::still, {change, turnOwed, stirred}), waiting(turn)},
      {"strict, turn and evidence owed", ev(T::moderate, M::still, {turnOwed, stirred}), waiting(face | turn)},
      // The turn is read from the pairs a head's depth is: the depth is no second sign beside it.
      {"strict, turned, a head's depth only", ev(T::high, M::moving, {strict, depth, clearStir}), waiting(face)},
      {"strict, turned, a head's depth and a blink", ev(T::high, M::moving, {strict, depth, change, clearStir}),
       confirmed},
      {"strict, turned, a blink", ev(T::high, M::still, {strict, change, stirred}), confirmed},
      {"strict, a head's depth, turn owed", ev(T::high, M::moving, {depth, turnOwed, clearStir}), waiting(face | turn)},
      // Denials win over everything.
      {"surely a spoof, with depth", ev(T::spoof, M::moving, {depth, stirred}),
       LivenessDecision::denied(LivenessCue::realFace)},
      {"planar fired, high texture and shape", ev(T::high, M::still, {change, stirred}, LivenessCue::planar),
       LivenessDecision::denied(LivenessCue::planar)},
      {"glare fired while waiting", ev(T::low, M::unknown, {owed}, LivenessCue::glossGlare),
       LivenessDecision::denied(LivenessCue::glossGlare)},
  };
  for (const auto& c : cases) EXPECT_EQ(LivenessFusion::decide(c.evidence), c.expected) << c.name;
}

RealFaceAverage average(float mean, std::int64_t frames, float latest, std::optional<float> lowest = std::nullopt) {
  RealFaceAverage a;
  a.mean = mean;
  a.frames = frames;
  a.latest = AntiSpoofScore{latest, latest, latest};
  a.lowest = lowest;
  return a;
}

// Textures the rule reads as high and as only moderately live.
RealFaceAverage highTexture() { return average(0.95F, 8, 0.95F, 0.9F); }
RealFaceAverage moderateTexture() { return average(0.75F, 8, 0.75F, 0.6F); }
// The planar cue read the face and did not find it flat: the motion owes no verdict.
const std::map<LivenessCue, CueReading>& planarNotFlat() {
  static const std::map<LivenessCue, CueReading> read{{LivenessCue::planar, {0, 1}}};
  return read;
}

TEST(LivenessFusion, TextureLevelsTable) {
  const auto& tuning = LivenessTuning::standard();
  struct Case {
    const char* name;
    RealFaceAverage average;
    TextureLevel expected;
  };
  const std::vector<Case> cases{
      {"high and steady", average(0.95F, 8, 0.9F, 0.8F), TextureLevel::high},
      {"high but one score fell under the floor", average(0.9F, 8, 0.9F, 0.3F), TextureLevel::moderate},
      {"soft light", average(0.55F, 8, 0.6F, 0.2F), TextureLevel::moderate},
      {"at the moderate bound", average(tuning.moderateThreshold, 4, 0.4F), TextureLevel::moderate},
      {"too few scores", average(0.95F, 3, 0.9F), TextureLevel::low},
      {"under the moderate bound", average(0.39F, 8, 0.4F), TextureLevel::low},
      // A low mean early in a look is no verdict: grain lowers a live face's scores that far.
      {"low, as grain makes a live face", average(0.3F, 6, 0.3F), TextureLevel::low},
      {"surely a spoof", average(0.1F, 6, 0.1F), TextureLevel::spoof},
      {"surely a spoof, too few scores", average(0.1F, 5, 0.1F), TextureLevel::low},
      {"nothing yet", RealFaceAverage::empty(), TextureLevel::low},
  };
  for (const auto& c : cases) EXPECT_EQ(c.average.texture(tuning), c.expected) << c.name;
}

// Through the evaluator: shape seen in the planar cue's frame count of steps lets a moderately live
// face confirm, once and for the rest of the look; a single step of it does not, nor a high texture.
TEST(LivenessFusion, EvaluatorCountsShapeEvidence) {
  const auto soft = average(0.55F, 8, 0.6F, 0.2F);
  const auto waitingForFace = LivenessDecision::waiting(LivenessNeeds::realFace());
  const auto high = average(0.97F, 8, 0.97F, 0.95F);
  for (const bool depth : {true, false}) {
    // A head's depth counts on its own only with a clearly live texture.
    const auto texture = depth ? high : soft;
    LivenessEvaluator evaluator;
    const FaceMotion motion = depth ? FaceMotion::moving : FaceMotion::still;
    const auto& read = planarNotFlat();
    const FaceShape shown{depth, !depth, 0, 0.02};
    // A moving face owes the planar cue its second reading first.
    const auto waitingFirst =
        depth ? LivenessDecision::waiting(LivenessNeeds::realFace() | LivenessNeeds::motion()) : waitingForFace;
    EXPECT_EQ(evaluator.step(read, texture, motion).decision, waitingFirst);
    EXPECT_EQ(evaluator.step(read, texture, motion, shown).decision, waitingForFace);
    EXPECT_EQ(evaluator.step(read, high, motion).decision, waitingForFace);
    EXPECT_EQ(evaluator.step(read, texture, motion, shown).decision, LivenessDecision::confirmed());
    EXPECT_EQ(evaluator.step(read, texture, FaceMotion::still).decision, LivenessDecision::confirmed());
    EXPECT_TRUE(depth ? evaluator.evidence().depthShown : evaluator.evidence().changeShown);
    evaluator.reset();
    EXPECT_FALSE(evaluator.evidence().depthShown || evaluator.evidence().changeShown);
  }
}

// A change of shape counts only while the face's followed points stirred, just over the floor and recently
// enough; just under it, or long before, it is a picture's rigid stand around a warped or a live feature.
TEST(LivenessFusion, AChangeCountsOnlyOnAFaceThatStirred) {
  const auto& tuning = LivenessTuning::standard();
  const auto live = average(0.9F, 8, 0.9F, 0.85F);
  const auto& read = planarNotFlat();
  struct Case {
    const char* name;
    std::optional<double> stir;  // the followed points' largest motion in the first step
    double stirAt;               // when that step was
    bool confirmed;
  };
  const double just = 1e-4;
  const double last = 0.1;  // the newest step
  const std::vector<Case> cases{
      {"just over the floor", tuning.stirMotion + just, 0.0, true},
      {"just under the floor", tuning.stirMotion - just, 0.0, false},
      {"a picture on a stand", 0.001, 0.0, false},
      {"stirred just within the recency", 0.02, last - (tuning.shapeRecency - 0.05), true},
      {"stirred just too long before", 0.02, last - (tuning.shapeRecency + 0.05), false},
  };
  for (const auto& c : cases) {
    LivenessEvaluator evaluator;
    // The stir, then two steps that each read a blink on a face moving too little to judge.
    evaluator.step(read, live, FaceMotion::unknown, FaceShape{false, false, c.stirAt, c.stir});
    evaluator.step(read, live, FaceMotion::still, FaceShape{false, true, 0.0, 0.001});
    const auto snapshot = evaluator.step(read, live, FaceMotion::still, FaceShape{false, true, last, 0.001});
    EXPECT_EQ(snapshot.decision.isConfirmed(), c.confirmed) << c.name;
    EXPECT_TRUE(evaluator.evidence().changeShown) << c.name;
  }
}

// Where the texture is only moderately live, a change near its minimum counts only on a face that moved
// clearly: just over `clearStirMotion` it does, just under it waits; a high texture or a clear change
// needs no more than the floor.
TEST(LivenessFusion, AModerateTextureNeedsAClearChangeOrAClearStir) {
  const auto& tuning = LivenessTuning::standard();
  const auto high = highTexture();
  const auto moderate = moderateTexture();
  ASSERT_EQ(moderate.texture(tuning), TextureLevel::moderate);
  ASSERT_EQ(high.texture(tuning), TextureLevel::high);
  const auto& read = planarNotFlat();
  const double just = 1e-4;
  struct Case {
    const char* name;
    RealFaceAverage texture;
    double stir;
    bool clearly;  // the change was clear of its minimum
    bool confirmed;
  };
  const std::vector<Case> cases{
      {"moderate, just over the clear stir", moderate, tuning.clearStirMotion + just, false, true},
      {"moderate, just under the clear stir", moderate, tuning.clearStirMotion - just, false, false},
      {"moderate, at the floor, a clear change", moderate, tuning.stirMotion + just, true, true},
      {"high, at the floor", high, tuning.stirMotion + just, false, true},
      {"high, under the floor", high, tuning.stirMotion - just, true, false},
  };
  for (const auto& c : cases) {
    LivenessEvaluator evaluator;
    evaluator.step(read, c.texture, FaceMotion::unknown, FaceShape{false, true, 0.0, c.stir, c.clearly});
    const auto snapshot =
        evaluator.step(read, c.texture, FaceMotion::still, FaceShape{false, true, 0.1, 0.001, c.clearly});
    EXPECT_EQ(snapshot.decision.isConfirmed(), c.confirmed) << c.name;
    EXPECT_TRUE(evaluator.evidence().changeShown) << c.name;
  }
}

// A sheet turned or bent makes its mesh read a mouth from the stir itself: where every recent change is
// a mouth whose lips' own picture barely changed, the stir is no strong sign beside it, and a texture only
// moderately live waits for another.
TEST(LivenessFusion, AClearStirDoesNotStandBesideAWeakMouth) {
  const auto& tuning = LivenessTuning::standard();
  const auto high = highTexture();
  const auto moderate = moderateTexture();
  ASSERT_EQ(moderate.texture(tuning), TextureLevel::moderate);
  ASSERT_EQ(high.texture(tuning), TextureLevel::high);
  const auto& read = planarNotFlat();
  const double stir = tuning.clearStirMotion + 1e-4;
  struct Step {
    double at;
    bool deformed, weakMouth;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    RealFaceAverage texture;
    bool weakOnly, confirmed;
  };
  const double old = tuning.shapeRecency + 0.05;  // the first step is no longer recent at the last
  const std::vector<Case> cases{
      {"two weak mouths, a moderate texture", {{0, true, true}, {0.1, true, true}}, moderate, true, false},
      {"two clear mouths, a moderate texture", {{0, true, false}, {0.1, true, false}}, moderate, false, true},
      {"two weak mouths, a high texture", {{0, true, true}, {0.1, true, true}}, high, true, true},
      {"a weak mouth and a blink", {{0, true, true}, {0.1, true, false}}, moderate, false, true},
      {"a blink no longer recent, two weak mouths",
       {{0, true, false}, {old - 0.1, true, true}, {old, true, true}},
       moderate,
       true,
       false},
      {"a weak mouth, then a still step",
       {{0, true, true}, {0.1, true, true}, {0.2, false, false}},
       moderate,
       true,
       false},
  };
  for (const auto& c : cases) {
    LivenessEvaluator evaluator;
    LivenessSnapshot snapshot = LivenessSnapshot::initial();
    for (const auto& s : c.steps)
      snapshot =
          evaluator.step(read, c.texture, FaceMotion::still,
                         FaceShape{.deformed = s.deformed, .at = s.at, .motion = stir, .weakMouth = s.weakMouth});
    EXPECT_TRUE(evaluator.evidence().changeShown) << c.name;
    EXPECT_EQ(evaluator.evidence().changeIsWeakMouth, c.weakOnly) << c.name;
    EXPECT_EQ(snapshot.decision.isConfirmed(), c.confirmed) << c.name;
  }
}

// A change of shape must show in two analyses, unless it was clear of its minimum or a blink whose eyes'
// picture was covered: a picture's mesh grazes the minimum in one analysis and not the next, while a
// clear blink is read at once. A covered blink near the minimum is no strong sign: with a texture only
// moderately live, something else must be.
TEST(LivenessFusion, AClearChangeOrACoveredBlinkCountsInOneAnalysisOneNearTheMinimumInTwo) {
  const auto live = average(0.9F, 8, 0.9F, 0.85F);
  const auto moderate = moderateTexture();
  ASSERT_EQ(live.texture(LivenessTuning::standard()), TextureLevel::high);
  ASSERT_EQ(moderate.texture(LivenessTuning::standard()), TextureLevel::moderate);
  const auto& read = planarNotFlat();
  // Stirred, but not clearly: the stir is no strong sign either.
  const double stir = LivenessTuning::standard().stirMotion + 1e-4;
  struct Step {
    bool deformed, clearly, covered;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool shown, confirmed;
    RealFaceAverage texture;
  };
  const std::vector<Case> cases{
      {"near the minimum, once", {{true, false, false}}, false, false, live},
      {"near the minimum, twice", {{true, false, false}, {true, false, false}}, true, true, live},
      {"clear, once", {{true, true, false}}, true, true, live},
      {"near, then nothing", {{true, false, false}, {false, false, false}}, false, false, live},
      {"clear but not counted", {{false, true, false}}, false, false, live},
      {"a covered blink near the minimum, once", {{true, false, true}}, true, true, live},
      {"a covered blink not counted", {{false, false, true}}, false, false, live},
      {"a covered blink, then nothing", {{true, false, true}, {false, false, false}}, true, true, live},
      {"a covered blink, a moderate texture", {{true, false, true}}, true, false, moderate},
      {"clear, a moderate texture", {{true, true, false}}, true, true, moderate},
  };
  for (const auto& c : cases) {
    LivenessEvaluator evaluator;
    LivenessSnapshot snapshot = LivenessSnapshot::initial();
    double at = 0;
    for (const auto& s : c.steps) {
      snapshot = evaluator.step(read, c.texture, FaceMotion::still,
                                FaceShape{false, s.deformed, at, stir, s.clearly, s.covered});
      at += 0.1;
    }
    EXPECT_EQ(snapshot.decision.isConfirmed(), c.confirmed) << c.name;
    EXPECT_EQ(evaluator.evidence().changeShown, c.shown) << c.name;
  }
}

// A covered blink counts while it is recent, like every change of shape.
TEST(LivenessFusion, ACoveredBlinkFallsWhenItIsNoLongerRecent) {
  const auto live = average(0.9F, 8, 0.9F, 0.85F);
  const auto& read = planarNotFlat();
  const double recency = LivenessTuning::standard().shapeRecency;
  for (const auto& [later, shown] : {std::pair{recency - 0.05, true}, std::pair{recency + 0.05, false}}) {
    LivenessEvaluator evaluator;
    evaluator.step(read, live, FaceMotion::still, FaceShape{false, true, 0.0, 0.02, false, true});
    evaluator.step(read, live, FaceMotion::still, FaceShape{false, false, later, 0.02});
    EXPECT_EQ(evaluator.evidence().changeShown, shown) << later;
  }
}

}  // namespace
}  // namespace quorvale
