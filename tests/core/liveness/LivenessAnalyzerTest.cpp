#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <random>
#include <stdexcept>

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

TEST(LivenessAnalyzer, StartsFromTheInitialSnapshot) {
  const LivenessAnalyzer analyzer(LivenessMode::strict);
  EXPECT_EQ(analyzer.lastSnapshot(), LivenessSnapshot::initial());
  EXPECT_EQ(analyzer.lastPlanarity(), PlanarityResult::empty());
}

}  // namespace
}  // namespace quorvale
