#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <opencv2/core.hpp>
#include <random>
#include <stdexcept>
#include <string>

#include "QuorvaleUnlockCore/liveness/LivenessAnalyzer.h"
#include "tests/support/LivenessScenes.h"
#include "tests/support/MeshFaces.h"

namespace quorvale {
namespace {

LivenessFrame scored(TimePoint t, std::optional<float> live) {
  LivenessFrame f;
  f.timestamp = t;
  if (live) f.antiSpoof = AntiSpoofScore{*live, *live, *live};
  return f;
}

// The same, with the mesh of a face whose eyes are shut at every fifth tenth of a second: a blink's
// change of shape, which no picture gives.
LivenessFrame blinking(TimePoint t, std::optional<float> live) {
  LivenessFrame f = scored(t, live);
  std::mt19937 rng(1);
  const bool shut = std::lround(t * 10) % 5 == 2;
  f.mesh = test::meshOf({.eyeOpening = shut ? 0.005 : 0.06}, rng);
  return f;
}

const Uuid kAlice = *Uuid::parse("6F1C2C7E-0A37-4E3B-9A52-2B1D8A1E7C01");
const Uuid kBob = *Uuid::parse("0B6E4A2F-9C1D-4F6A-8E3B-5D7C9A0B1E22");

TEST(LivenessAnalyzer, WindowKeepsFramesUpToExactlyItsDuration) {
  LivenessAnalyzer analyzer;
  analyzer.analyze(scored(100, std::nullopt), std::nullopt);
  analyzer.analyze(scored(101, std::nullopt), std::nullopt);
  analyzer.analyze(scored(102, std::nullopt), std::nullopt);
  EXPECT_EQ(analyzer.frames().size(), 3U);
  analyzer.analyze(scored(102.01, std::nullopt), std::nullopt);
  ASSERT_EQ(analyzer.frames().size(), 3U);
  EXPECT_EQ(analyzer.frames().front().timestamp, 101);
  EXPECT_EQ(analyzer.frames().back().timestamp, 102.01);
  EXPECT_EQ(analyzer.windowDuration(), 2.0);
}

TEST(LivenessAnalyzer, ScoresOutliveTheirFramesByHalfAWindow) {
  LivenessAnalyzer analyzer;
  analyzer.analyze(scored(100, 0.9F), kAlice);
  auto snapshot = analyzer.analyze(scored(102.9, std::nullopt), kAlice);
  EXPECT_EQ(analyzer.frames().size(), 1U);  // the scored frame has left the window
  EXPECT_EQ(snapshot.realFace.frames, 1);
  EXPECT_FLOAT_EQ(*snapshot.realFace.mean, 0.9F);
  EXPECT_FALSE(snapshot.realFace.latest);  // this frame has no score of its own
  snapshot = analyzer.analyze(scored(103.01, std::nullopt), kAlice);
  EXPECT_EQ(snapshot.realFace.frames, 0);
  EXPECT_FALSE(snapshot.realFace.mean);
}

TEST(LivenessAnalyzer, AveragesOnlyTheSubjectsOwnScores) {
  LivenessAnalyzer analyzer;
  for (int i = 0; i < 4; ++i) {
    analyzer.analyze(blinking(10 + 0.1 * i, 0.95F), kAlice);
    analyzer.analyze(blinking(10.05 + 0.1 * i, 0.1F), kBob);
  }
  analyzer.analyze(blinking(10.5, 0.5F), std::nullopt);
  auto alice = analyzer.analyze(blinking(10.6, 0.95F), kAlice);
  EXPECT_EQ(alice.realFace.frames, 5);
  EXPECT_FLOAT_EQ(*alice.realFace.mean, 0.95F);
  EXPECT_EQ(alice.decision, LivenessDecision::confirmed());
  auto nobody = analyzer.analyze(scored(10.7, 0.7F), std::nullopt);
  EXPECT_EQ(nobody.realFace.frames, 2);
  EXPECT_FLOAT_EQ(*nobody.realFace.mean, 0.6F);
}

// A sharp picture that the real-face model takes for live, held still: however high its scores, without
// a change of shape it is never confirmed; the same scores with a blink are.
TEST(LivenessAnalyzer, AHighScoreAloneNeverConfirms) {
  for (const bool blinks : {false, true}) {
    LivenessAnalyzer analyzer;
    LivenessSnapshot snapshot;
    for (int i = 0; i < 30; ++i)
      snapshot = analyzer.analyze(blinks ? blinking(50 + 0.1 * i, 0.99F) : scored(50 + 0.1 * i, 0.99F), kAlice);
    EXPECT_EQ(snapshot.decision.isConfirmed(), blinks);
    EXPECT_EQ(analyzer.lastHeadShape().changed, blinks);
  }
}

TEST(LivenessAnalyzer, AveragesTheNewestEightScores) {
  LivenessAnalyzer analyzer;
  LivenessSnapshot snapshot;
  // Scores 0.2 s apart: the newest eight reach back further than the averaged second.
  for (int i = 0; i < 12; ++i) snapshot = analyzer.analyze(scored(20 + 0.2 * i, i < 4 ? 0.0F : 1.0F), kAlice);
  EXPECT_EQ(snapshot.realFace.frames, 8);
  EXPECT_FLOAT_EQ(*snapshot.realFace.mean, 1.0F);
  analyzer.tuning.averagedFrames = 10;
  snapshot = analyzer.analyze(scored(22.4, 1.0F), kAlice);
  EXPECT_EQ(snapshot.realFace.frames, 10);
  EXPECT_FLOAT_EQ(*snapshot.realFace.mean, 0.9F);
}

// A score whose crop lay outside the pair's domain counts in the mean but never in a denial: a live face
// in soft light whose scores stay low waits, where the same scores from ordinary crops deny.
TEST(LivenessAnalyzer, ScoresOfCropsOutsideTheDomainNeverDeny) {
  struct Case {
    const char* name;
    int outside;  // of the newest eight scores, all 0.05
    bool denied;
    std::optional<float> insideMean;
  };
  for (const Case c :
       {Case{"all inside", 0, true, 0.05F}, Case{"two outside: six inside still deny", 2, true, 0.05F},
        Case{"three outside: five inside are too few", 3, false, 0.05F}, Case{"all outside", 8, false, std::nullopt}}) {
    LivenessAnalyzer analyzer;
    LivenessSnapshot snapshot;
    for (int i = 0; i < 8; ++i) {
      LivenessFrame f = scored(20 + 0.2 * i, 0.05F);
      f.antiSpoof->outsideDomain = i < c.outside;
      snapshot = analyzer.analyze(f, kAlice);
    }
    EXPECT_EQ(snapshot.realFace.frames, 8) << c.name;
    EXPECT_EQ(snapshot.realFace.outsideFrames, c.outside) << c.name;
    EXPECT_FLOAT_EQ(*snapshot.realFace.mean, 0.05F) << c.name;
    EXPECT_EQ(snapshot.realFace.insideMean.has_value(), c.insideMean.has_value()) << c.name;
    if (c.insideMean) {
      EXPECT_FLOAT_EQ(*snapshot.realFace.insideMean, *c.insideMean) << c.name;
    }
    EXPECT_EQ(snapshot.decision.isDenied(), c.denied) << c.name;
  }
  // The inside scores' own mean decides: low outside scores beside high inside ones deny nothing.
  LivenessAnalyzer analyzer;
  LivenessSnapshot snapshot;
  for (int i = 0; i < 8; ++i) {
    LivenessFrame f = scored(20 + 0.2 * i, i < 2 ? 0.0F : 0.2F);
    f.antiSpoof->outsideDomain = i < 2;
    snapshot = analyzer.analyze(f, kAlice);
  }
  EXPECT_FLOAT_EQ(*snapshot.realFace.mean, 0.15F);
  EXPECT_FLOAT_EQ(*snapshot.realFace.insideMean, 0.2F);
  EXPECT_FALSE(snapshot.decision.isDenied());
}

// A fast camera's scores are averaged over the newest second, so a dip of a fifth of a second weighs
// what it weighs at a slow camera's rate.
TEST(LivenessAnalyzer, AveragesTheNewestSecondWhenItHoldsMoreThanEightScores) {
  LivenessAnalyzer analyzer;
  LivenessSnapshot snapshot;
  for (int i = 0; i < 40; ++i) snapshot = analyzer.analyze(scored(20 + i / 30.0, i >= 34 ? 0.1F : 0.6F), kAlice);
  EXPECT_GE(snapshot.realFace.frames, 30);  // the newest second of scores
  EXPECT_LE(snapshot.realFace.frames, 31);
  EXPECT_FALSE(snapshot.decision.isDenied()) << *snapshot.realFace.mean;
  EXPECT_FLOAT_EQ(*snapshot.realFace.lowest, 0.1F);
}

TEST(LivenessAnalyzer, FrameWithoutScoreKeepsTheFaceUnconfirmed) {
  LivenessAnalyzer analyzer;
  for (int i = 0; i < 5; ++i) analyzer.analyze(blinking(30 + 0.1 * i, 0.97F), kAlice);
  EXPECT_EQ(analyzer.lastSnapshot().decision, LivenessDecision::confirmed());
  const auto snapshot = analyzer.analyze(blinking(30.6, std::nullopt), kAlice);
  EXPECT_FLOAT_EQ(*snapshot.realFace.mean, 0.97F);
  EXPECT_FALSE(snapshot.realFace.latest);
  EXPECT_EQ(snapshot.decision, LivenessDecision::waiting(LivenessNeeds::realFace()));
}

// A frame the anti-spoof pair skipped carries the newest score: it stands as the frame's own, but the
// average counts it once.
TEST(LivenessAnalyzer, AScoreRepeatedForASkippedFrameIsNotCountedAgain) {
  LivenessAnalyzer analyzer;
  for (int i = 0; i < 5; ++i) analyzer.analyze(blinking(30 + 0.1 * i, 0.97F), kAlice);
  LivenessFrame repeated = blinking(30.6, 0.2F);
  repeated.antiSpoofRepeated = true;
  const auto snapshot = analyzer.analyze(repeated, kAlice);
  EXPECT_EQ(snapshot.realFace.frames, 5);
  EXPECT_FLOAT_EQ(*snapshot.realFace.mean, 0.97F);
  ASSERT_TRUE(snapshot.realFace.latest);
  EXPECT_FLOAT_EQ(snapshot.realFace.latest->live, 0.2F);
}

TEST(LivenessAnalyzer, SettingsTakeEffectAtTheNextAnalysisAndResetForgets) {
  LivenessAnalyzer analyzer;
  for (int i = 0; i < 5; ++i) analyzer.analyze(blinking(40 + 0.1 * i, 0.97F), kAlice);
  EXPECT_EQ(analyzer.lastSnapshot().decision, LivenessDecision::confirmed());
  analyzer.mode = LivenessMode::strict;
  EXPECT_EQ(analyzer.lastSnapshot().mode, LivenessMode::standard);
  const auto strict = analyzer.analyze(blinking(40.5, 0.97F), kAlice);
  EXPECT_EQ(strict.mode, LivenessMode::strict);
  EXPECT_EQ(strict.decision, LivenessDecision::waiting(LivenessNeeds::headTurn()));
  EXPECT_EQ(strict.frameCount, 6);

  analyzer.reset();
  EXPECT_EQ(analyzer.lastSnapshot(), LivenessSnapshot::initial());
  EXPECT_EQ(analyzer.lastPlanarity(), PlanarityResult::empty());
  EXPECT_EQ(analyzer.lastHeadShape(), HeadShapeResult::empty());
  EXPECT_TRUE(analyzer.frames().empty());
  EXPECT_EQ(analyzer.mode, LivenessMode::strict);
  const auto fresh = analyzer.analyze(blinking(40.6, 0.97F), kAlice);
  EXPECT_EQ(fresh.frameCount, 1);
  EXPECT_EQ(fresh.realFace.frames, 1);  // the old scores are gone
}

// A face turning to and fro at 30 frames a second from `start`: its mesh, and points followed on a head
// (or, `flat`, on a picture) of which a few are lost and found again now and then.
LivenessFrame turning(TimePoint start, int i, bool flat) {
  std::mt19937 rng{std::uint32_t(i)};
  std::normal_distribution<double> grain(0, 0.2);
  const double t = i / 30.0;
  const test::MeshFace face{.yaw = 25 * std::sin(2 * std::numbers::pi * t / 2.4),
                            .pitch = 6 * std::sin(2 * std::numbers::pi * t / 1.7)};
  LivenessFrame f = scored(start + t, 0.97F);
  f.faceWidth = face.width;
  f.mesh = test::meshOf(face, rng);
  std::int64_t id = 0;
  for (double y = -0.25; y <= 0.26; y += 0.05)
    for (double x = -0.35; x <= 0.36; x += 0.05, ++id) {
      if ((i / 10 + id) % 13 == 0) continue;
      const Point p = test::projectFacePoint(face, x, y, flat ? 0.0 : test::headDepth(x, y));
      f.trackedPoints.push_back({id, {p.x + grain(rng), p.y + grain(rng)}});
    }
  return f;
}

// The analyzer keeps what it read of each pair of frames for the later frames that meet the pair again; what
// it gives must be what the window's frames give read afresh, also when its settings change and when a
// look's times start over without a reset.
TEST(LivenessAnalyzer, PairsReadOnceGiveWhatTheWindowGivesReadAfresh) {
  LivenessAnalyzer analyzer;
  std::int64_t depthFits = 0, headFits = 0;
  const auto analyzeAndCompare = [&](const LivenessFrame& frame, const std::string& when) {
    analyzer.analyze(frame, kAlice);
    const auto& frames = analyzer.frames();
    ASSERT_EQ(analyzer.lastPlanarity(), Planarity::evaluate(frames, analyzer.planarityTuning)) << when;
    ASSERT_EQ(analyzer.lastHeadShape(), HeadShape::evaluate(frames, analyzer.planarityTuning, analyzer.headShapeTuning))
        << when;
    depthFits += analyzer.lastPlanarity().pairs;
    headFits += analyzer.lastHeadShape().fittedPairs;
  };
  for (int i = 0; i < 120; ++i) analyzeAndCompare(turning(10, i, false), "a head, frame " + std::to_string(i));
  EXPECT_GT(depthFits, 0);
  EXPECT_GT(headFits, 0);
  // Gates that the pairs already read would pass or fail otherwise.
  analyzer.planarityTuning.trackedMotionGate = 0.06;
  analyzer.headShapeTuning.depthResidual = 0.006;
  for (int i = 120; i < 150; ++i) analyzeAndCompare(turning(10, i, false), "gates raised, frame " + std::to_string(i));
  analyzer.planarityTuning = PlanarityTuning::standard();
  analyzer.headShapeTuning = HeadShapeTuning::standard();
  for (int i = 150; i < 180; ++i) analyzeAndCompare(turning(10, i, false), "gates back, frame " + std::to_string(i));
  // A picture at times the window still holds, and then on: once the head's frames are gone, the same
  // times name other frames.
  for (int i = 150; i < 300; ++i) analyzeAndCompare(turning(10, i, true), "a picture, frame " + std::to_string(i));
}

TEST(LivenessAnalyzer, StartsFromTheInitialSnapshot) {
  const LivenessAnalyzer analyzer(LivenessMode::strict);
  EXPECT_EQ(analyzer.lastSnapshot(), LivenessSnapshot::initial());
  EXPECT_EQ(analyzer.lastPlanarity(), PlanarityResult::empty());
}

}  // namespace
}  // namespace quorvale
