// The residual face descriptor on the photographs' faces, cut by our aligner: the same numbers as the
// package's own network in node, unit-length embeddings that keep people apart, refusals of wrong pictures.

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/faces/FaceAligner.h"
#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"
#include "QuorvaleUnlockCore/faces/ResnetEmbedder.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

struct Chip {
  std::string person;
  cv::Mat image;
};

class ResnetEmbedderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::modelFilesPresent() || !test::faceFixturesDir()) return;
    auto e = ResnetEmbedder::load(test::buildModelFolder());
    auto d = FaceMeshDetector::load(test::buildModelFolder());
    if (!e) loadError = e.error().message();
    if (!e || !d) return;
    embedder = std::move(*e);
    for (const auto& path : test::facePhotographs(false)) {
      const cv::Mat image = cv::imread(path.string());
      auto faces = (*d)->detect(image);
      if (!faces || faces->size() != 1) continue;
      auto aligned = FaceAligner::align(faces->front(), image, embedder->alignmentTemplate());
      if (!aligned || aligned->tier != AlignmentTier::fivePoint) continue;
      chips.push_back({path.parent_path().filename().string(), aligned->image});
    }
  }
  static void TearDownTestSuite() {
    embedder.reset();
    chips.clear();
  }
  void SetUp() override {
    QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
    QUORVALE_REQUIRE(test::faceFixturesDir().has_value(), "face photographs");
    ASSERT_NE(embedder, nullptr) << loadError;
    ASSERT_GE(chips.size(), 10u);
  }
  static inline std::unique_ptr<ResnetEmbedder> embedder;
  static inline std::vector<Chip> chips;
  static inline std::string loadError;
};

TEST_F(ResnetEmbedderTest, DescribesChipsAsThePackagesOwnNetworkDoes) {
  QUORVALE_REQUIRE(test::tfjsNodeModules().has_value(), "node and the model packages (run scripts/bootstrap)");
  std::vector<cv::Mat> images;
  for (const auto& c : chips) images.push_back(c.image);
  // A mirrored chip and a flat grey one too: values the faces alone might not reach.
  cv::Mat mirrored;
  cv::flip(chips.front().image, mirrored, 1);
  images.push_back(mirrored);
  images.push_back(cv::Mat(150, 150, CV_8UC3, cv::Scalar(40, 128, 220)));
  std::string error;
  const auto golden = test::packageDescriptors(images, &error);
  ASSERT_TRUE(golden.has_value()) << error;
  ASSERT_EQ(golden->size(), images.size());
  float worst = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto ours = embedder->descriptor(images[i]);
    ASSERT_TRUE(ours.has_value()) << ours.error().message();
    ASSERT_EQ(ours->size(), 128u);
    ASSERT_EQ((*golden)[i].size(), 128u);
    for (std::size_t k = 0; k < 128; ++k) {
      EXPECT_NEAR((*ours)[k], (*golden)[i][k], 1e-4F) << "chip " << i << ", value " << k;
      worst = std::max(worst, std::abs((*ours)[k] - (*golden)[i][k]));
    }
    const auto unit = embedder->embed(images[i]);
    ASSERT_TRUE(unit.has_value());
    EXPECT_NEAR(FaceEmbedding::cosine(*unit, (*golden)[i]), 1.0F, 1e-5F);
  }
  std::printf("largest difference from the package: %.2g\n", double(worst));
}

TEST_F(ResnetEmbedderTest, UnitEmbeddingsKeepPeopleApartAtTheStandardThreshold) {
  std::vector<std::vector<float>> embeddings;
  for (const auto& c : chips) {
    auto e = embedder->embed(c.image);
    ASSERT_TRUE(e.has_value()) << e.error().message();
    ASSERT_EQ(e->size(), 128u);
    float norm = 0;
    for (float v : *e) norm += v * v;
    EXPECT_NEAR(norm, 1.0F, 1e-4F);
    embeddings.push_back(*e);
  }
  const float standard = embedder->matchThresholds().threshold(MatchStrictness::standard);
  float sameMin = 2, otherMax = -2;
  for (std::size_t i = 0; i < chips.size(); ++i)
    for (std::size_t j = i + 1; j < chips.size(); ++j) {
      const float c = FaceEmbedding::cosine(embeddings[i], embeddings[j]);
      if (chips[i].person == chips[j].person)
        sameMin = std::min(sameMin, c);
      else
        otherMax = std::max(otherMax, c);
    }
  std::printf("lowest same-person %.3f, highest different-person %.3f\n", double(sameMin), double(otherMax));
  EXPECT_LT(otherMax, standard);
  EXPECT_GT(sameMin, otherMax);
}

TEST_F(ResnetEmbedderTest, RefusesPicturesOfTheWrongSizeOrKind) {
  EXPECT_EQ(embedder->embed(cv::Mat(112, 112, CV_8UC3, cv::Scalar::all(90))).error().kind,
            FaceModelError::Kind::unexpectedInput);
  EXPECT_EQ(embedder->embed(cv::Mat(150, 150, CV_8UC1, cv::Scalar::all(90))).error().kind,
            FaceModelError::Kind::pixelBuffer);
  cv::Mat bgra;
  cv::cvtColor(chips.front().image, bgra, cv::COLOR_BGR2BGRA);
  const auto fromBgra = embedder->embed(bgra);
  const auto fromBgr = embedder->embed(chips.front().image);
  ASSERT_TRUE(fromBgra.has_value() && fromBgr.has_value());
  EXPECT_EQ(*fromBgra, *fromBgr);
}

TEST_F(ResnetEmbedderTest, CarriesItsIdentityTemplateAndThresholds) {
  EXPECT_EQ(embedder->modelIdentifier(), ResnetEmbedder::expectedIdentifier);
  EXPECT_EQ(embedder->dimension(), 128);
  const auto t = embedder->alignmentTemplate();
  EXPECT_EQ(t.side, 150);
  EXPECT_EQ(t, *FaceAligner::paddedChipTemplate(150, 0.25));
  const MatchThresholds expected{0.919F, 0.93F, 0.947F, 0.9F, 0.97F};
  EXPECT_EQ(embedder->matchThresholds(), expected);
}

}  // namespace
}  // namespace quorvale
