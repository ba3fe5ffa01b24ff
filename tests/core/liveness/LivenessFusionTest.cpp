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
      // Texture alone decides only a face that is still, or whose motion the planar cue has read.
      {"still, high texture", {std::nullopt, T::high, M::still}, confirmed},
      {"still, moderate texture, no shape", {std::nullopt, T::moderate, M::still}, waiting(face)},
      {"still, moderate texture, changing shape", {std::nullopt, T::moderate, M::still, false, true}, confirmed},
      {"still, low texture, changing shape", {std::nullopt, T::low, M::still, false, true}, waiting(face)},
      {"read moving face, high texture", {std::nullopt, T::high, M::moving}, confirmed},
      {"read moving face with depth, moderate texture", {std::nullopt, T::moderate, M::moving, false, true}, confirmed},
      {"read moving face without depth, moderate texture", {std::nullopt, T::moderate, M::moving}, waiting(face)},
      // Motion too small to judge but not still, or owed to the planar cue: never live, whatever else.
      {"drifting under the gate, high texture", {std::nullopt, T::high, M::unknown}, waiting(motion)},
      {"drifting under the gate, with shape", {std::nullopt, T::moderate, M::unknown, false, true}, waiting(motion)},
      {"moving, not read yet, high texture", {std::nullopt, T::high, M::moving, true}, waiting(motion)},
      {"moved once, now still, not read", {std::nullopt, T::high, M::still, true, true}, waiting(motion)},
      {"not read and moderate", {std::nullopt, T::moderate, M::moving, true}, waiting(motion | face)},
      // Without followed points the texture decides alone.
      {"no points, high texture", {std::nullopt, T::high, M::notFollowed}, confirmed},
      {"no points, moderate texture", {std::nullopt, T::moderate, M::notFollowed}, waiting(face)},
      // Strict mode's head turn.
      {"strict, turn owed", {std::nullopt, T::high, M::still, false, false, true}, waiting(turn)},
      {"strict, turn and face owed", {std::nullopt, T::moderate, M::still, false, false, true}, waiting(face | turn)},
      // Denials win over everything.
      {"spoof texture, with depth",
       {std::nullopt, T::spoof, M::moving, false, true},
       LivenessDecision::denied(LivenessCue::realFace)},
      {"planar fired, high texture",
       {LivenessCue::planar, T::high, M::still},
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
      {"a spoof", average(0.3F, 6, 0.3F), TextureLevel::spoof},
      {"nothing yet", RealFaceAverage::empty(), TextureLevel::low},
  };
  for (const auto& c : cases) EXPECT_EQ(c.average.texture(tuning), c.expected) << c.name;
}

// Through the evaluator: shape seen in the planar cue's frame count of steps lets a moderately live
// face confirm, once and for the rest of the look; a single step of it does not.
TEST(LivenessFusion, EvaluatorCountsShapeEvidence) {
  const auto soft = average(0.55F, 8, 0.6F, 0.2F);
  const auto waitingForFace = LivenessDecision::waiting(LivenessNeeds::realFace());
  for (const bool depth : {true, false}) {
    LivenessEvaluator evaluator;
    const FaceMotion motion = depth ? FaceMotion::moving : FaceMotion::still;
    const std::map<LivenessCue, CueReading> read{{LivenessCue::planar, {0, 1}}};
    const FaceShape shown{depth, !depth};
    // A moving face owes its depth as well, until it has shown it.
    const auto waitingBefore =
        depth ? LivenessDecision::waiting(LivenessNeeds::realFace() | LivenessNeeds::motion()) : waitingForFace;
    EXPECT_EQ(evaluator.step(read, soft, motion).decision, waitingBefore);
    EXPECT_EQ(evaluator.step(read, soft, motion, shown).decision, waitingBefore);
    EXPECT_EQ(evaluator.step(read, soft, motion).decision, waitingBefore);
    EXPECT_EQ(evaluator.step(read, soft, motion, shown).decision, LivenessDecision::confirmed());
    EXPECT_EQ(evaluator.step(read, soft, FaceMotion::still).decision, LivenessDecision::confirmed());
    EXPECT_TRUE(evaluator.evidence().shapeShown);
    evaluator.reset();
    EXPECT_FALSE(evaluator.evidence().shapeShown);
  }
}

}  // namespace
}  // namespace quorvale
