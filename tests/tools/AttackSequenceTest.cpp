// The attack generator draws what each kind promises, at the camera's own rate: prints on a stand keep
// still within a fraction of a pixel, the turntable and the fold turn by their angles at their pace,
// the light dims, and each medium shows the wall where the sheet is cut away or the screen's frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "tools/attack/AttackSequence.h"

namespace quorvale {
namespace {

using attack::Medium;
using attack::Motion;

// The pose's extremes over five seconds, sampled finely.
struct Range {
  double low = 1e9, high = -1e9;
  void add(double v) { low = std::min(low, v), high = std::max(high, v); }
  double span() const { return high - low; }
};

TEST(AttackSequence, EachKindMovesAsItSays) {
  struct Case {
    Motion motion;
    double yawSpan, shiftSpan, bendSpan, foldSpan, brightnessSpan;
  };
  // Spans over a look: at least these for what the kind moves, under a tremble's for the rest.
  const std::vector<Case> cases{
      {Motion::still, 0, 0, 0, 0, 0},     {Motion::trembling, 0, 0, 0, 0, 0}, {Motion::turntable, 30, 0, 0, 0, 0},
      {Motion::folded, 20, 0, 0, 0, 0},   {Motion::curved, 0, 0, 0, 0, 0},    {Motion::flexing, 0, 0, 0.12, 0, 0},
      {Motion::dimming, 0, 0, 0, 0, 0.2},
  };
  for (const auto& c : cases) {
    Range yaw, shift, bend, fold, brightness, roll;
    for (int i = 0; i <= 500; ++i) {
      const auto p = attack::poseAt(c.motion, i / 100.0, 3);
      yaw.add(p.yaw), shift.add(p.shiftX), bend.add(p.bend), fold.add(p.fold), brightness.add(p.brightness);
      roll.add(p.roll);
    }
    const auto name = std::string(attack::name(c.motion));
    // On a stand: at most a fraction of a pixel and of a degree besides what the kind does.
    EXPECT_LT(shift.span(), 1.0) << name;
    EXPECT_LT(roll.span(), 0.5) << name;
    if (c.yawSpan > 0) {
      EXPECT_GT(yaw.span(), c.yawSpan) << name;
    } else {
      EXPECT_LT(yaw.span(), 0.5) << name;
    }
    EXPECT_GE(bend.span(), c.bendSpan) << name;
    if (c.bendSpan == 0) {
      EXPECT_EQ(bend.span(), 0) << name;
    }
    EXPECT_EQ(fold.span(), c.foldSpan) << name;
    EXPECT_GE(brightness.span(), c.brightnessSpan) << name;
    if (c.brightnessSpan == 0) {
      EXPECT_EQ(brightness.span(), 0) << name;
    }
  }
  EXPECT_EQ(attack::poseAt(Motion::still, 2.5, 9).yaw, 0);
  EXPECT_DOUBLE_EQ(attack::poseAt(Motion::folded, 1.0, 1).fold, 0.18);
  EXPECT_DOUBLE_EQ(attack::poseAt(Motion::curved, 1.0, 1).bend, 0.12);
}

// Motion is set per second: a frame of a 15 fps sequence is the 30 fps sequence's frame at the same
// time, so every analysis rate sees the same print.
TEST(AttackSequence, FramesComeAtTheCamerasRateAndShowTheSameMomentAtAnyRate) {
  cv::Mat photo(300, 240, CV_8UC3);
  cv::randu(photo, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::GaussianBlur(photo, photo, cv::Size(0, 0), 3);
  for (const Motion motion : {Motion::turntable, Motion::folded, Motion::flexing, Motion::dimming}) {
    attack::Settings slow, fast;
    slow.framesPerSecond = 15, fast.framesPerSecond = 30;
    slow.duration = fast.duration = 2;
    const attack::Sequence a(photo, attack::FaceBox{40, 60, 160, 180}, motion, slow);
    const attack::Sequence b(photo, attack::FaceBox{40, 60, 160, 180}, motion, fast);
    ASSERT_EQ(a.frameCount(), 30);
    ASSERT_EQ(b.frameCount(), 60);
    for (const int i : {0, 7, 21}) {
      EXPECT_DOUBLE_EQ(a.time(i), b.time(2 * i));
      EXPECT_EQ(cv::norm(a.frame(i), b.frame(2 * i), cv::NORM_INF), 0) << attack::name(motion) << " " << i;
    }
    // And the picture does change over the look.
    EXPECT_GT(cv::norm(b.frame(0), b.frame(25), cv::NORM_L1), 0) << attack::name(motion);
  }
}

TEST(AttackSequence, EachMediumShowsWhatItIs) {
  // A plain mid-grey photograph, so that what the medium does is all that differs.
  const cv::Mat photo(400, 320, CV_8UC3, cv::Scalar(128, 128, 128));
  const attack::FaceBox face{60, 80, 200, 240};
  attack::Settings settings;
  const auto frameOf = [&](Medium medium) {
    settings.medium = medium;
    return attack::renderFrame(photo, face, {}, settings);
  };
  const cv::Point centre(settings.width / 2, settings.height / 2);
  const cv::Mat plain = frameOf(Medium::photo), paper = frameOf(Medium::paper), cut = frameOf(Medium::cutOut),
                holes = frameOf(Medium::eyeHoles), screen = frameOf(Medium::screen);
  const auto at = [](const cv::Mat& m, cv::Point p) { return m.at<cv::Vec3b>(p); };
  // Paper lifts the grey and warms it; a screen's backlight brightens it and turns it bluish.
  EXPECT_NE(at(paper, centre), at(plain, centre));
  EXPECT_GT(at(paper, centre)[2], at(paper, centre)[0]);
  EXPECT_GT(at(screen, centre)[0], at(screen, centre)[2]);
  EXPECT_GT(at(screen, centre)[0], at(plain, centre)[0]);
  // The cut-out keeps the face's middle and shows the wall at the sheet's corners.
  const cv::Point corner(centre.x - 120, centre.y + 140);
  EXPECT_EQ(at(cut, centre), at(paper, centre));
  EXPECT_NE(at(cut, corner), at(paper, corner));
  // The eye holes show the wall where the eyes are, and the sheet elsewhere.
  const cv::Point eye(centre.x - 34, centre.y - 24);
  EXPECT_NE(at(holes, eye), at(paper, eye));
  EXPECT_EQ(at(holes, centre), at(paper, centre));
  // The screen's dark frame stands round the picture.
  cv::Mat grey;
  cv::cvtColor(screen, grey, cv::COLOR_BGR2GRAY);
  double darkest = 0;
  cv::minMaxLoc(grey, &darkest);
  EXPECT_LT(darkest, 40);
  cv::cvtColor(plain, grey, cv::COLOR_BGR2GRAY);
  cv::minMaxLoc(grey, &darkest);
  EXPECT_GT(darkest, 100);
  EXPECT_EQ(attack::mediumNamed("cut-out"), Medium::cutOut);
  EXPECT_FALSE(attack::mediumNamed("hologram"));
}

}  // namespace
}  // namespace quorvale
