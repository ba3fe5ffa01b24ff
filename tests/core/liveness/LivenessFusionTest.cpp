// The fusion rule on plain values: which evidence confirms, which waits (and for what), which denies.

#include <gtest/gtest.h>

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
  struct Case {
    const char* name;
    LivenessEvidence evidence;
    LivenessDecision expected;
  };
  const std::vector<Case> cases{
      // Texture never confirms alone: a sharp print on a stand looks livelier than a live face in dim light.
      {"still print on a stand: high texture, no shape", {std::nullopt, T::high, M::still}, waiting(face)},
      {"still, moderate texture, no shape", {std::nullopt, T::moderate, M::still}, waiting(face)},
      {"still live face that blinked, moderate texture", {std::nullopt, T::moderate, M::still, false, true}, confirmed},
      {"still live face that blinked, high texture", {std::nullopt, T::high, M::still, false, true}, confirmed},
      {"shape but low texture", {std::nullopt, T::low, M::still, false, true}, waiting(face)},
      {"read moving face, high texture, no head", {std::nullopt, T::high, M::moving}, waiting(face)},
      {"read moving face with a head's depth", {std::nullopt, T::moderate, M::moving, false, true}, confirmed},
      // Motion under the gate waits for nothing but evidence: with it, it confirms.
      {"drifting under the gate, no shape", {std::nullopt, T::high, M::unknown}, waiting(face)},
      {"drifting under the gate, with shape", {std::nullopt, T::moderate, M::unknown, false, true}, confirmed},
      // Motion owed to the planar cue: never live, whatever else.
      {"moving, not read yet, with shape", {std::nullopt, T::high, M::moving, true, true}, waiting(motion)},
      {"moved once, now still, not read", {std::nullopt, T::high, M::still, true, true}, waiting(motion)},
      {"not read and no shape", {std::nullopt, T::moderate, M::moving, true}, waiting(motion | face)},
      // Without followed points only a change of shape can show life.
      {"no points, high texture", {std::nullopt, T::high, M::notFollowed}, waiting(face)},
      {"no points, a blink", {std::nullopt, T::moderate, M::notFollowed, false, true}, confirmed},
      // Strict mode's head turn.
      {"strict, turn owed", {std::nullopt, T::high, M::still, false, true, true}, waiting(turn)},
      {"strict, turn and evidence owed",
       {std::nullopt, T::moderate, M::still, false, false, true},
       waiting(face | turn)},
      // Denials win over everything.
      {"surely a spoof, with depth",
       {std::nullopt, T::spoof, M::moving, false, true},
       LivenessDecision::denied(LivenessCue::realFace)},
      {"planar fired, high texture and shape",
       {LivenessCue::planar, T::high, M::still, false, true},
       LivenessDecision::denied(LivenessCue::planar)},
      {"glare fired while waiting",
       {LivenessCue::glossGlare, T::low, M::unknown, true},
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
  for (const bool depth : {true, false}) {
    LivenessEvaluator evaluator;
    const FaceMotion motion = depth ? FaceMotion::moving : FaceMotion::still;
    const std::map<LivenessCue, CueReading> read{{LivenessCue::planar, {0, 1}}};
    const FaceShape shown{depth, !depth};
    // A moving face owes the planar cue its second reading first.
    const auto waitingFirst =
        depth ? LivenessDecision::waiting(LivenessNeeds::realFace() | LivenessNeeds::motion()) : waitingForFace;
    EXPECT_EQ(evaluator.step(read, soft, motion).decision, waitingFirst);
    EXPECT_EQ(evaluator.step(read, soft, motion, shown).decision, waitingForFace);
    EXPECT_EQ(evaluator.step(read, average(0.97F, 8, 0.97F, 0.95F), motion).decision, waitingForFace);
    EXPECT_EQ(evaluator.step(read, soft, motion, shown).decision, LivenessDecision::confirmed());
    EXPECT_EQ(evaluator.step(read, soft, FaceMotion::still).decision, LivenessDecision::confirmed());
    EXPECT_TRUE(evaluator.evidence().shapeShown);
    evaluator.reset();
    EXPECT_FALSE(evaluator.evidence().shapeShown);
  }
}

}  // namespace
}  // namespace quorvale
