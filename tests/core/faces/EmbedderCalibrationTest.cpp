// The calibration report: pairs counted against a model's thresholds, percentiles, the walk over a
// folder of people; and on the fixture photographs, the residual descriptor keeps every same-person
// pair above every different-person pair, with nothing accepted or refused wrongly at "standard".

#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "QuorvaleUnlockCore/faces/EmbedderCalibration.h"
#include "QuorvaleUnlockCore/unlock/FaceModels.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/SyntheticFaces.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using EmbedderCalibration::Embedded;

// A unit vector in the plane whose cosine with (1, 0) is c.
std::vector<float> at(double c) { return {float(c), float(std::sqrt(1 - c * c))}; }

const MatchThresholds kModel{0.6F, 0.7F, 0.8F, 0.5F, 0.9F};

TEST(EmbedderCalibration, CountsEveryPairAgainstEachStrictness) {
  // Ann twice, Ben twice, Cy once, at assorted angles in the plane.
  const std::vector<Embedded> embedded{{"ann", "a1", {1, 0}},
                                       {"ann", "a2", at(0.75)},
                                       {"ben", "b1", at(0.3)},
                                       {"ben", "b2", at(-0.2)},
                                       {"cy", "c1", at(0.7)}};
  const auto r = EmbedderCalibration::measure(embedded, kModel);
  EXPECT_EQ(r.people, 3u);
  EXPECT_EQ(r.photos, 5u);
  ASSERT_EQ(r.same.size(), 2u);
  ASSERT_EQ(r.different.size(), 8u);
  EXPECT_TRUE(std::is_sorted(r.same.begin(), r.same.end()));
  EXPECT_TRUE(std::is_sorted(r.different.begin(), r.different.end()));
  // Independently: every pair's cosine, and what each threshold makes of it.
  std::vector<std::pair<float, bool>> pairs;
  for (std::size_t i = 0; i < embedded.size(); ++i)
    for (std::size_t j = i + 1; j < embedded.size(); ++j)
      pairs.push_back({FaceEmbedding::cosine(embedded[i].embedding, embedded[j].embedding),
                       embedded[i].person == embedded[j].person});
  ASSERT_EQ(r.rates.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& rates = r.rates[k];
    EXPECT_EQ(rates.strictness, MatchStrictnesses::allCases[k]);
    EXPECT_EQ(rates.threshold, kModel.threshold(rates.strictness));
    std::size_t fa = 0, fr = 0;
    for (const auto& [c, same] : pairs) {
      if (same && c < rates.threshold) ++fr;
      if (!same && c >= rates.threshold) ++fa;
    }
    EXPECT_EQ(rates.falseAccepts, fa) << rawValue(rates.strictness);
    EXPECT_EQ(rates.falseRefusals, fr) << rawValue(rates.strictness);
    EXPECT_EQ(rates.samePairs, 2u);
    EXPECT_EQ(rates.differentPairs, 8u);
  }
  EXPECT_DOUBLE_EQ(r.rates[1].falseAcceptRate(), double(r.rates[1].falseAccepts) / 8);

  const auto text = EmbedderCalibration::format(r, "model-x");
  EXPECT_NE(text.find("model-x: 5 photographs of 3 people, 2 same-person and 8 different-person pairs"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("standard  0.700"), std::string::npos) << text;
}

TEST(EmbedderCalibration, ThresholdsAreHeldInTheModelsRange) {
  const MatchThresholds loose{0.2F, 0.3F, 0.95F, 0.4F, 0.9F};
  const auto r = EmbedderCalibration::measure({{"a", "1", {1, 0}}, {"b", "2", {0, 1}}}, loose);
  EXPECT_EQ(r.rates[0].threshold, 0.4F);
  EXPECT_EQ(r.rates[2].threshold, 0.9F);
  EXPECT_EQ(r.rates[0].falseAccepts, 0u);
  EXPECT_TRUE(r.same.empty());
  // A pair exactly at the threshold is accepted, as the matcher accepts it.
  const MatchThresholds top{0.9F, 0.95F, 1.0F, 0.5F, 1.0F};
  const auto equal = EmbedderCalibration::measure({{"a", "1", {1, 0}}, {"b", "2", {1, 0}}}, top);
  EXPECT_EQ(equal.rates[2].threshold, 1.0F);
  EXPECT_EQ(equal.rates[2].falseAccepts, 1u);
}

TEST(EmbedderCalibration, Percentiles) {
  const std::vector<float> v{0.1F, 0.2F, 0.4F, 0.8F};
  struct Case {
    double p;
    float expected;
  };
  const Case cases[] = {{0, 0.1F}, {1, 0.8F}, {0.5, 0.3F}, {1.0 / 3, 0.2F}, {-1, 0.1F}, {2, 0.8F}};
  for (const auto& c : cases) EXPECT_NEAR(EmbedderCalibration::percentile(v, c.p), c.expected, 1e-6) << c.p;
  EXPECT_EQ(EmbedderCalibration::percentile({}, 0.5), 0.0F);
  EXPECT_EQ(EmbedderCalibration::percentile({0.3F}, 0.9), 0.3F);
}

// A detector that finds one face in any picture brighter than black, and an embedder that describes a
// chip by its mean colour, so that the walk over folders is checked without the models.
class BrightDetector final : public FaceDetecting {
 public:
  std::expected<std::vector<DetectedFace>, FaceModelError> detectFaces(const cv::Mat& image) override {
    if (cv::mean(image)[0] + cv::mean(image)[1] + cv::mean(image)[2] < 1) return std::vector<DetectedFace>{};
    return std::vector<DetectedFace>{test::syntheticFace(0.5, 0.5, 0.4, Size{double(image.cols), double(image.rows)})};
  }
};

class ColourEmbedder final : public FaceEmbedder {
 public:
  std::string modelIdentifier() const override { return "colour"; }
  std::int64_t dimension() const override { return 3; }
  int inputSide() const override { return 112; }
  const MatchThresholds& matchThresholds() const override { return kModel; }
  std::expected<std::vector<float>, FaceModelError> embed(const cv::Mat& chip) override {
    const auto m = cv::mean(chip(cv::Rect(40, 40, 32, 32)));
    return FaceEmbedding::normalized({float(m[0]) + 1, float(m[1]) + 1, float(m[2]) + 1});
  }
};

TEST(EmbedderCalibration, WalksOneFolderPerPersonAndSaysWhatItSkipped) {
  test::TempDir root;
  fs::create_directories(root / "ann");
  fs::create_directories(root / "ben");
  fs::create_directories(root / "ben" / "nested");
  const auto paint = [&](const std::string& file, cv::Scalar colour) {
    cv::imwrite((root.path() / file).string(), cv::Mat(240, 320, CV_8UC3, colour));
  };
  paint("ann/2.png", {200, 30, 30});
  paint("ann/1.JPG", {190, 40, 30});
  paint("ben/1.png", {20, 30, 200});
  paint("ben/dark.png", {0, 0, 0});
  paint("ben/nested/3.png", {20, 30, 200});  // not in a person's own folder
  paint("loose.png", {20, 30, 200});         // not in any person's folder
  std::ofstream(root / "ben" / "broken.jpg") << "not a picture";
  std::ofstream(root / "ann" / "notes.txt") << "ignored";

  const FaceRecognizer recognizer(std::make_shared<BrightDetector>(), std::make_shared<ColourEmbedder>(), 0.0);
  const auto c = EmbedderCalibration::collect(root.path(), recognizer);
  ASSERT_TRUE(c.has_value()) << c.error();
  std::vector<std::string> seen;
  for (const auto& e : c->embedded) seen.push_back(e.person + "/" + e.photo.filename().string());
  EXPECT_EQ(seen, (std::vector<std::string>{"ann/1.JPG", "ann/2.png", "ben/1.png"}));
  ASSERT_EQ(c->skipped.size(), 2u);
  EXPECT_EQ(c->skipped[0].photo.filename(), "broken.jpg");
  EXPECT_EQ(c->skipped[0].reason, "not a readable picture");
  EXPECT_EQ(c->skipped[1].photo.filename(), "dark.png");
  EXPECT_FALSE(c->skipped[1].reason.empty());

  const auto r = EmbedderCalibration::measure(c->embedded, kModel);
  ASSERT_EQ(r.same.size(), 1u);
  ASSERT_EQ(r.different.size(), 2u);
  EXPECT_GT(r.same.front(), r.different.back());

  EXPECT_FALSE(EmbedderCalibration::collect(root / "loose.png", recognizer).has_value());
  EXPECT_FALSE(EmbedderCalibration::collect(root / "absent", recognizer).has_value());
}

TEST(EmbedderCalibration, FixturePeopleSeparateAtStandardWithTheDefaultDescriptor) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
  QUORVALE_REQUIRE(test::faceFixturesDir().has_value(), "face photographs");
  // The people's folders only: the group scenes are no one person.
  test::TempDir people;
  for (const auto& entry : fs::directory_iterator(*test::faceFixturesDir()))
    if (entry.is_directory() && entry.path().filename().string().starts_with("person-"))
      fs::create_directory_symlink(entry.path(), people / entry.path().filename().string());
  auto models = FaceModels::loadRecognition(test::buildModelFolder());
  ASSERT_TRUE(models.has_value()) << models.error().message();
  const FaceRecognizer recognizer(models->detector, models->embedder, 0.0);
  const auto c = EmbedderCalibration::collect(people.path(), recognizer);
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_TRUE(c->skipped.empty());
  const auto r = EmbedderCalibration::measure(c->embedded, models->embedder->matchThresholds());
  std::printf("%s", EmbedderCalibration::format(r, models->embedder->modelIdentifier()).c_str());
  EXPECT_EQ(r.people, 5u);
  ASSERT_FALSE(r.same.empty());
  ASSERT_FALSE(r.different.empty());
  EXPECT_GT(r.same.front(), r.different.back());
  const auto& standard = r.rates[1];
  ASSERT_EQ(standard.strictness, MatchStrictness::standard);
  EXPECT_EQ(standard.falseAccepts, 0u);
  EXPECT_EQ(standard.falseRefusals, 0u);
}

}  // namespace
}  // namespace quorvale
