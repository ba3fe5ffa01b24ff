// The anti-spoof networks read from their ONNX files and run channels-last on XNNPACK: the same logits
// as OpenCV's own ONNX importer on real face crops and on noise, and broken files refused with a reason.

#include <algorithm>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/liveness/MiniFASNet.h"
#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

constexpr const char* kFiles[] = {"MiniFASNetV2_2.7_80x80.onnx", "MiniFASNetV1SE_4.0_80x80.onnx"};

std::vector<std::uint8_t> modelBytes(const char* file) {
  auto bytes = readModelFile(test::buildModelFolder().manifests / file);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// 80 × 80 blue, green, red crops: the liveness fixtures around their middles, and noise.
std::vector<cv::Mat> crops() {
  std::vector<cv::Mat> out;
  if (const auto dir = test::livenessFixturesDir())
    for (const char* file : {"still-live.jpg", "attack-print.jpg", "attack-screen.jpg"}) {
      const cv::Mat image = cv::imread((*dir / file).string());
      if (image.empty()) continue;
      const int side = std::min(image.cols, image.rows) / 2;
      cv::Mat crop;
      cv::resize(image(cv::Rect((image.cols - side) / 2, (image.rows - side) / 2, side, side)), crop,
                 cv::Size(MiniFASNet::side, MiniFASNet::side), 0, 0, cv::INTER_AREA);
      out.push_back(crop);
    }
  cv::Mat noise(MiniFASNet::side, MiniFASNet::side, CV_8UC3);
  cv::randu(noise, 0, 256);
  out.push_back(noise);
  return out;
}

TEST(OnnxGraph, LogitsMatchOpenCVsImporter) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
  const auto inputs = crops();
  ASSERT_GE(inputs.size(), 4u) << "the liveness fixtures";
  ModelManifest::Input raw;
  raw.channelOrder = "BGR";
  for (const char* file : kFiles) {
    const auto bytes = modelBytes(file);
    ASSERT_FALSE(bytes.empty()) << file;
    auto ours = TfjsGraphModel::loadOnnx(bytes);
    ASSERT_TRUE(ours.has_value()) << file << ": " << ours.error().detail;
    EXPECT_EQ((*ours)->inputHeight(), 80);
    EXPECT_EQ((*ours)->inputWidth(), 80);
    EXPECT_EQ((*ours)->inputChannels(), 3);
    cv::dnn::Net reference = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      reference.setInput(cv::dnn::blobFromImage(inputs[i], 1.0, cv::Size(), cv::Scalar(), false, false, CV_32F));
      const cv::Mat expected = reference.forward();
      const auto got = (*ours)->predict(inputs[i], raw);
      ASSERT_TRUE(got.has_value()) << got.error().detail;
      ASSERT_EQ(got->size(), 1u);
      ASSERT_EQ(got->front().values.size(), expected.total()) << file;
      ASSERT_EQ(expected.total(), 3u);
      for (std::size_t k = 0; k < expected.total(); ++k)
        EXPECT_NEAR(got->front().values[k], expected.ptr<float>()[k], 1e-4f)
            << file << " input " << i << " class " << k;
    }
  }
}

// A 4-byte crop (alpha unread) gives what its 3-byte copy gives.
TEST(OnnxGraph, FourBytePixelsReadAsThree) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
  auto net = TfjsGraphModel::loadOnnx(modelBytes(kFiles[0]));
  ASSERT_TRUE(net.has_value()) << net.error().detail;
  cv::Mat bgr(80, 80, CV_8UC3), bgra;
  cv::randu(bgr, 0, 256);
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  bgra.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 7; });
  ModelManifest::Input raw;
  raw.channelOrder = "BGR";
  const auto three = (*net)->predict(bgr, raw);
  const auto four = (*net)->predict(bgra, raw);
  ASSERT_TRUE(three && four);
  EXPECT_EQ(three->front().values, four->front().values);
}

TEST(OnnxGraph, RefusesBrokenFilesWithAReason) {
  QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
  const auto real = modelBytes(kFiles[1]);
  ASSERT_FALSE(real.empty());
  // The same file with one operation's name spelled differently (same length, so the file stays whole):
  // the name as a node's operation field (field 4, then its length), not as part of a tensor's name.
  const auto renamed = [&](const std::string& from, const std::string& to) {
    auto bytes = real;
    const std::string field = std::string{char(0x22), char(from.size())} + from;
    const auto at = std::search(bytes.begin(), bytes.end(), field.begin(), field.end());
    EXPECT_NE(at, bytes.end()) << from;
    if (at != bytes.end()) std::copy(to.begin(), to.end(), at + 2);
    return bytes;
  };
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{}, "the model file holds no graph"},
      {std::vector<std::uint8_t>(real.begin(), real.begin() + std::ptrdiff_t(real.size() / 2)), "cut short"},
      {renamed("Sigmoid", "Sigmund"), "(Sigmund) isn\u2019t supported"},
      {renamed("GlobalAveragePool", "GlobalMaximumPool"), "(GlobalMaximumPool) isn\u2019t supported"},
      {{0x3A, 0x02, 0x0A}, "cut short"},
  };
  for (const auto& c : cases) {
    const auto net = TfjsGraphModel::loadOnnx(c.bytes);
    ASSERT_FALSE(net.has_value()) << c.reason;
    EXPECT_EQ(net.error().kind, ModelError::Kind::loadFailed);
    EXPECT_NE(net.error().detail.find(c.reason), std::string::npos) << net.error().detail;
  }
}

}  // namespace
}  // namespace quorvale
