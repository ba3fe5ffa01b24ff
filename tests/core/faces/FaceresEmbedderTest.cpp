// The embedder on aligned faces of the photographs: unit-length 1024-value embeddings, same-person pairs
// clearly above different-person pairs, refusals of wrong pictures and outputs, one prediction at a time.

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "QuorvaleUnlockCore/faces/FaceAligner.h"
#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"
#include "QuorvaleUnlockCore/faces/FaceresEmbedder.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

struct Sample {
  std::string person;
  cv::Mat aligned;
  std::vector<float> embedding;
};

class FaceresEmbedderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::modelFilesPresent() || !test::faceFixturesDir()) return;
    auto e = FaceresEmbedder::load(test::buildModelFolder());
    auto d = FaceMeshDetector::load(test::buildModelFolder());
    if (!e || !d) return;
    embedder = std::move(*e);
    for (const auto& path : test::facePhotographs(false)) {
      const cv::Mat image = cv::imread(path.string());
      auto faces = (*d)->detect(image);
      if (!faces || faces->size() != 1) continue;
      auto aligned = FaceAligner::align(faces->front(), image, FaceresEmbedder::side);
      if (!aligned) continue;
      samples.push_back({path.parent_path().filename().string(), aligned->image, {}});
    }
  }
  static void TearDownTestSuite() {
    embedder.reset();
    samples.clear();
  }
  void SetUp() override {
    QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
    QUORVALE_REQUIRE(test::faceFixturesDir().has_value(), "face photographs");
    ASSERT_NE(embedder, nullptr);
    ASSERT_GE(samples.size(), 10u);
  }
  static inline std::unique_ptr<FaceresEmbedder> embedder;
  static inline std::vector<Sample> samples;
};

TEST_F(FaceresEmbedderTest, SamePersonPairsScoreClearlyAboveDifferentPeople) {
  for (auto& s : samples) {
    auto e = embedder->embed(s.aligned);
    ASSERT_TRUE(e.has_value()) << e.error().message();
    ASSERT_EQ(e->size(), 1024u);
    float norm = 0;
    for (float v : *e) norm += v * v;
    EXPECT_NEAR(norm, 1.0f, 1e-4f);
    s.embedding = *e;
  }
  float sameMin = 2, sameMax = -2, otherMin = 2, otherMax = -2;
  std::vector<std::pair<float, bool>> pairs;
  for (std::size_t i = 0; i < samples.size(); ++i)
    for (std::size_t j = i + 1; j < samples.size(); ++j) {
      const float c = FaceEmbedding::cosine(samples[i].embedding, samples[j].embedding);
      const bool same = samples[i].person == samples[j].person;
      pairs.push_back({c, same});
      if (same)
        sameMin = std::min(sameMin, c), sameMax = std::max(sameMax, c);
      else
        otherMin = std::min(otherMin, c), otherMax = std::max(otherMax, c);
    }
  // The threshold midway between the two groups, and the pair accuracy at it.
  const float threshold = (sameMin + otherMax) / 2;
  int right = 0;
  for (const auto& [c, same] : pairs) right += (c >= threshold) == same;
  std::printf("same person %.3f..%.3f, different people %.3f..%.3f, threshold %.3f: %d of %zu pairs right\n", sameMin,
              sameMax, otherMin, otherMax, threshold, right, pairs.size());
  EXPECT_GT(sameMin - otherMax, 0.1f) << "same-person pairs must clear different-person pairs by a margin";
  EXPECT_LT(std::abs((otherMin + otherMax) / 2), 0.25f) << "centring puts different people around zero";
}

TEST_F(FaceresEmbedderTest, IdentityComesFromTheModel) {
  EXPECT_EQ(embedder->modelIdentifier(), "faceres-tfjs-1");
  EXPECT_EQ(embedder->dimension(), 1024);
  EXPECT_EQ(embedder->inputSide(), 224);
}

TEST_F(FaceresEmbedderTest, RefusesAPictureOfTheWrongSize) {
  auto e = embedder->embed(cv::Mat(100, 100, CV_8UC3, cv::Scalar::all(90)));
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message(),
            "The face model takes the wrong input: a 100 \u00d7 100 face, expected 224 \u00d7 224");
  auto f = embedder->embed(cv::Mat(224, 224, CV_16UC3, cv::Scalar::all(90)));
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().message(), "The face couldn\u2019t be prepared for the model.");
}

TEST_F(FaceresEmbedderTest, RefusesUnusableOutputs) {
  const struct {
    std::vector<float> output;
    std::string sentence;
  } cases[] = {
      {std::vector<float>(1024, 0.0f), "The face model gave something unexpected: not a usable vector"},
      {std::vector<float>(1023, 1.0f), "The face model gave something unexpected: 1023 values, expected 1024"},
      {[] {
         std::vector<float> v(1024, 1.0f);
         v[7] = std::nanf("");
         return v;
       }(),
       "The face model gave something unexpected: not a usable vector"},
  };
  for (const auto& c : cases) {
    auto e = embedder->finish(c.output);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().message(), c.sentence);
  }
}

TEST_F(FaceresEmbedderTest, ConcurrentCallersGetTheSameEmbeddings) {
  const cv::Mat& a = samples[0].aligned;
  const cv::Mat& b = samples[1].aligned;
  const auto ea = embedder->embed(a), eb = embedder->embed(b);
  ASSERT_TRUE(ea && eb);
  std::vector<std::thread> threads;
  std::atomic<int> mismatches = 0;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        const auto e = embedder->embed(t % 2 ? b : a);
        if (!e || *e != (t % 2 ? *eb : *ea)) ++mismatches;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace quorvale
