#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "QuorvaleUnlockCore/liveness/LivenessCues.h"

namespace quorvale {
namespace {

using Verdict = PlanarityResult::Verdict;

LivenessFrame withGlare(double width, float fraction, float cluster) {
  LivenessFrame f;
  f.glare = GlareSample{width, fraction, cluster};
  return f;
}

LivenessFrame turned(double yawDegrees, double noseGain) {
  LivenessFrame f;
  f.yaw = static_cast<float>(yawDegrees * std::numbers::pi / 180);
  f.noseOffsetRatio = noseGain * std::tan(yawDegrees * std::numbers::pi / 180);
  f.hasReliableLandmarks = true;
  return f;
}

std::vector<LivenessFrame> turning(std::vector<double> yaws, double noseGain) {
  std::vector<LivenessFrame> frames;
  for (double y : yaws) frames.push_back(turned(y, noseGain));
  return frames;
}

void expectReading(CueReading actual, CueReading expected, const std::string& what) {
  EXPECT_NEAR(actual.level, expected.level, 1e-3) << what;
  EXPECT_EQ(actual.confidence, expected.confidence) << what;
}

TEST(LivenessCues, EmptyWindowGivesFiveEntries) {
  const auto readings = LivenessCues::readings({}, PlanarityResult::empty(), PlanarityTuning::standard());
  ASSERT_EQ(readings.size(), 5U);
  EXPECT_FALSE(readings.contains(LivenessCue::realFace));
  for (const auto& [cue, reading] : readings) EXPECT_EQ(reading, CueReading::none()) << rawValue(cue);
}

TEST(LivenessCues, ScreenCuesReadTheNewestFrameOnly) {
  auto old = withGlare(200, 0.08F, 1);
  old.moire = MoireSample{30, 128};
  old.deviceOverlapFraction = 1;
  const LivenessFrame newest;
  const std::vector<LivenessFrame> frames{old, newest};
  const auto readings = LivenessCues::readings(frames, PlanarityResult::empty(), PlanarityTuning::standard());
  EXPECT_EQ(readings.at(LivenessCue::glossGlare), CueReading::none());
  EXPECT_EQ(readings.at(LivenessCue::moire), CueReading::none());
  EXPECT_EQ(readings.at(LivenessCue::deviceDetected), CueReading::none());
  const std::vector<LivenessFrame> reversed{newest, old};
  const auto again = LivenessCues::readings(reversed, PlanarityResult::empty(), PlanarityTuning::standard());
  EXPECT_EQ(again.at(LivenessCue::glossGlare), (CueReading{1, 1}));
  EXPECT_EQ(again.at(LivenessCue::moire), (CueReading{1, 1}));
  EXPECT_EQ(again.at(LivenessCue::deviceDetected), (CueReading{1, 1}));
}

TEST(LivenessCues, GlossReadingTable) {
  struct Case {
    LivenessFrame frame;
    CueReading reading;
  };
  const std::vector<Case> cases{
      {withGlare(200, 0.08F, 1.0F), {1, 1}},
      {withGlare(200, 0.02F, 0.2F), {static_cast<float>(0.01 / 0.07 * 0.3), 1}},
      {withGlare(90, 0.08F, 1.0F), {1, 0.5F}},
      {withGlare(50, 0.08F, 1.0F), {1, 0}},
      {withGlare(130, 0.045F, 0.65F), {static_cast<float>(0.5 * (0.3 + 0.7 * 0.5)), 1}},
      {withGlare(400, 0.005F, 1.0F), {0, 1}},
  };
  for (const auto& c : cases) {
    expectReading(
        LivenessCues::glossReading(&c.frame), c.reading,
        std::to_string(c.frame.glare->cropPixelWidth) + " " + std::to_string(c.frame.glare->specularFraction));
  }
  EXPECT_GT(LivenessCues::glossReading(&cases[1].frame).level, 0.04F);  // scattered highlights on 2 % of the crop
  EXPECT_EQ(LivenessCues::glossReading(nullptr), CueReading::none());
  const LivenessFrame none;
  EXPECT_EQ(LivenessCues::glossReading(&none), CueReading::none());
}

TEST(LivenessCues, DeviceAndMoireReadings) {
  LivenessFrame f;
  for (const auto& [fraction, level] : std::vector<std::pair<double, float>>{{1.3, 1}, {0, 0}, {0.4, 0.4F}, {-1, 0}}) {
    f.deviceOverlapFraction = fraction;
    expectReading(LivenessCues::deviceReading(&f), {level, 1}, std::to_string(fraction));
  }
  f.moire = MoireSample{9, 96};
  expectReading(LivenessCues::moireReading(&f), {0.25F, 1}, "moire 9");
  EXPECT_EQ(LivenessCues::moireReading(nullptr), CueReading::none());
  EXPECT_EQ(LivenessCues::deviceReading(nullptr), CueReading::none());
}

TEST(LivenessCues, HeadTurnReadingTable) {
  struct Case {
    const char* name;
    std::vector<LivenessFrame> frames;
    Verdict verdict;
    CueReading reading;
  };
  const std::vector<double> wide{-7.5, -2, 3, 7.5};  // 15 degrees
  const std::vector<Case> cases{
      {"span under 10 degrees", turning({0, 4, 8}, 0.5), Verdict::depth, {0, 1}},
      {"two frames only", turning({-20, 20}, 0.5), Verdict::depth, CueReading::none()},
      {"flat picture cannot prove a turn", turning(wide, 0.5), Verdict::planar, {0, 1}},
      {"nose follows the turn", turning(wide, 0.5), Verdict::unclear, {1, 1}},
      {"nose follows, no planarity evidence", turning(wide, 0.5), Verdict::noEvidence, {1, 1}},
      {"nose against the turn, unclear", turning(wide, -0.5), Verdict::unclear, {0, 1}},
      {"nose against the turn, but depth", turning(wide, -0.5), Verdict::depth, {1, 1}},
  };
  for (const auto& c : cases) expectReading(LivenessCues::headTurnReading(c.frames, c.verdict), c.reading, c.name);
}

// With followed points only depth in them proves a turn: a print turned in a hand reads head angles
// from the landmark model, but its points follow one homography.
TEST(LivenessCues, TrackedHeadTurnNeedsAHeadsDepthInTheFollowedPoints) {
  const std::vector<double> wide{-7.5, -2, 3, 7.5};
  PlanarityResult flat;
  flat.tracked = true;
  flat.verdict = Verdict::unclear;
  const auto head = [](std::int64_t headPairs, std::int64_t fitted) {
    HeadShapeResult r;
    r.headPairs = headPairs;
    r.fittedPairs = fitted;
    return r;
  };
  struct Case {
    const char* name;
    std::vector<LivenessFrame> frames;
    HeadShapeResult head;
    CueReading reading;
  };
  const std::vector<Case> cases{
      {"a head's depth over a wide turn", turning(wide, -0.5), head(3, 4), {1, 1}},
      {"depth that a sheet explains as well", turning(wide, 0.5), head(0, 4), {0, 1}},
      {"a head in half the pairs only", turning(wide, 0.5), head(2, 4), {0, 1}},
      {"a head in two pairs of three", turning(wide, -0.5), head(2, 3), {1, 1}},
      {"points not judged", turning(wide, 0.5), head(0, 0), {0, 1}},
      {"a head, but a narrow turn", turning({0, 4, 8}, 0.5), head(3, 3), {0, 1}},
      {"two frames only", turning({-20, 20}, 0.5), head(3, 3), CueReading::none()},
  };
  // A fold's points miss a homography as a head's do: the planar cue's depth verdict is no head turn
  // while the sheets fit every pair better than the head; with one pair the head explains better, it is.
  PlanarityResult deep = flat;
  deep.verdict = Verdict::depth;
  expectReading(LivenessCues::trackedHeadTurnReading(turning(wide, 0.5), deep, head(0, 4)), {0, 1}, "a fold's depth");
  expectReading(LivenessCues::trackedHeadTurnReading(turning(wide, 0.5), deep, head(1, 8)), {1, 1}, "a head's depth");
  expectReading(LivenessCues::trackedHeadTurnReading(turning(wide, 0.5), flat, head(1, 8)), {0, 1},
                "one head pair without depth");
  PlanarityResult planar = flat;
  planar.verdict = Verdict::planar;
  expectReading(LivenessCues::trackedHeadTurnReading(turning(wide, 0.5), planar, head(3, 4)), {0, 1}, "planar");
  for (const auto& c : cases) {
    expectReading(LivenessCues::trackedHeadTurnReading(c.frames, flat, c.head), c.reading, c.name);
    // The readings take this path whenever the planarity came from followed points.
    expectReading(LivenessCues::readings(c.frames, flat, PlanarityTuning::standard(), c.head).at(LivenessCue::headTurn),
                  c.reading, c.name);
  }
}

TEST(LivenessCues, HeadTurnNeedsParallaxScoreOfPointEight) {
  // Correlation 0.6 is score 0.8: a nose that follows the turn only loosely.
  auto frames = turning({-7.5, -2.5, 2.5, 7.5}, 0.5);
  const std::vector<double> noses{-0.3, 0.3, 0.0, 0.2};  // r with tan(yaw) ≈ 0.53: score ≈ 0.77
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i].noseOffsetRatio = noses[i];
  const auto parallax = LivenessScoring::headTurnParallax(frames);
  ASSERT_LT(parallax.score, 0.8F);
  ASSERT_GT(parallax.score, 0.7F);
  EXPECT_EQ(LivenessCues::headTurnReading(frames, Verdict::unclear), (CueReading{0, 1}));
  EXPECT_EQ(LivenessCues::headTurnReading(frames, Verdict::depth), (CueReading{1, 1}));
}

TEST(LivenessCues, NormalizedTable) {
  struct Case {
    double x, low, high, expected;
  };
  for (const auto& c :
       std::vector<Case>{{5, 5, 5, 0}, {7, 5, 5, 1}, {7.5, 5, 10, 0.5}, {11, 5, 10, 1}, {4, 5, 10, 0}}) {
    EXPECT_DOUBLE_EQ(LivenessCues::normalized(c.x, c.low, c.high), c.expected);
  }
}

}  // namespace
}  // namespace quorvale
