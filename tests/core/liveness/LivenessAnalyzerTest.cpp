#include <cmath>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <stdexcept>

#include "QuorvaleUnlockCore/liveness/LivenessAnalyzer.h"
#include "tests/support/LivenessScenes.h"

namespace quorvale {
namespace {

LivenessFrame scored(TimePoint t, std::optional<float> live) {
  LivenessFrame f;
  f.timestamp = t;
  if (live) f.antiSpoof = AntiSpoofScore{*live, *live, *live};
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
    analyzer.analyze(scored(10 + 0.1 * i, 0.95F), kAlice);
    analyzer.analyze(scored(10.05 + 0.1 * i, 0.1F), kBob);
  }
  analyzer.analyze(scored(10.5, 0.5F), std::nullopt);
  auto alice = analyzer.analyze(scored(10.6, 0.95F), kAlice);
  EXPECT_EQ(alice.realFace.frames, 5);
  EXPECT_FLOAT_EQ(*alice.realFace.mean, 0.95F);
  EXPECT_EQ(alice.decision, LivenessDecision::confirmed());
  auto nobody = analyzer.analyze(scored(10.7, 0.7F), std::nullopt);
  EXPECT_EQ(nobody.realFace.frames, 2);
  EXPECT_FLOAT_EQ(*nobody.realFace.mean, 0.6F);
}

TEST(LivenessAnalyzer, AveragesTheNewestEightScores) {
  LivenessAnalyzer analyzer;
  LivenessSnapshot snapshot;
  for (int i = 0; i < 12; ++i) snapshot = analyzer.analyze(scored(20 + 0.05 * i, i < 4 ? 0.0F : 1.0F), kAlice);
  EXPECT_EQ(snapshot.realFace.frames, 8);
  EXPECT_FLOAT_EQ(*snapshot.realFace.mean, 1.0F);
  analyzer.tuning.averagedFrames = 10;
  snapshot = analyzer.analyze(scored(21, 1.0F), kAlice);
  EXPECT_EQ(snapshot.realFace.frames, 10);
  EXPECT_FLOAT_EQ(*snapshot.realFace.mean, 0.9F);
}

TEST(LivenessAnalyzer, FrameWithoutScoreKeepsTheFaceUnconfirmed) {
  LivenessAnalyzer analyzer;
  for (int i = 0; i < 5; ++i) analyzer.analyze(scored(30 + 0.1 * i, 0.97F), kAlice);
  EXPECT_EQ(analyzer.lastSnapshot().decision, LivenessDecision::confirmed());
  const auto snapshot = analyzer.analyze(scored(30.6, std::nullopt), kAlice);
  EXPECT_FLOAT_EQ(*snapshot.realFace.mean, 0.97F);
  EXPECT_FALSE(snapshot.realFace.latest);
  EXPECT_EQ(snapshot.decision, LivenessDecision::waiting(LivenessNeeds::realFace()));
}

TEST(LivenessAnalyzer, SettingsTakeEffectAtTheNextAnalysisAndResetForgets) {
  LivenessAnalyzer analyzer;
  for (int i = 0; i < 4; ++i) analyzer.analyze(scored(40 + 0.1 * i, 0.97F), kAlice);
  EXPECT_EQ(analyzer.lastSnapshot().decision, LivenessDecision::confirmed());
  analyzer.mode = LivenessMode::strict;
  EXPECT_EQ(analyzer.lastSnapshot().mode, LivenessMode::standard);
  const auto strict = analyzer.analyze(scored(40.5, 0.97F), kAlice);
  EXPECT_EQ(strict.mode, LivenessMode::strict);
  EXPECT_EQ(strict.decision, LivenessDecision::waiting(LivenessNeeds::headTurn()));
  EXPECT_EQ(strict.frameCount, 5);

  analyzer.reset();
  EXPECT_EQ(analyzer.lastSnapshot(), LivenessSnapshot::initial());
  EXPECT_EQ(analyzer.lastPlanarity(), PlanarityResult::empty());
  EXPECT_TRUE(analyzer.frames().empty());
  EXPECT_EQ(analyzer.mode, LivenessMode::strict);
  const auto fresh = analyzer.analyze(scored(40.6, 0.97F), kAlice);
  EXPECT_EQ(fresh.frameCount, 1);
  EXPECT_EQ(fresh.realFace.frames, 1);  // the old scores are gone
}

TEST(LivenessAnalyzer, StartsFromTheInitialSnapshot) {
  const LivenessAnalyzer analyzer(LivenessMode::strict);
  EXPECT_EQ(analyzer.lastSnapshot(), LivenessSnapshot::initial());
  EXPECT_EQ(analyzer.lastPlanarity(), PlanarityResult::empty());
}

DetectedFace faceWithLandmarks() {
  DetectedFace face = test::headFace({});
  face.yaw = 0.1F;
  return face;
}

TEST(LivenessFeatures, LandmarkFeatures) {
  DetectedFace face = faceWithLandmarks();
  auto& landmarks = *face.landmarks;
  landmarks.regions[LandmarkRegion::leftEye] = {{90, 100}, {110, 100}};    // centre x 100
  landmarks.regions[LandmarkRegion::rightEye] = {{190, 100}, {210, 100}};  // centre x 200
  landmarks.regions[LandmarkRegion::nose] = {{160, 150}, {170, 160}};      // centre x 165
  auto frame =
      LivenessFeatures::frame(face, AlignmentTier::fivePoint, 0.3, std::nullopt, std::nullopt, std::nullopt, 77);
  EXPECT_DOUBLE_EQ(*frame.interocularDistance, 100);
  EXPECT_DOUBLE_EQ(*frame.noseOffsetRatio, 0.15);
  EXPECT_TRUE(frame.hasReliableLandmarks);
  EXPECT_EQ(frame.landmarks, landmarks.points());
  EXPECT_EQ(frame.timestamp, 77);
  EXPECT_FLOAT_EQ(*frame.yaw, 0.1F);
  EXPECT_DOUBLE_EQ(*frame.deviceOverlapFraction, 0.3);

  // A pupil replaces its eye region's centre.
  landmarks.leftPupil = Point{120, 100};
  frame = LivenessFeatures::frame(face, AlignmentTier::fivePoint, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, 77);
  EXPECT_DOUBLE_EQ(*frame.interocularDistance, 80);
  EXPECT_DOUBLE_EQ(*frame.noseOffsetRatio, (165 - 160) / 80.0);

  // No nose points: no nose offset, but the rest stays.
  landmarks.regions.erase(LandmarkRegion::nose);
  frame = LivenessFeatures::frame(face, AlignmentTier::twoPoint, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  77);
  EXPECT_FALSE(frame.noseOffsetRatio);
  EXPECT_TRUE(frame.interocularDistance);
  EXPECT_FALSE(frame.hasReliableLandmarks);  // aligned on two points only
}

TEST(LivenessFeatures, FaceWithoutLandmarksKeepsItsOtherMeasurements) {
  DetectedFace face = faceWithLandmarks();
  face.landmarks.reset();
  const GlareSample glare{200, 0.01F, 0.5F};
  const MoireSample moire{3, 120};
  const AntiSpoofScore score{0.9F, 0.8F, 0.7F};
  const auto frame = LivenessFeatures::frame(face, AlignmentTier::fivePoint, 0.5, glare, moire, score, 5);
  EXPECT_TRUE(frame.landmarks.empty());
  EXPECT_FALSE(frame.interocularDistance);
  EXPECT_FALSE(frame.noseOffsetRatio);
  EXPECT_FALSE(frame.hasReliableLandmarks);
  EXPECT_EQ(frame.glare, glare);
  EXPECT_EQ(frame.moire, moire);
  EXPECT_EQ(frame.antiSpoof, score);
  EXPECT_EQ(frame.deviceOverlapFraction, 0.5);
  EXPECT_FLOAT_EQ(*frame.yaw, 0.1F);
}

class ThrowingScorer final : public AntiSpoofScoring {
 public:
  std::string modelIdentifier() const override { return "throwing"; }
  std::expected<AntiSpoofScore, RealFaceModelError> score(const RGBPixels&, const Rect&) override {
    throw std::runtime_error("network runtime failed");
  }
};

// A white wall or a lamp beside the face is no screen's glare: only the face's own part counts.
TEST(LivenessFeatures, GlareIgnoresTheCropsMargin) {
  const cv::Mat image(480, 640, CV_8UC3, cv::Scalar(90, 100, 110));
  const DetectedFace face = faceWithLandmarks();
  cv::Mat crop(260, 260, CV_8UC3, cv::Scalar(255, 255, 255));
  crop(cv::Rect(30, 30, 200, 200)).setTo(cv::Scalar(90, 100, 110));
  auto frame = LivenessFeatures::measure(face, AlignmentTier::fivePoint, image, crop, nullptr, 9);
  ASSERT_TRUE(frame.glare);
  EXPECT_EQ(frame.glare->specularFraction, 0.0F);
  // The same white inside the face's part is measured.
  crop(cv::Rect(100, 100, 60, 60)).setTo(cv::Scalar(255, 255, 255));
  frame = LivenessFeatures::measure(face, AlignmentTier::fivePoint, image, crop, nullptr, 9);
  ASSERT_TRUE(frame.glare);
  EXPECT_NEAR(frame.glare->specularFraction, 3600.0 / (200 * 200), 0.01);
}

TEST(LivenessFeatures, MeasureDropsScorerFailuresAndMissingCrops) {
  const cv::Mat image(480, 640, CV_8UC3, cv::Scalar(90, 100, 110));
  const DetectedFace face = faceWithLandmarks();
  const cv::Mat crop(224, 200, CV_8UC3, cv::Scalar(90, 100, 110));

  test::PretendScorer scorer(0.93F);
  auto frame = LivenessFeatures::measure(face, AlignmentTier::fivePoint, image, crop, &scorer, 9);
  EXPECT_EQ(scorer.calls, 1);
  EXPECT_EQ(frame.antiSpoof, (AntiSpoofScore{0.93F, 0.93F, 0.93F}));
  ASSERT_TRUE(frame.glare && frame.moire);
  // Glare is judged on the face box's own part of the crop (the crop adds 15 % on each side).
  EXPECT_EQ(frame.glare->cropPixelWidth, std::lround(200 / 1.3));
  EXPECT_EQ(frame.moire->patchSize, 120);
  EXPECT_FALSE(frame.deviceOverlapFraction);  // a plain picture has no device frame

  scorer.failWith = RealFaceModelError::pixelBuffer();
  frame = LivenessFeatures::measure(face, AlignmentTier::fivePoint, image, std::nullopt, &scorer, 9);
  EXPECT_FALSE(frame.antiSpoof);
  EXPECT_FALSE(frame.glare);
  EXPECT_FALSE(frame.moire);
  EXPECT_TRUE(frame.hasReliableLandmarks);

  ThrowingScorer throwing;
  frame = LivenessFeatures::measure(face, AlignmentTier::fivePoint, image, crop, &throwing, 9);
  EXPECT_FALSE(frame.antiSpoof);
  EXPECT_TRUE(frame.glare);

  frame = LivenessFeatures::measure(face, AlignmentTier::fivePoint, cv::Mat(), std::nullopt, &scorer,
                                    9);  // unreadable picture
  EXPECT_FALSE(frame.antiSpoof);
  EXPECT_EQ(scorer.calls, 2);
  frame = LivenessFeatures::measure(face, AlignmentTier::fivePoint, image, crop, nullptr, 9);
  EXPECT_FALSE(frame.antiSpoof);
}

}  // namespace
}  // namespace quorvale
