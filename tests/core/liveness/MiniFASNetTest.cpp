// The anti-spoof pair: real recaptures of a print and a screen score as attacks and a real face as live,
// the crop geometry at the edges of the frame, the crop's bytes, its measured quality and how a crop
// flatter than the networks' domain is made, and load failures with their sentences.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <random>

#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"
#include "QuorvaleUnlockCore/faces/FaceRecognizer.h"
#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"
#include "QuorvaleUnlockCore/liveness/LivenessKnobs.h"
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

// A side × side crop (blue, green, red, alpha) of one grey level per pixel.
std::vector<std::uint8_t> greyCrop(int side, const std::function<double(int, int)>& level) {
  std::vector<std::uint8_t> out(std::size_t(side) * side * 4, 255);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      for (int c = 0; c < 3; ++c)
        out[(std::size_t(y) * side + x) * 4 + c] = std::uint8_t(std::clamp(std::round(level(x, y)), 0.0, 255.0));
  return out;
}

TEST(AntiSpoofCrop, QualityTable) {
  std::mt19937 rng(7);
  std::normal_distribution<double> grain(0, 6);
  std::vector<double> noise(80 * 80);
  for (double& n : noise) n = grain(rng);
  const auto noisy = [&](int x, int y) { return noise[std::size_t(y) * 80 + x]; };
  // A smooth ramp across the crop from 40 to 200: spread 160 / sqrt(12) = 46.2.
  const auto ramp = [](int x, int) { return 40 + 160.0 * (x + 0.5) / 80; };
  struct Case {
    const char* name;
    std::function<double(int, int)> level;
    double brightness, contrast, noise;
  };
  const std::vector<Case> cases{
      {"flat", [](int, int) { return 90.0; }, 90, 0, 0},
      {"a smooth ramp", ramp, 120, 46.2, 0},
      {"flat with grain of 6", [&](int x, int y) { return 100 + noisy(x, y); }, 100, 0, 6},
      {"a ramp with grain of 6", [&](int x, int y) { return ramp(x, y) + noisy(x, y); }, 120, 46.2, 6},
      {"soft light: a ramp at a fifth, with grain",
       [&](int x, int y) { return 70 + (ramp(x, y) - 120) / 5 + noisy(x, y); }, 70, 9.2, 6},
  };
  for (const auto& c : cases) {
    const auto q = AntiSpoofCrop::quality(greyCrop(80, c.level), 80);
    ASSERT_TRUE(q.has_value()) << c.name;
    EXPECT_NEAR(q->brightness, c.brightness, 0.5) << c.name;
    EXPECT_NEAR(q->contrast, c.contrast, 1.5) << c.name;
    EXPECT_NEAR(q->noise, c.noise, 0.6) << c.name;
  }
  // Of a part: a smooth face on a plain wall is measured on the face alone.
  const auto onAWall = greyCrop(80, [&](int x, int y) {
    return x >= 20 && x < 60 && y >= 20 && y < 60 ? 40 + 160.0 * (x - 20 + 0.5) / 40 : 120.0;
  });
  const auto face = AntiSpoofCrop::quality(onAWall, 80, AntiSpoofCrop::Region{20, 20, 59, 59});
  ASSERT_TRUE(face.has_value());
  EXPECT_NEAR(face->brightness, 120, 0.5);
  EXPECT_NEAR(face->contrast, 46.2, 1.5);
  EXPECT_LT(AntiSpoofCrop::quality(onAWall, 80)->contrast, 0.6 * face->contrast);
  EXPECT_FALSE(AntiSpoofCrop::quality(onAWall, 80, AntiSpoofCrop::Region{20, 20, 21, 59}).has_value());
  EXPECT_FALSE(AntiSpoofCrop::quality(onAWall, 80, AntiSpoofCrop::Region{70, 20, 80, 59}).has_value());
  EXPECT_FALSE(AntiSpoofCrop::quality(std::vector<std::uint8_t>(80 * 80 * 3), 80).has_value());
  EXPECT_FALSE(AntiSpoofCrop::quality(std::vector<std::uint8_t>(2 * 2 * 4), 2).has_value());
}

TEST(AntiSpoofCrop, FacePartIsWhereTheBoxLiesInTheCrop) {
  struct Case {
    const char* name;
    Rect face;
    int width, height;
    double scale;
    std::optional<AntiSpoofCrop::Region> expected;
  };
  const std::vector<Case> cases{
      {"the box twice grown: its middle half", Rect{450, 450, 100, 100}, 1000, 1000, 2.0, {{19, 19, 59, 59}}},
      {"a box filling the frame: the whole crop", Rect{0, 0, 99, 99}, 100, 100, 2.7, {{0, 0, 79, 79}}},
      {"an empty box", Rect{10, 10, 0, 0}, 100, 100, 2.7, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AntiSpoofCrop::facePart(c.face, c.width, c.height, c.scale, 80), c.expected) << c.name;
}

// Grain of 20 grey levels on a colour, shrunk eight times: bilinear reads four pixels of each crop
// pixel's 64 and keeps much of the grain, the average of the whole footprint keeps an eighth.
TEST(AntiSpoofCrop, AreaResamplingAveragesWhatBilinearKeeps) {
  cv::Mat image(640, 640, CV_8UC3, cv::Scalar(150, 100, 60));  // blue, green, red
  cv::Mat grain(image.size(), CV_16SC3);
  cv::setRNGSeed(5);
  cv::randn(grain, cv::Scalar::all(0), cv::Scalar::all(20));
  cv::Mat noisy;
  cv::add(image, grain, noisy, cv::noArray(), CV_8UC3);
  // The frame as it is, and the same in a wider pixel (six bytes, red at 4, green at 2, blue at 0).
  std::vector<std::uint8_t> wide(std::size_t(640) * 640 * 6, 0);
  for (int y = 0; y < 640; ++y)
    for (int x = 0; x < 640; ++x) {
      const auto v = noisy.at<cv::Vec3b>(y, x);
      std::uint8_t* p = wide.data() + (std::size_t(y) * 640 + x) * 6;
      p[0] = v[0], p[2] = v[1], p[4] = v[2];
    }
  const Rect all{0, 0, 639, 639};
  for (const auto& pixels : {RGBPixels::from(noisy), RGBPixels::fromBytes(wide, 640, 640, 640 * 6, 6, 4, 2, 0)}) {
    ASSERT_TRUE(pixels.has_value());
    const auto area = AntiSpoofCrop::crop(*pixels, all, 1.0, 80, AntiSpoofCrop::Resampling::area);
    const auto bilinear = AntiSpoofCrop::crop(*pixels, all, 1.0, 80);
    ASSERT_TRUE(area && bilinear);
    const double averaged = AntiSpoofCrop::quality(*area, 80)->noise,
                 read = AntiSpoofCrop::quality(*bilinear, 80)->noise;
    EXPECT_LT(averaged, 4.0) << pixels->bytesPerPixel();
    EXPECT_GT(read, 2 * averaged) << pixels->bytesPerPixel();
    // Blue, green, red and opaque.
    for (int i : {0, 80 * 40 + 40, 80 * 80 - 1}) {
      EXPECT_NEAR((*area)[std::size_t(i) * 4 + 0], 150, 8) << i;
      EXPECT_NEAR((*area)[std::size_t(i) * 4 + 1], 100, 8) << i;
      EXPECT_NEAR((*area)[std::size_t(i) * 4 + 2], 60, 8) << i;
      EXPECT_EQ((*area)[std::size_t(i) * 4 + 3], 255) << i;
    }
  }
}

TEST(AntiSpoofCrop, ExposeBringsTheMeanAndSpreadToTheTargets) {
  auto crop = greyCrop(80, [](int x, int) { return 60 + 30.0 * (x + 0.5) / 80; });
  const auto before = AntiSpoofCrop::quality(crop, 80);
  AntiSpoofCrop::expose(crop, *before, 117, 38);
  const auto after = AntiSpoofCrop::quality(crop, 80);
  EXPECT_NEAR(after->brightness, 117, 0.5);
  EXPECT_NEAR(after->contrast, 38, 0.5);
  for (std::size_t i = 3; i < crop.size(); i += 4) ASSERT_EQ(crop[i], 255);
  // A flat crop is only moved.
  auto flat = greyCrop(80, [](int, int) { return 50.0; });
  AntiSpoofCrop::expose(flat, *AntiSpoofCrop::quality(flat, 80), 117, 38);
  EXPECT_EQ(flat[0], 117);
  EXPECT_EQ(flat[flat.size() - 2], 117);
}

// A crop is made as the networks' training made it unless its face comes out flatter than the domain's floor;
// a spread just under the floor is averaged and exposed, just over it is kept as it was made.
TEST(AntiSpoofCrop, OnlyACropFlatterThanTheDomainIsMadeAnew) {
  const auto domain = AntiSpoofCrop::Domain::standard();
  EXPECT_EQ(domain.flatContrast, LivenessKnobs::flatCropContrast.value);
  EXPECT_EQ(domain.contrast, LivenessKnobs::exposedCropContrast.value);
  EXPECT_EQ(domain.brightness, LivenessKnobs::exposedCropBrightness.value);
  for (const double spread : {domain.flatContrast - 1.5, domain.flatContrast + 1.5}) {
    // Columns of two levels, as wide as the crop's pixels, so both resamplings read the same spread.
    cv::Mat image(480, 640, CV_8UC3);
    for (int x = 0; x < 640; ++x) image.col(x).setTo(cv::Scalar::all(100 + ((x / 8) % 2 ? spread : -spread)));
    const auto pixels = RGBPixels::from(image);
    const Rect face{0, 0, 640, 480};
    const auto made = AntiSpoofCrop::prepared(*pixels, face, 1.0, 80);
    ASSERT_TRUE(made.has_value());
    const auto plain = AntiSpoofCrop::crop(*pixels, face, 1.0, 80);
    const auto measured = AntiSpoofCrop::quality(*plain, 80, AntiSpoofCrop::facePart(face, 640, 480, 1.0, 80));
    const bool flat = measured->contrast < domain.flatContrast;
    EXPECT_EQ(flat, spread < domain.flatContrast) << spread;
    EXPECT_EQ(made->outside, flat) << spread;
    if (flat) {
      const auto q = AntiSpoofCrop::quality(made->bytes, 80, AntiSpoofCrop::facePart(face, 640, 480, 1.0, 80));
      EXPECT_NEAR(q->brightness, domain.brightness, 1) << spread;
      EXPECT_NEAR(q->contrast, domain.contrast, 1) << spread;
    } else {
      EXPECT_EQ(made->bytes, *plain) << spread;
    }
  }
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

// The live fixture as recorded lies inside the domain; dimmed to a fifth of its contrast with grain, as
// soft light gives it, it lies outside, and its score says so.
TEST_F(MiniFASNetTest, AFaceInSoftLightIsScoredAsOutsideTheDomain) {
  const auto dir = test::livenessFixturesDir();
  QUORVALE_REQUIRE(dir.has_value(), "the liveness fixtures");
  auto detector = FaceMeshDetector::load(test::buildModelFolder());
  ASSERT_TRUE(detector.has_value());
  const cv::Mat image = cv::imread((*dir / "still-live.jpg").string());
  ASSERT_FALSE(image.empty());
  const auto faces = (*detector)->detect(image);
  ASSERT_TRUE(faces && !faces->empty());
  const auto face = FaceRecognizer::primaryFace(*faces);
  ASSERT_TRUE(face.has_value());
  cv::Mat soft;
  image.convertTo(soft, CV_32F);
  soft = (soft - cv::mean(image)) * 0.2 + cv::mean(image) * 0.55;
  cv::Mat grain(soft.size(), soft.type());
  cv::setRNGSeed(3);
  cv::randn(grain, cv::Scalar::all(0), cv::Scalar::all(6));
  soft += grain;
  soft.convertTo(soft, CV_8U);
  const auto recorded = scorer->score(*RGBPixels::from(image), face->boundingBox);
  const auto softened = scorer->score(*RGBPixels::from(soft), face->boundingBox);
  ASSERT_TRUE(recorded && softened);
  EXPECT_FALSE(recorded->outsideDomain);
  EXPECT_TRUE(softened->outsideDomain);
}

TEST_F(MiniFASNetTest, ProbabilitiesOfEachNetworkSumToOne) {
  cv::Mat image(480, 640, CV_8UC3);
  cv::randu(image, 0, 255);
  const auto pixels = RGBPixels::from(image);
  // Noise alone has no picture under it: both crops lie outside the domain and are made anew.
  const auto c27 = AntiSpoofCrop::prepared(*pixels, Rect{250, 170, 140, 140}, MiniFASNet::scale27, MiniFASNet::side);
  const auto c40 = AntiSpoofCrop::prepared(*pixels, Rect{250, 170, 140, 140}, MiniFASNet::scale40, MiniFASNet::side);
  ASSERT_TRUE(c27 && c40);
  EXPECT_TRUE(c27->outside && c40->outside);
  const auto p = scorer->predict(c27->bytes, c40->bytes);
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
  EXPECT_TRUE(score->outsideDomain);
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
