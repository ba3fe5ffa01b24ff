// Measuring one frame: the landmark features, the screen cues on the face crop, and measurements that
// cannot be made staying empty.

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "QuorvaleUnlockCore/scan/LivenessFeatures.h"
#include "tests/support/LivenessScenes.h"

namespace quorvale {
namespace {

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

// A tablet's outline around the face: found the same on the grey copy the scan step hands over as on
// the colour frame, and a grey copy of another size is not trusted.
TEST(LivenessFeatures, DeviceFrameOnTheGreyCopyMatchesTheColourFrame) {
  cv::Mat image(480, 640, CV_8UC3, cv::Scalar(60, 70, 80));
  const DetectedFace face = faceWithLandmarks();
  const auto& b = face.boundingBox;
  const cv::Rect tablet(int(b.x) - 60, int(b.y) - 80, int(b.width) + 120, int(b.height) + 160);
  cv::rectangle(image, tablet, cv::Scalar(20, 20, 20), 14);
  image(tablet - cv::Point(-7, -7) + cv::Size(-14, -14)).setTo(cv::Scalar(200, 190, 180));
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  const auto colour = LivenessFeatures::measure(face, AlignmentTier::fivePoint, image, std::nullopt, nullptr, 9);
  const auto fromGrey =
      LivenessFeatures::measure(face, AlignmentTier::fivePoint, image, std::nullopt, nullptr, 9, grey);
  ASSERT_TRUE(colour.deviceOverlapFraction.has_value());
  EXPECT_GT(*colour.deviceOverlapFraction, 0.5);
  EXPECT_EQ(fromGrey.deviceOverlapFraction, colour.deviceOverlapFraction);
  // A blank grey picture of another size: the colour frame is used.
  const cv::Mat wrong(240, 320, CV_8UC1, cv::Scalar(0));
  EXPECT_EQ(LivenessFeatures::measure(face, AlignmentTier::fivePoint, image, std::nullopt, nullptr, 9, wrong)
                .deviceOverlapFraction,
            colour.deviceOverlapFraction);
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
