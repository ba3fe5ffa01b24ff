// The capture's recognizer over the engine's real face models, on real photographs.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "QuorvaleUnlock/onboarding/EnrolmentCapture.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

TEST(EnrolmentModelsTest, APhotographedFaceBecomesAnEmbeddedFaceFrame) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "the face model files (scripts/bootstrap installs them)");
  const auto faces = test::faceFixturesDir();
  QUORVALE_REQUIRE(faces, "the face photographs in the shared fixtures");
  auto loaded = EnrolmentCapture::loaderFrom(test::buildModelFolder())();
  ASSERT_TRUE(loaded) << loaded.error().message();

  const cv::Mat photo = cv::imread((*faces / "person-a" / "1.jpg").string(), cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  const cv::Mat working = CameraManager::makeFrameImage(photo, EnrolmentCapture::workingLongEdge);
  const EnrollmentFrame frame = EnrolmentCapture::frameFor(**loaded, working);
  const auto* face = std::get_if<EnrollmentFrame::Face>(&frame.value);
  ASSERT_NE(face, nullptr) << "a portrait gives a face frame";
  EXPECT_FALSE(face->embedding.empty());
  EXPECT_TRUE(face->yaw.has_value());

  const cv::Mat wall(480, 640, CV_8UC3, cv::Scalar(120, 140, 160));
  EXPECT_EQ(EnrolmentCapture::frameFor(**loaded, wall), EnrollmentFrame::noFace());
}

TEST(EnrolmentModelsTest, AModelFolderWithoutTheModelsFailsToLoad) {
  test::TempDir empty;
  auto loaded = EnrolmentCapture::loaderFrom(ModelFolder{empty.path(), empty.path()})();
  ASSERT_FALSE(loaded);
  EXPECT_FALSE(loaded.error().message().empty());
}

}  // namespace
}  // namespace quorvale
