// The anti-spoof pair: real recaptures of a print and a screen score as attacks and a real face as live,
// the crop geometry at the edges of the frame, the crop's bytes, and load failures with their sentences.

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"
#include "QuorvaleUnlockCore/faces/FaceRecognizer.h"
#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"
#include "QuorvaleUnlockCore/liveness/MiniFASNet.h"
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
  const auto crop = AntiSpoofCrop::crop(*pixels, Rect{40, 30, 80, 60}, 1.0, 80);
  ASSERT_TRUE(crop.has_value());
  ASSERT_EQ(crop->size(), 80u * 80u * 4u);
  for (std::size_t i = 3; i < crop->size(); i += 4) ASSERT_EQ((*crop)[i], 255);
  // Left half of the crop is the first colour, right half the second.
  const auto at = [&](int x, int y) {
    return std::array<int, 3>{(*crop)[(y * 80 + x) * 4], (*crop)[(y * 80 + x) * 4 + 1], (*crop)[(y * 80 + x) * 4 + 2]};
  };
  EXPECT_EQ(at(5, 40), (std::array<int, 3>{10, 20, 30}));
  EXPECT_EQ(at(74, 40), (std::array<int, 3>{200, 100, 50}));
}

class MiniFASNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
    auto s = MiniFASNet::load(test::buildModelFolder());
    ASSERT_TRUE(s.has_value()) << s.error().message();
    scorer = std::move(*s);
  }
  std::unique_ptr<MiniFASNet> scorer;
};

// Real captures: a live face, a printed photo and a photo on a tablet, each boxed by our own detector.
TEST_F(MiniFASNetTest, RealRecapturesScoreAsAttacksAndARealFaceAsLive) {
  const auto dir = test::livenessFixturesDir();
  QUORVALE_REQUIRE(dir.has_value(), "the liveness fixtures");
  auto detector = FaceMeshDetector::load(test::buildModelFolder());
  ASSERT_TRUE(detector.has_value());
  struct Case {
    const char* file;
    bool live;
  };
  for (const Case c :
       {Case{"still-live.jpg", true}, Case{"attack-print.jpg", false}, Case{"attack-screen.jpg", false}}) {
    const cv::Mat image = cv::imread((*dir / c.file).string());
    ASSERT_FALSE(image.empty()) << c.file;
    const auto faces = (*detector)->detect(image);
    ASSERT_TRUE(faces && !faces->empty()) << c.file;
    const auto face = FaceRecognizer::primaryFace(*faces);
    ASSERT_TRUE(face.has_value());
    const auto score = scorer->score(*RGBPixels::from(image), face->boundingBox);
    ASSERT_TRUE(score.has_value()) << score.error().message();
    std::printf("%s: live %.3f (2.7: %.3f, 4.0: %.3f)\n", c.file, score->live, score->live27, score->live40);
    EXPECT_NEAR(score->live, (score->live27 + score->live40) / 2, 1e-6f);
    if (c.live) {
      EXPECT_GE(score->live, LivenessTuning::standard().liveThreshold) << c.file;
    } else {
      EXPECT_LE(score->live, LivenessTuning::standard().spoofThreshold) << c.file;
    }
  }
}

TEST_F(MiniFASNetTest, ProbabilitiesOfEachNetworkSumToOne) {
  cv::Mat image(480, 640, CV_8UC3);
  cv::randu(image, 0, 255);
  const auto pixels = RGBPixels::from(image);
  const auto c27 = AntiSpoofCrop::crop(*pixels, Rect{250, 170, 140, 140}, MiniFASNet::scale27, MiniFASNet::side);
  const auto c40 = AntiSpoofCrop::crop(*pixels, Rect{250, 170, 140, 140}, MiniFASNet::scale40, MiniFASNet::side);
  ASSERT_TRUE(c27 && c40);
  const auto p = scorer->predict(*c27, *c40);
  ASSERT_TRUE(p.has_value()) << p.error().message();
  for (const auto& network : *p) {
    float sum = 0;
    for (float v : network) {
      EXPECT_GE(v, 0.0f);
      sum += v;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
  }
  const auto score = scorer->score(*pixels, Rect{250, 170, 140, 140});
  ASSERT_TRUE(score.has_value());
  EXPECT_EQ(score->live27, (*p)[0][MiniFASNet::liveIndex]);
  EXPECT_EQ(score->live40, (*p)[1][MiniFASNet::liveIndex]);
}

TEST_F(MiniFASNetTest, RefusesWhatItCannotScore) {
  cv::Mat image(480, 640, CV_8UC3, cv::Scalar::all(100));
  const auto pixels = RGBPixels::from(image);
  const auto none = scorer->score(*pixels, Rect{100, 100, 0, 80});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "The real-face model takes the wrong input: the face's box doesn't fit the frame");
  const auto wrong =
      scorer->predict(std::vector<std::uint8_t>(32 * 32 * 4, 255), std::vector<std::uint8_t>(80 * 80 * 4, 255));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message(), "The real-face model takes the wrong input: crops of the wrong size");
  EXPECT_EQ(scorer->modelIdentifier(), "minifasnet-2020jul-onnx-1");
}

TEST(MiniFASNetLoad, FailsWithItsSentences) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
  const ModelFolder real = test::buildModelFolder();
  const char* manifest = "minifasnet-v2.manifest.json";
  const char* model = "MiniFASNetV2_2.7_80x80.onnx";
  struct Case {
    std::function<void(nlohmann::json&)> change;  // none: the manifest is missing
    bool corruptModel;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {nullptr, false,
       "The real-face model isn\u2019t in the app (minifasnet-v2.manifest.json). Reinstall Quorvale Unlock."},
      {[](nlohmann::json& j) { j["identifier"] = "liveness-tfjs-1"; }, false,
       "The real-face model isn\u2019t the one this version expects: identifier liveness-tfjs-1, expected "
       "minifasnet-v2-2.7-onnx-1"},
      {[](nlohmann::json& j) {
         j["input"]["shape"] = {32, 32, 3};
       },
       false, "The real-face model takes the wrong input: crop27 isn\u2019t 80 \u00d7 80"},
      {[](nlohmann::json&) {}, true,
       "The real-face model isn\u2019t the one this version expects: MiniFASNetV2_2.7_80x80.onnx doesn\u2019t have the "
       "expected SHA-256"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    for (const auto& entry : fs::directory_iterator(real.manifests)) {
      const auto name = entry.path().filename().string();
      if (name == manifest || (name == model && c.corruptModel)) continue;
      fs::create_symlink(entry.path(), dir / name);
    }
    if (c.corruptModel) {
      auto bytes = readModelFile(real.manifests / model);
      ASSERT_TRUE(bytes.has_value());
      (*bytes)[bytes->size() / 2] ^= 0x40;
      std::ofstream(dir / model, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    }
    if (c.change) {
      std::ifstream in(real.manifests / manifest);
      auto j = nlohmann::json::parse(in);
      c.change(j);
      std::ofstream(dir / manifest) << j.dump();
    }
    const auto s = MiniFASNet::load({dir.path(), dir.path()});
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message(), c.sentence);
  }
}

}  // namespace
}  // namespace quorvale
