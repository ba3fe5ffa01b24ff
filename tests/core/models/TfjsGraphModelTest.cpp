// The loader's networks against the reference runtime on fixed inputs and on face photographs.

#include <cmath>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

struct GraphCase {
  std::string model;
  std::string inputNode;
  std::vector<std::string> outputs;
  float low, high;  // the input's value range
};

// Every output the adapters read, and for the descriptor its other heads too (matrix products, sigmoid, softmax).
const std::vector<GraphCase> cases = {
    {"blazeface-front", "input", {"Identity", "Identity_1", "Identity_2", "Identity_3"}, -1, 1},
    {"facemesh", "input_1", {"Identity_2", "Identity_1"}, 0, 1},
    {"iris", "input_1", {"Identity"}, 0, 1},
    {"faceres", "input_1", {"global_pooling/Mean", "feats/Relu", "gender_pred/Sigmoid", "age_pred/Softmax"}, 0, 255},
    {"liveness", "conv2d_1_input", {"Identity"}, 0, 1},
};

void PrintTo(const GraphCase& c, std::ostream* os) { *os << c.model; }

class TfjsGraphModelTest : public ::testing::TestWithParam<GraphCase> {};

TEST_P(TfjsGraphModelTest, MatchesTheReferenceRuntime) {
  const GraphCase& c = GetParam();
  QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
  QUORVALE_REQUIRE(test::tfjsNodeModules().has_value(), "node and @tensorflow/tfjs (run scripts/bootstrap)");
  const auto photos = test::facePhotographs(false);
  QUORVALE_REQUIRE(!photos.empty(), "face photographs");

  const fs::path modelJson = test::buildModelFolder().files / (c.model + ".json");
  auto model = TfjsGraphModel::load(modelJson, c.inputNode, c.outputs);
  ASSERT_TRUE(model.has_value()) << model.error().detail;
  const int h = (*model)->inputHeight(), w = (*model)->inputWidth();

  // A seeded noise input across the whole range, and a face photograph scaled into the range.
  std::vector<cv::Mat> blobs;
  const int dims[] = {1, 3, h, w};
  cv::Mat noise(4, dims, CV_32F);
  std::mt19937 random(42);
  std::uniform_real_distribution<float> uniform(c.low, c.high);
  for (std::size_t i = 0; i < noise.total(); ++i) noise.ptr<float>()[i] = uniform(random);
  blobs.push_back(noise);
  cv::Mat photo = cv::imread(photos.front().string(), cv::IMREAD_COLOR), scaled;
  ASSERT_FALSE(photo.empty());
  cv::resize(photo, scaled, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  ModelManifest::Input range{"image", c.inputNode, {h, w, 3}, "RGB", (c.high - c.low) / 255.0f, c.low};
  blobs.push_back(modelInputBlob(scaled, range));

  std::string error;
  const auto golden = test::tfjsOutputs(modelJson, c.inputNode, c.outputs, blobs, &error);
  ASSERT_TRUE(golden.has_value()) << error;
  ASSERT_EQ(golden->size(), blobs.size());
  for (std::size_t b = 0; b < blobs.size(); ++b) {
    auto ours = (*model)->predict(blobs[b]);
    ASSERT_TRUE(ours.has_value()) << ours.error().detail;
    ASSERT_EQ(ours->size(), c.outputs.size());
    for (std::size_t o = 0; o < c.outputs.size(); ++o) {
      const auto& expected = (*golden)[b][o];
      const auto& actual = (*ours)[o];
      EXPECT_EQ(actual.shape, expected.shape) << c.outputs[o];
      ASSERT_EQ(actual.values.size(), expected.values.size()) << c.outputs[o];
      double worst = 0;
      std::size_t at = 0;
      for (std::size_t i = 0; i < actual.values.size(); ++i) {
        // 1e-4 absolute, relative to the value beyond 1: outputs in pixels (up to a few hundred) differ in
        // their last float bits by summation order alone.
        const double d = std::abs(double(actual.values[i]) - double(expected.values[i])) /
                         std::max(1.0, std::abs(double(expected.values[i])));
        if (!(d <= worst)) worst = d, at = i;
      }
      EXPECT_LE(worst, 1e-4) << c.model << " " << c.outputs[o] << " input " << b << " differs most at " << at << ": "
                             << actual.values[at] << " vs " << expected.values[at];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, TfjsGraphModelTest, ::testing::ValuesIn(cases), [](const auto& info) {
  std::string n = info.param.model;
  std::erase(n, '-');
  return n;
});

TEST(TfjsGraphModelLoad, RefusesWhatItCannotBuild) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
  const fs::path files = test::buildModelFolder().files;
  struct Refusal {
    std::string model, input, output, why;
  };
  const std::vector<Refusal> refusals = {
      {"faceres", "input_1", "no/such/node", "no node named no/such/node"},
      {"faceres", "input_1", "conv1/convolution/merged_input", "is a constant"},
      {"faceres", "nowhere", "global_pooling/Mean", "no node named nowhere"},
  };
  for (const auto& r : refusals) {
    auto model = TfjsGraphModel::load(files / (r.model + ".json"), r.input, {r.output});
    ASSERT_FALSE(model.has_value()) << r.output;
    EXPECT_EQ(model.error().kind, ModelError::Kind::loadFailed);
    EXPECT_NE(model.error().detail.find(r.why), std::string::npos) << model.error().detail;
  }
}

}  // namespace
}  // namespace quorvale

namespace quorvale {
namespace {

TEST(ModelInputBlob, ChannelOrderAndScale) {
  cv::Mat bgr(1, 2, CV_8UC3);
  bgr.at<cv::Vec3b>(0, 0) = {10, 20, 30};  // blue, green, red
  bgr.at<cv::Vec3b>(0, 1) = {0, 128, 255};
  const auto plane = [](const cv::Mat& blob, int c, int x) { return blob.ptr<float>()[c * 2 + x]; };
  const cv::Mat rgb = modelInputBlob(bgr, {"image", "x", {1, 2, 3}, "RGB", 2.0f / 255.0f, -1.0f});
  ASSERT_EQ(rgb.dims, 4);
  EXPECT_EQ(rgb.size[1], 3);
  EXPECT_FLOAT_EQ(plane(rgb, 0, 0), 30 * 2.0f / 255.0f - 1);  // red first
  EXPECT_FLOAT_EQ(plane(rgb, 2, 0), 10 * 2.0f / 255.0f - 1);
  EXPECT_FLOAT_EQ(plane(rgb, 0, 1), 1.0f);
  const cv::Mat asIs = modelInputBlob(bgr, {"image", "x", {1, 2, 3}, "BGR", 1.0f, 0.0f});
  EXPECT_FLOAT_EQ(plane(asIs, 0, 0), 10);  // blue first
  EXPECT_FLOAT_EQ(plane(asIs, 1, 1), 128);
  EXPECT_FLOAT_EQ(plane(asIs, 2, 1), 255);
}

TEST(ModelFolder, TheEnvironmentNamesAnotherFolder) {
  ::setenv("QUORVALE_MODELS_DIR", "/opt/elsewhere/models", 1);
  const ModelFolder f = ModelFolder::installed();
  ::unsetenv("QUORVALE_MODELS_DIR");
  EXPECT_EQ(f.manifests, "/opt/elsewhere/models");
  EXPECT_EQ(f.files, "/opt/elsewhere/models");
  EXPECT_NE(ModelFolder::installed().files, "/opt/elsewhere/models");
}

}  // namespace
}  // namespace quorvale
