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
#include "tests/support/SyntheticFaces.h"

namespace quorvale {
namespace {

FramePicker analysedOpen() {
  FramePicker picker;
  picker.analysed(test::drawnFace({}), test::drawnFaceMesh());
  return picker;
}

struct PickCase {
  std::string name;
  std::vector<test::DrawnFace> frames;  // oldest first
  std::size_t picked;
};

TEST(FramePicker, TakesTheFrameBothEyesShutInAndOtherwiseTheNewest) {
  const auto open = [](int grain, double dx = 0) { return test::DrawnFace{0, 0, dx, 1, grain}; };
  const auto shut = [](int grain, double how, double dx = 0) { return test::DrawnFace{how, how, dx, 1, grain}; };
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
    for (const auto& s : c.frames) images.push_back(test::drawnFace(s));
    EXPECT_EQ(picker.pick(images), c.picked) << c.name;
  }
}

TEST(FramePicker, AShutEyeDiffersMoreThanGrainAndTheNoseStays) {
  const FramePicker picker = analysedOpen();
  const auto open = picker.glance(test::drawnFace({0, 0, 0, 1, 9}));
  const auto shut = picker.glance(test::drawnFace({1, 1, 0, 1, 9}));
  ASSERT_TRUE(open && shut);
  EXPECT_GT(shut->eyes - open->eyes, FramePickTuning::standard().standOut);
  EXPECT_LT(std::abs(shut->nose - open->nose), 0.02);
}

TEST(FramePicker, WithoutAReferenceOrOnPicturesItCannotReadTheNewestIsTaken) {
  const std::vector<cv::Mat> blink{test::drawnFace({1, 1, 0, 1, 1}), test::drawnFace({})};
  FramePicker none;
  EXPECT_FALSE(none.ready());
  EXPECT_EQ(none.pick(blink), 1u);

  FramePicker partial;
  auto mesh = test::drawnFaceMesh();
  mesh.pop_back();  // not a full mesh
  partial.analysed(test::drawnFace({}), mesh);
  EXPECT_FALSE(partial.ready());

  // The eyes at the picture's edge: no patch to compare.
  FramePicker edge;
  edge.analysed(test::drawnFace({}), test::drawnFaceMesh(-290));
  EXPECT_FALSE(edge.ready());
  EXPECT_EQ(edge.pick(blink), 1u);

  // A mesh whose points are not numbers, or lie far off, places no patch.
  for (const double bad : {std::nan(""), 1e12}) {
    FramePicker wild;
    auto far = test::drawnFaceMesh();
    far[std::size_t(mesh::noseTip)].y = bad;
    wild.analysed(test::drawnFace({}), far);
    EXPECT_FALSE(wild.ready()) << bad;
  }

  // A flat grey picture has nothing to match.
  FramePicker flat;
  flat.analysed(cv::Mat(480, 640, CV_8UC3, cv::Scalar(128, 128, 128)), test::drawnFaceMesh());
  EXPECT_FALSE(flat.ready());

  // Candidates that are empty, smaller than the patches or of another kind are passed over, never read.
  const FramePicker picker = analysedOpen();
  const std::vector<cv::Mat> odd{test::drawnFace({1, 1, 0, 1, 1}), cv::Mat(),
                                 cv::Mat(480, 640, CV_32FC3, cv::Scalar(0.5)),
                                 cv::Mat(20, 20, CV_8UC3, cv::Scalar(1, 2, 3)), test::drawnFace({})};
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
