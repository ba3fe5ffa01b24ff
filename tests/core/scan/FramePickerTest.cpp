// Which passed-over frame a slow look analyses: a blink's, both eyes shut, and otherwise the newest,
// whatever the grain, the light or a slow drift of the head do.

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/landmarks/MeshTopology.h"
#include "QuorvaleUnlockCore/scan/FramePicker.h"

namespace quorvale {
namespace {

// How one drawn frame of the face differs from the open-eyed one the look analysed.
struct Shown {
  double rightShut = 0, leftShut = 0;  // how far each upper lid came down, 0 to 1
  double dx = 0;                       // the whole picture moved, pixels
  double gain = 1;                     // the light
  int grain = 1;                       // the sensor grain's seed
};

const cv::Scalar kSkin(120, 150, 190);

// A face of skin with a fixed mottle, two eyes (white, a dark iris), and a nose with nostrils, in a
// 640 × 480 frame; the mesh holds only the points the picker reads.
cv::Mat drawFace(const Shown& s) {
  cv::Mat mottle(480, 640, CV_32FC1);
  cv::RNG(7).fill(mottle, cv::RNG::NORMAL, 0, 14);
  cv::GaussianBlur(mottle, mottle, cv::Size(0, 0), 2.5);
  cv::Mat face(480, 640, CV_8UC3, kSkin);
  std::vector<cv::Mat> channels;
  cv::split(face, channels);
  for (auto& c : channels) {
    cv::Mat wide;
    c.convertTo(wide, CV_32F);
    wide += mottle;
    wide.convertTo(c, CV_8U);
  }
  cv::merge(channels, face);
  const auto eye = [&](cv::Point centre, double shut) {
    cv::ellipse(face, centre, cv::Size(22, 10), 0, 0, 360, cv::Scalar(230, 230, 235), cv::FILLED);
    cv::circle(face, centre, 9, cv::Scalar(40, 45, 60), cv::FILLED);
    cv::circle(face, centre, 4, cv::Scalar(10, 10, 10), cv::FILLED);
    if (shut > 0) {
      // The upper lid: skin from the top of the eye down.
      const int lidTo = centre.y - 11 + int(22 * shut);
      cv::Mat eyeMask = cv::Mat::zeros(face.size(), CV_8U);
      cv::ellipse(eyeMask, centre, cv::Size(23, 11), 0, 0, 360, 255, cv::FILLED);
      eyeMask.rowRange(std::min(lidTo, face.rows), face.rows).setTo(0);
      face.setTo(kSkin, eyeMask);
      cv::line(face, {centre.x - 22, lidTo}, {centre.x + 22, lidTo}, cv::Scalar(50, 60, 80), 2);
    }
  };
  eye({270, 200}, s.rightShut);
  eye({370, 200}, s.leftShut);
  cv::line(face, {312, 215}, {305, 268}, cv::Scalar(90, 115, 150), 3);
  cv::ellipse(face, {305, 282}, cv::Size(8, 5), 0, 0, 360, cv::Scalar(40, 50, 70), cv::FILLED);
  cv::ellipse(face, {335, 282}, cv::Size(8, 5), 0, 0, 360, cv::Scalar(40, 50, 70), cv::FILLED);
  if (s.dx != 0) {
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, s.dx, 0, 1, 0);
    cv::warpAffine(face, face, shift, face.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  }
  cv::Mat grain(face.size(), CV_16SC3), wide;
  cv::RNG(std::uint64_t(100 + s.grain)).fill(grain, cv::RNG::NORMAL, 0, 3);
  face.convertTo(wide, CV_16SC3, s.gain);
  wide += grain;
  wide.convertTo(face, CV_8U);
  return face;
}

std::vector<MeshPoint> meshOfFace(double dx = 0) {
  std::vector<MeshPoint> mesh(std::size_t(mesh::pointCount));
  const auto put = [&](int i, double x, double y) { mesh[std::size_t(i)] = MeshPoint{x + dx, y, 0}; };
  put(mesh::rightEyeOuter, 245, 200);
  put(mesh::rightEyeInner, 295, 200);
  put(mesh::leftEyeInner, 345, 200);
  put(mesh::leftEyeOuter, 395, 200);
  put(mesh::noseBridge, 320, 205);
  put(mesh::noseTip, 320, 270);
  return mesh;
}

FramePicker analysedOpen() {
  FramePicker picker;
  picker.analysed(drawFace({}), meshOfFace());
  return picker;
}

struct PickCase {
  std::string name;
  std::vector<Shown> frames;  // oldest first
  std::size_t picked;
};

TEST(FramePicker, TakesTheFrameBothEyesShutInAndOtherwiseTheNewest) {
  const auto open = [](int grain, double dx = 0) { return Shown{0, 0, dx, 1, grain}; };
  const auto shut = [](int grain, double how, double dx = 0) { return Shown{how, how, dx, 1, grain}; };
  const std::vector<PickCase> cases{
      {"open eyes under grain", {open(1), open(2), open(3), open(4), open(5), open(6)}, 5},
      {"a blink in the third", {open(1), open(2), shut(3, 1), open(4), open(5), open(6)}, 2},
      {"a half blink in the second", {open(1), shut(2, 0.5), open(3), open(4), open(5), open(6)}, 1},
      {"the deepest of a blink over three", {shut(1, 0.4), shut(2, 1), shut(3, 0.5), open(4), open(5)}, 1},
      {"a blink while the head drifts",
       {open(1, 2), open(2, 4), open(3, 6), shut(4, 1, 8), open(5, 10), open(6, 12)},
       3},
      {"a blink at fifteen a second", {shut(1, 1), open(2)}, 0},
      {"one eye shut: a wink or a hand, no blink", {open(1), {1, 0, 0, 1, 2}, open(3), open(4)}, 3},
      {"the light dims in one", {open(1), {0, 0, 0, 0.6, 2}, open(3), open(4)}, 3},
      {"the head drifts, eyes open", {open(1, 3), open(2, 6), open(3, 9), open(4, 12)}, 3},
  };
  const FramePicker picker = analysedOpen();
  ASSERT_TRUE(picker.ready());
  for (const auto& c : cases) {
    std::vector<cv::Mat> images;
    for (const auto& s : c.frames) images.push_back(drawFace(s));
    EXPECT_EQ(picker.pick(images), c.picked) << c.name;
  }
}

TEST(FramePicker, AShutEyeDiffersMoreThanGrainAndTheNoseStays) {
  const FramePicker picker = analysedOpen();
  const auto open = picker.glance(drawFace({0, 0, 0, 1, 9}));
  const auto shut = picker.glance(drawFace({1, 1, 0, 1, 9}));
  ASSERT_TRUE(open && shut);
  EXPECT_GT(shut->eyes - open->eyes, FramePickTuning::standard().standOut);
  EXPECT_LT(std::abs(shut->nose - open->nose), 0.02);
}

TEST(FramePicker, WithoutAReferenceOrOnPicturesItCannotReadTheNewestIsTaken) {
  const std::vector<cv::Mat> blink{drawFace({1, 1, 0, 1, 1}), drawFace({})};
  FramePicker none;
  EXPECT_FALSE(none.ready());
  EXPECT_EQ(none.pick(blink), 1u);

  FramePicker partial;
  auto mesh = meshOfFace();
  mesh.pop_back();  // not a full mesh
  partial.analysed(drawFace({}), mesh);
  EXPECT_FALSE(partial.ready());

  // The eyes at the picture's edge: no patch to compare.
  FramePicker edge;
  edge.analysed(drawFace({}), meshOfFace(-290));
  EXPECT_FALSE(edge.ready());
  EXPECT_EQ(edge.pick(blink), 1u);

  // A mesh whose points are not numbers, or lie far off, places no patch.
  for (const double bad : {std::nan(""), 1e12}) {
    FramePicker wild;
    auto far = meshOfFace();
    far[std::size_t(mesh::noseTip)].y = bad;
    wild.analysed(drawFace({}), far);
    EXPECT_FALSE(wild.ready()) << bad;
  }

  // A flat grey picture has nothing to match.
  FramePicker flat;
  flat.analysed(cv::Mat(480, 640, CV_8UC3, cv::Scalar(128, 128, 128)), meshOfFace());
  EXPECT_FALSE(flat.ready());

  // Candidates that are empty, smaller than the patches or of another kind are passed over, never read.
  const FramePicker picker = analysedOpen();
  const std::vector<cv::Mat> odd{drawFace({1, 1, 0, 1, 1}), cv::Mat(), cv::Mat(480, 640, CV_32FC3, cv::Scalar(0.5)),
                                 cv::Mat(20, 20, CV_8UC3, cv::Scalar(1, 2, 3)), drawFace({})};
  EXPECT_FALSE(picker.glance(odd[1]));
  EXPECT_FALSE(picker.glance(odd[2]));
  EXPECT_FALSE(picker.glance(odd[3]));
  EXPECT_EQ(picker.pick(odd), 0u) << "the blink still stands out of the frames that could be read";
  EXPECT_EQ(picker.pick(std::vector<cv::Mat>{cv::Mat(), cv::Mat()}), 1u);
  EXPECT_EQ(picker.pick(std::vector<cv::Mat>{}), 0u);

  FramePicker reset = analysedOpen();
  reset.reset();
  EXPECT_FALSE(reset.ready());
}

}  // namespace
}  // namespace quorvale
