// The default face descriptor on the photographs' faces, cut by our aligner: the same numbers as Arm NN
// running the TensorFlow Lite file itself, unit-length embeddings that keep people apart, refusals of
// wrong pictures, and the identity, template and thresholds it carries.

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/faces/FaceAligner.h"
#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"
#include "QuorvaleUnlockCore/faces/MobileFaceNetEmbedder.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

struct Chip {
  std::string person;
  cv::Mat image;
};

constexpr int kSide = MobileFaceNetEmbedder::side;
constexpr std::size_t kValues = 192;

class MobileFaceNetEmbedderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::modelFilesPresent() || !test::faceFixturesDir()) return;
    auto e = MobileFaceNetEmbedder::load(test::buildModelFolder());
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
  static inline std::unique_ptr<MobileFaceNetEmbedder> embedder;
  static inline std::vector<Chip> chips;
  static inline std::string loadError;
};

// The chip as the file takes it: red, green, blue in row order, (x − 127.5) / 128.
std::vector<float> fileInput(const cv::Mat& bgr) {
  std::vector<float> v;
  v.reserve(std::size_t(kSide) * kSide * 3);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const auto& p = bgr.at<cv::Vec3b>(y, x);
      for (int c = 2; c >= 0; --c) v.push_back((float(p[c]) - 127.5f) / 128.0f);
    }
  return v;
}

TEST_F(MobileFaceNetEmbedderTest, DescribesChipsAsArmNNRunningTheFileDoes) {
  QUORVALE_REQUIRE(test::armnnPython().has_value(), "Arm NN for Python (python3-pyarmnn; scripts/bootstrap)");
  std::vector<cv::Mat> images;
  for (const auto& c : chips) images.push_back(c.image);
  // A mirrored chip and a flat colour too: values the faces alone might not reach.
  cv::Mat mirrored;
  cv::flip(chips.front().image, mirrored, 1);
  images.push_back(mirrored);
  images.push_back(cv::Mat(kSide, kSide, CV_8UC3, cv::Scalar(40, 128, 220)));
  if (images.size() % 2) images.push_back(chips.back().image);
  // The file runs two pictures at a time.
  std::vector<std::vector<float>> batches;
  for (std::size_t i = 0; i < images.size(); i += 2) {
    auto batch = fileInput(images[i]);
    const auto second = fileInput(images[i + 1]);
    batch.insert(batch.end(), second.begin(), second.end());
    batches.push_back(std::move(batch));
  }
  std::string error;
  const auto golden = test::armnnOutputs(test::buildModelFolder().files / "MobileFaceNet.tflite", batches, &error);
  ASSERT_TRUE(golden.has_value()) << error;
  ASSERT_EQ(golden->size(), batches.size());
  float worst = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto& batch = (*golden)[i / 2];
    ASSERT_EQ(batch.size(), 2 * kValues);
    const std::vector<float> expected(batch.begin() + std::ptrdiff_t((i % 2) * kValues),
                                      batch.begin() + std::ptrdiff_t((i % 2 + 1) * kValues));
    const auto ours = embedder->descriptor(images[i]);
    ASSERT_TRUE(ours.has_value()) << ours.error().message();
    ASSERT_EQ(ours->size(), kValues);
    for (std::size_t k = 0; k < kValues; ++k) {
      EXPECT_NEAR((*ours)[k], expected[k], 1e-4F) << "chip " << i << ", value " << k;
      worst = std::max(worst, std::abs((*ours)[k] - expected[k]));
    }
    const auto unit = embedder->embed(images[i]);
    ASSERT_TRUE(unit.has_value());
    EXPECT_NEAR(FaceEmbedding::cosine(*unit, expected), 1.0F, 1e-5F);
  }
  std::printf("largest difference from Arm NN: %.2g\n", double(worst));
}

TEST_F(MobileFaceNetEmbedderTest, UnitEmbeddingsKeepPeopleApart) {
  std::vector<std::vector<float>> embeddings;
  for (const auto& c : chips) {
    auto e = embedder->embed(c.image);
    ASSERT_TRUE(e.has_value()) << e.error().message();
    ASSERT_EQ(e->size(), kValues);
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

TEST_F(MobileFaceNetEmbedderTest, RefusesPicturesOfTheWrongSizeOrKind) {
  EXPECT_EQ(embedder->embed(cv::Mat(150, 150, CV_8UC3, cv::Scalar::all(90))).error().kind,
            FaceModelError::Kind::unexpectedInput);
  EXPECT_EQ(embedder->embed(cv::Mat(kSide, kSide, CV_8UC1, cv::Scalar::all(90))).error().kind,
            FaceModelError::Kind::pixelBuffer);
  cv::Mat bgra;
  cv::cvtColor(chips.front().image, bgra, cv::COLOR_BGR2BGRA);
  const auto fromBgra = embedder->embed(bgra);
  const auto fromBgr = embedder->embed(chips.front().image);
  ASSERT_TRUE(fromBgra.has_value() && fromBgr.has_value());
  EXPECT_EQ(*fromBgra, *fromBgr);
}

TEST_F(MobileFaceNetEmbedderTest, CarriesItsIdentityTemplateAndThresholds) {
  EXPECT_EQ(embedder->modelIdentifier(), MobileFaceNetEmbedder::expectedIdentifier);
  EXPECT_EQ(embedder->dimension(), 192);
  // The five-point template of its training crops, in pixel indices, half a pixel on in our coordinates.
  const auto t = embedder->alignmentTemplate();
  EXPECT_EQ(t.side, 112);
  EXPECT_NEAR(t.points[0].x, 38.2946 + 0.5, 1e-9);
  EXPECT_NEAR(t.points[0].y, 51.6963 + 0.5, 1e-9);
  EXPECT_NEAR(t.points[4].x, 70.7299 + 0.5, 1e-9);
  EXPECT_NEAR(t.points[4].y, 92.2041 + 0.5, 1e-9);
  const auto& m = embedder->matchThresholds();
  EXPECT_LT(m.minimum, m.relaxed);
  EXPECT_LT(m.relaxed, m.standard);
  EXPECT_LT(m.standard, m.strict);
  EXPECT_LT(m.strict, m.maximum);
  // The values measured group by group (docs/recognition.md); any other is a new measurement.
  EXPECT_EQ(m, (MatchThresholds{0.52F, 0.59F, 0.66F, 0.45F, 0.8F}));
}

}  // namespace
}  // namespace quorvale
