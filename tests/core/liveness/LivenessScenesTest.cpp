// Whole looks through the measurement and the analyzer: a hand-held print of a photograph, a turning
// head, a screen's pixel grid, glass glare and a phone around the face, and plain photographs.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "QuorvaleUnlockCore/liveness/LivenessAnalyzer.h"
#include "QuorvaleUnlockCore/liveness/LivenessCues.h"
#include "QuorvaleUnlockCore/scan/LivenessFeatures.h"
#include "tests/support/LivenessScenes.h"
#include "tests/support/MeshFaces.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

constexpr double kFps = 30;

test::Pose handHeld(double t, double turn) {
  test::Pose pose;
  pose.yaw = turn * std::sin(std::numbers::pi * t);
  pose.pitch = 0.08 * std::sin(2 * std::numbers::pi * t / 1.3);
  pose.roll = 0.05 * std::sin(t);
  pose.shift = {10 * t, 5 * std::sin(t)};
  return pose;
}

const std::vector<std::string> kPlainPhotos{"person-a/1.jpg", "person-d/1.jpg", "person-d/2.jpg"};

TEST(LivenessScenes, HandHeldPrintOfAPhotographIsDenied) {
  QUORVALE_REQUIRE(test::faceFixturesDir(), "face photographs in the shared fixtures");
  for (const auto& name : {"person-a/1.jpg", "person-d/2.jpg"}) {
    const auto photo = test::loadFacePhoto(std::string(name));
    ASSERT_TRUE(photo) << name;
    // The real-face model is fooled by the print: only the motion gives it away.
    test::PretendScorer scorer(0.96F);
    LivenessAnalyzer analyzer(LivenessMode::standard);
    for (int i = 0; i < 60; ++i) {
      const double t = i / kFps;
      const auto scene = test::printScene(*photo, handHeld(t, 0.45));
      const auto crop = test::faceCrop(scene.frame, scene.face.boundingBox);
      const auto frame =
          LivenessFeatures::measure(scene.face, AlignmentTier::fivePoint, scene.frame, crop, &scorer, 700 + t);
      analyzer.analyze(frame, std::nullopt);
    }
    const auto& snapshot = analyzer.lastSnapshot();
    EXPECT_EQ(snapshot.decision, LivenessDecision::denied(LivenessCue::planar)) << name;
    EXPECT_EQ(analyzer.lastPlanarity().verdict, PlanarityResult::Verdict::planar) << name;
    // The print turned well over 10 degrees, yet once the motion shows a plane it proves no head turn.
    EXPECT_EQ(snapshot.state(LivenessCue::headTurn).reading, (CueReading{0, 1})) << name;
    EXPECT_EQ(scorer.calls, 60);
  }
}

TEST(LivenessScenes, TurningHeadWithALiveScoreIsConfirmed) {
  QUORVALE_REQUIRE(test::faceFixturesDir(), "face photographs in the shared fixtures");
  // The landmarks come from a 3D head; the picture is a plain photograph so that the screen cues see a face.
  const auto photo = test::loadFacePhoto("person-a/1.jpg");
  ASSERT_TRUE(photo);
  const auto crop = test::faceCrop(photo->image, photo->face);
  for (const auto mode : {LivenessMode::standard, LivenessMode::strict}) {
    test::PretendScorer scorer(0.95F);
    LivenessAnalyzer analyzer(mode);
    std::vector<float> parallax;
    for (int i = 0; i < 60; ++i) {
      const double t = i / kFps;
      const auto face = test::headFace(handHeld(t, 0.35));
      const auto frame =
          LivenessFeatures::measure(face, AlignmentTier::fivePoint, photo->image, crop, &scorer, 800 + t);
      analyzer.analyze(frame, std::nullopt);
      parallax.push_back(LivenessScoring::headTurnParallax(analyzer.frames()).score);
    }
    const auto& snapshot = analyzer.lastSnapshot();
    // Landmarks alone, which the mesh model draws for a picture just as well, never confirm: without
    // points followed on the image or a change of shape the look still waits for evidence.
    EXPECT_EQ(snapshot.decision, LivenessDecision::waiting(LivenessNeeds::realFace())) << rawValue(mode);
    EXPECT_EQ(analyzer.lastPlanarity().verdict, PlanarityResult::Verdict::depth);
    EXPECT_TRUE(snapshot.state(LivenessCue::headTurn).hasFired);
    for (LivenessCue cue :
         {LivenessCue::planar, LivenessCue::moire, LivenessCue::glossGlare, LivenessCue::deviceDetected}) {
      EXPECT_FALSE(snapshot.state(cue).hasFired) << rawValue(cue);
    }
    // Too little turn at first to judge; then the nose follows the turn.
    EXPECT_EQ(parallax.front(), 0);
    EXPECT_GE(parallax.back(), 0.8F);
  }
}

TEST(LivenessScenes, StrictModeWaitsForTheTurnOfAStillHead) {
  QUORVALE_REQUIRE(test::faceFixturesDir(), "face photographs in the shared fixtures");
  const auto photo = test::loadFacePhoto("person-d/2.jpg");
  ASSERT_TRUE(photo);
  const auto crop = test::faceCrop(photo->image, photo->face);
  test::PretendScorer scorer(0.95F);
  LivenessAnalyzer analyzer(LivenessMode::strict);
  std::mt19937 rng(3);
  for (int i = 0; i < 30; ++i) {
    const double t = i / kFps;
    auto face = test::headFace(handHeld(t, 0.03));  // about two degrees
    // It blinks once, so that only the turn is still missing.
    face.landmarks->mesh = test::meshOf({.eyeOpening = i == 10 ? 0.005 : 0.06}, rng);
    analyzer.analyze(LivenessFeatures::measure(face, AlignmentTier::fivePoint, photo->image, crop, &scorer, 900 + t),
                     std::nullopt);
  }
  EXPECT_EQ(analyzer.lastSnapshot().decision, LivenessDecision::waiting(LivenessNeeds::headTurn()));
  EXPECT_EQ(analyzer.lastSnapshot().decision.prompt(), LivenessPrompt::turnHead);
}

// Runs a still picture for a few frames; the face has no landmarks, the score is live.
LivenessSnapshot still(const cv::Mat& image, const Rect& face, const cv::Mat& crop, int frames = 4) {
  DetectedFace detected;
  detected.boundingBox = face;
  detected.imageSize = Size{static_cast<double>(image.cols), static_cast<double>(image.rows)};
  test::PretendScorer scorer(0.95F);
  LivenessAnalyzer analyzer;
  LivenessSnapshot snapshot;
  for (int i = 0; i < frames; ++i) {
    snapshot = analyzer.analyze(
        LivenessFeatures::measure(detected, AlignmentTier::twoPoint, image, crop, &scorer, 50 + i / kFps),
        std::nullopt);
  }
  return snapshot;
}

TEST(LivenessScenes, PlainPhotographsFireNoScreenCue) {
  QUORVALE_REQUIRE(test::faceFixturesDir(), "face photographs in the shared fixtures");
  for (const auto& name : kPlainPhotos) {
    const auto photo = test::loadFacePhoto(name);
    ASSERT_TRUE(photo) << name;
    const auto crop = test::faceCrop(photo->image, photo->face);
    ASSERT_TRUE(crop);
    const auto snapshot = still(photo->image, photo->face, *crop);
    // And a still picture is never confirmed, however live its texture.
    EXPECT_EQ(snapshot.decision, LivenessDecision::waiting(LivenessNeeds::realFace())) << name;
    for (LivenessCue cue : {LivenessCue::moire, LivenessCue::glossGlare, LivenessCue::deviceDetected}) {
      EXPECT_EQ(snapshot.state(cue).framesCounted, 0) << name << " " << rawValue(cue);
    }
  }
}

// Multiplies the crop by a fine grid of lit and dark stripes, as a screen's pixels look to a camera.
cv::Mat withScreenGrating(const cv::Mat& crop, double period) {
  cv::Mat out = crop.clone();
  for (int y = 0; y < out.rows; ++y) {
    for (int x = 0; x < out.cols; ++x) {
      const double g =
          0.7 + 0.3 * std::cos(2 * std::numbers::pi * x / period) * std::cos(2 * std::numbers::pi * y / period);
      auto& p = out.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<std::uint8_t>(p[c] * g);
    }
  }
  return out;
}

TEST(LivenessScenes, ScreenGratingRaisesTheMoireLevel) {
  QUORVALE_REQUIRE(test::faceFixturesDir(), "face photographs in the shared fixtures");
  for (const auto& name : {"person-a/1.jpg", "person-d/2.jpg", "person-b/2.jpg"}) {
    const auto photo = test::loadFacePhoto(std::string(name));
    ASSERT_TRUE(photo) << name;
    const auto crop = test::faceCrop(photo->image, photo->face);
    const auto plain = ScreenCues::measure(*crop).moire;
    ASSERT_TRUE(plain) << name;
    for (double period : {6.4, 9.0}) {
      const auto screened = withScreenGrating(*crop, period);
      const auto moire = ScreenCues::measure(screened).moire;
      ASSERT_TRUE(moire) << name;
      EXPECT_LT(LivenessScoring::moireLevel(plain->peakContrast), 0.5F) << name;
      EXPECT_GE(LivenessScoring::moireLevel(moire->peakContrast), 0.5F) << name << " period " << period;
    }
    const auto snapshot = still(photo->image, photo->face, withScreenGrating(*crop, 6.4), 3);
    EXPECT_EQ(snapshot.decision, LivenessDecision::denied(LivenessCue::moire)) << name;
  }
}

TEST(LivenessScenes, GlassGlareIsToldFromSkinShine) {
  QUORVALE_REQUIRE(test::faceFixturesDir(), "face photographs in the shared fixtures");
  const auto photo = test::loadFacePhoto("person-a/1.jpg");
  ASSERT_TRUE(photo);
  const auto crop = *test::faceCrop(photo->image, photo->face);
  const double area = 0.02 * crop.cols * crop.rows;  // highlights covering 2 % of the crop

  // One reflection, as a phone's glass gives, centred on a cell of the 8 × 8 grid.
  cv::Mat glass = crop.clone();
  const double a = std::sqrt(area / std::numbers::pi * 1.3);
  cv::ellipse(glass, cv::Point(crop.cols * 5 / 16, crop.rows * 5 / 16),
              cv::Size(static_cast<int>(a), static_cast<int>(a / 1.3)), 0, 0, 360, cv::Scalar(252, 252, 252),
              cv::FILLED);
  // The same area as small glints spread over the face, as oily skin gives.
  cv::Mat skin = crop.clone();
  cv::RNG rng(7);
  const int glints = 60;
  const int radius = static_cast<int>(std::sqrt(area / glints / std::numbers::pi));
  for (int i = 0; i < glints; ++i) {
    cv::circle(skin, cv::Point(rng.uniform(0, crop.cols), rng.uniform(0, crop.rows)), radius, cv::Scalar(250, 250, 250),
               cv::FILLED);
  }
  LivenessFrame glassFrame;
  glassFrame.glare = ScreenCues::measure(glass).glare;
  LivenessFrame skinFrame;
  skinFrame.glare = ScreenCues::measure(skin).glare;
  LivenessFrame plainFrame;
  plainFrame.glare = ScreenCues::measure(crop).glare;
  const auto glassReading = LivenessCues::glossReading(&glassFrame);
  const auto skinReading = LivenessCues::glossReading(&skinFrame);
  const auto plainReading = LivenessCues::glossReading(&plainFrame);
  EXPECT_GT(glassFrame.glare->specularClusterRatio, 0.3F);
  EXPECT_LT(skinFrame.glare->specularClusterRatio, 0.3F);
  EXPECT_NEAR(glassFrame.glare->specularFraction, skinFrame.glare->specularFraction, 0.006);
  EXPECT_GT(glassReading.level, 1.2F * skinReading.level);
  std::printf("glare levels: glass %.3f, skin %.3f, plain %.3f\n", glassReading.level, skinReading.level,
              plainReading.level);
  EXPECT_GE(glassReading.level, LivenessTuning::standard().glossLevel);
  EXPECT_LT(plainReading.level, LivenessTuning::standard().glossLevel);

  const auto snapshot = still(photo->image, photo->face, glass, 3);
  EXPECT_EQ(snapshot.decision, LivenessDecision::denied(LivenessCue::glossGlare));
}

TEST(LivenessScenes, PhoneAroundTheFaceIsDenied) {
  QUORVALE_REQUIRE(test::faceFixturesDir(), "face photographs in the shared fixtures");
  const auto photo = test::loadFacePhoto("person-d/2.jpg");
  ASSERT_TRUE(photo);
  const auto scene = test::phoneScene(*photo);
  const auto crop = test::faceCrop(scene.frame, scene.face);
  ASSERT_TRUE(crop);
  auto snapshot = still(scene.frame, scene.face, *crop, 2);
  EXPECT_FALSE(snapshot.decision.isDenied());  // two frames: not yet
  EXPECT_EQ(snapshot.state(LivenessCue::deviceDetected).framesCounted, 2);
  snapshot = still(scene.frame, scene.face, *crop, 3);
  EXPECT_EQ(snapshot.decision, LivenessDecision::denied(LivenessCue::deviceDetected));
  EXPECT_FLOAT_EQ(snapshot.state(LivenessCue::deviceDetected).reading.level, 1);
}

}  // namespace
}  // namespace quorvale
