// The real-face scorer: which output means live (established on photographs of real faces), the crop
// geometry at the edges of the frame, the crop's bytes, and load failures with their sentences.

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"
#include "QuorvaleUnlockCore/liveness/LivenessNetScorer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

TEST(AntiSpoofCrop, RegionAtTheEdgesOfTheFrame) {
  struct Case {
    Rect face;
    int width, height;
    double scale;
    std::optional<AntiSpoofCrop::Region> expected;
  };
  const Case cases[] = {
      {{100, 100, 0, 50}, 640, 480, 2.7, std::nullopt},  // no width
      {{100, 100, 50, 0}, 640, 480, 2.7, std::nullopt},  // no height
      {{0, 0, 1, 1}, 1, 480, 2.7, std::nullopt},         // image too narrow
      {{200, 200, 100, 100}, 640, 480, 1.0, AntiSpoofCrop::Region{200, 200, 300, 300}},
      {{200, 200, 100, 100}, 640, 480, 2.0, AntiSpoofCrop::Region{150, 150, 350, 350}},
      {{10, 200, 100, 100}, 640, 480, 2.7, AntiSpoofCrop::Region{0, 115, 270, 385}},  // shifted right, same width
      {{300, 100, 200, 200},
       640,
       480,
       4.0,
       AntiSpoofCrop::Region{160, 0, 639, 479}},  // scale limited to (H − 1) / h, then shifted in
  };
  for (const auto& c : cases) {
    const auto r = AntiSpoofCrop::region(c.face, c.width, c.height, c.scale);
    EXPECT_EQ(r, c.expected) << c.face.x << "," << c.face.y << " " << c.face.width << "×" << c.face.height << " ×"
                             << c.scale;
  }
}

TEST(AntiSpoofCrop, CropIsBlueGreenRedWithOpaqueAlpha) {
  cv::Mat image(120, 160, CV_8UC3, cv::Scalar(10, 20, 30));  // blue 10, green 20, red 30
  image(cv::Rect(80, 0, 80, 120)).setTo(cv::Scalar(200, 100, 50));
  const auto pixels = RGBPixels::from(image);
  ASSERT_TRUE(pixels.has_value());
  const auto crop = AntiSpoofCrop::crop(*pixels, Rect{40, 30, 80, 60}, 1.0, 32);
  ASSERT_TRUE(crop.has_value());
  ASSERT_EQ(crop->size(), 32u * 32u * 4u);
  for (std::size_t i = 3; i < crop->size(); i += 4) ASSERT_EQ((*crop)[i], 255);
  // Left half of the crop is the first colour, right half the second.
  const auto at = [&](int x, int y) {
    return std::array<int, 3>{(*crop)[(y * 32 + x) * 4], (*crop)[(y * 32 + x) * 4 + 1], (*crop)[(y * 32 + x) * 4 + 2]};
  };
  EXPECT_EQ(at(2, 16), (std::array<int, 3>{10, 20, 30}));
  EXPECT_EQ(at(29, 16), (std::array<int, 3>{200, 100, 50}));
}

class LivenessNetScorerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
    auto s = LivenessNetScorer::load(test::buildModelFolder());
    ASSERT_TRUE(s.has_value()) << s.error().message();
    scorer = std::move(*s);
  }
  std::unique_ptr<LivenessNetScorer> scorer;
};

TEST_F(LivenessNetScorerTest, RealFacesAreJudgedLive) {
  QUORVALE_REQUIRE(test::faceFixturesDir().has_value(), "face photographs");
  auto detector = FaceMeshDetector::load(test::buildModelFolder());
  ASSERT_TRUE(detector.has_value());
  std::vector<float> live, other;
  for (const auto& path : test::facePhotographs(false)) {
    const cv::Mat image = cv::imread(path.string());
    const auto faces = (*detector)->detect(image);
    ASSERT_TRUE(faces && faces->size() == 1) << path;
    const auto pixels = RGBPixels::from(image);
    const auto score = scorer->score(*pixels, faces->front().boundingBox);
    ASSERT_TRUE(score.has_value()) << score.error().message();
    EXPECT_EQ(score->live27, score->live);
    EXPECT_EQ(score->live40, score->live);
    const auto crop =
        AntiSpoofCrop::crop(*pixels, faces->front().boundingBox, LivenessNetScorer::cropScale, LivenessNetScorer::side);
    const auto p = scorer->probabilities(*crop);
    ASSERT_TRUE(p.has_value());
    EXPECT_NEAR((*p)[0] + (*p)[1], 1.0f, 1e-4f);
    EXPECT_EQ((*p)[LivenessNetScorer::liveIndex], score->live);
    live.push_back(score->live);
    other.push_back((*p)[1 - LivenessNetScorer::liveIndex]);
  }
  ASSERT_GE(live.size(), 10u);
  std::sort(live.begin(), live.end());
  std::printf("live scores of real faces: %.3f (lowest) .. %.3f (median)\n", live.front(), live[live.size() / 2]);
  EXPECT_GT(live.front(), 0.5f) << "every real face is judged live";
  EXPECT_GT(live[live.size() / 2], 0.9f);
  EXPECT_LT(*std::max_element(other.begin(), other.end()), 0.5f);
}

TEST_F(LivenessNetScorerTest, RefusesWhatItCannotScore) {
  cv::Mat image(480, 640, CV_8UC3, cv::Scalar::all(100));
  const auto pixels = RGBPixels::from(image);
  const auto none = scorer->score(*pixels, Rect{100, 100, 0, 80});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "The real-face model takes the wrong input: the face's box doesn't fit the frame");
  const auto wrong = scorer->predict(std::vector<std::uint8_t>(80 * 80 * 4, 255));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message(), "The real-face model takes the wrong input: crops of the wrong size");
  EXPECT_EQ(scorer->modelIdentifier(), "liveness-tfjs-1");
}

TEST(LivenessNetScorerLoad, FailsWithItsSentences) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
  const ModelFolder real = test::buildModelFolder();
  struct Case {
    std::function<void(nlohmann::json&)> change;  // none: the manifest is missing
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {nullptr, "The real-face model isn\u2019t in the app (liveness.manifest.json). Reinstall Quorvale Unlock."},
      {[](nlohmann::json& j) { j["identifier"] = "minifasnet-2020jul-coreml-1"; },
       "The real-face model isn\u2019t the one this version expects: identifier minifasnet-2020jul-coreml-1, expected "
       "liveness-tfjs-1"},
      {[](nlohmann::json& j) {
         j["input"]["shape"] = {80, 80, 3};
       },
       "The real-face model takes the wrong input: 80 \u00d7 80, expected 32 \u00d7 32"},
      {[](nlohmann::json& j) { j["outputs"][0]["shape"] = {3}; },
       "The real-face model gave something unexpected: 3 values, expected 2"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    for (const auto& name : {"liveness.json", "liveness.bin"}) fs::create_symlink(real.files / name, dir / name);
    if (c.change) {
      std::ifstream in(real.manifests / "liveness.manifest.json");
      auto j = nlohmann::json::parse(in);
      c.change(j);
      std::ofstream(dir / "liveness.manifest.json") << j.dump();
    }
    const auto s = LivenessNetScorer::load({dir.path(), dir.path()});
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message(), c.sentence);
  }
}

}  // namespace
}  // namespace quorvale
