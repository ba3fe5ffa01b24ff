// The attack generator draws what each kind promises, at the camera's own rate: prints on a stand keep
// still within a fraction of a pixel, the turntable and the fold turn by their angles at their pace,
// the light dims, each medium shows the wall where the sheet is cut away or the screen's frame, a warped
// photo moves only its own lids or jaw, and a hole shows what is held behind it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "tools/attack/AttackSequence.h"

namespace quorvale {
namespace {

using attack::Animation;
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
  struct Kind {
    Motion motion;
    Medium medium = Medium::photo;
    Animation animation = Animation::none;
  };
  // The behind of a hole print changes with time, as a live clip does.
  const auto behind = [](double t) { return cv::Mat(300, 240, CV_8UC3, cv::Scalar(40, 90 + 100 * t, 60)); };
  for (const Kind kind : std::vector<Kind>{{Motion::turntable},
                                           {Motion::folded},
                                           {Motion::flexing},
                                           {Motion::dimming},
                                           {Motion::still, Medium::paper, Animation::blink},
                                           {Motion::hand, Medium::laptop, Animation::mouth},
                                           {Motion::trembling, Medium::fullFrame, Animation::blink},
                                           {Motion::hand, Medium::phone},
                                           {Motion::still, Medium::eyeHoles},
                                           {Motion::swayed, Medium::mouthHole}}) {
    attack::Settings slow, fast;
    slow.framesPerSecond = 15, fast.framesPerSecond = 30;
    slow.duration = fast.duration = 2;
    slow.width = fast.width = 320, slow.height = fast.height = 240;
    slow.faceWidth = fast.faceWidth = 90;
    slow.medium = fast.medium = kind.medium;
    slow.animation = fast.animation = kind.animation;
    if (kind.medium == Medium::eyeHoles || kind.medium == Medium::mouthHole) slow.behind = fast.behind = behind;
    const attack::Sequence a(photo, attack::FaceBox{40, 60, 160, 180}, kind.motion, slow);
    const attack::Sequence b(photo, attack::FaceBox{40, 60, 160, 180}, kind.motion, fast);
    const auto what =
        fmt::format("{} {} {}", attack::name(kind.motion), attack::name(kind.medium), attack::name(kind.animation));
    ASSERT_EQ(a.frameCount(), 30);
    ASSERT_EQ(b.frameCount(), 60);
    for (const int i : {0, 7, 12, 21}) {
      EXPECT_DOUBLE_EQ(a.time(i), b.time(2 * i));
      EXPECT_EQ(cv::norm(a.frame(i), b.frame(2 * i), cv::NORM_INF), 0) << what << " " << i;
    }
    // And the picture does change over the look.
    EXPECT_GT(cv::norm(b.frame(0), b.frame(25), cv::NORM_L1), 0) << what;
  }
}

// A photo made to look alive: a textured skin with dark eyes and a dark lip line where the points say.
struct Face {
  cv::Mat photo;
  attack::FaceBox box{60, 60, 180, 220};
  attack::FacePoints points{{115, 140}, {185, 140}, {150, 225}};
};

Face drawnFace() {
  Face face;
  face.photo = cv::Mat(340, 300, CV_8UC3);
  cv::randu(face.photo, cv::Scalar(140, 150, 180), cv::Scalar(190, 200, 230));
  cv::GaussianBlur(face.photo, face.photo, cv::Size(0, 0), 1.5);
  for (const auto& eye : {face.points.leftEye, face.points.rightEye}) {
    cv::ellipse(face.photo, cv::Point(eye), cv::Size(16, 7), 0, 0, 360, cv::Scalar(235, 235, 235), -1);
    cv::circle(face.photo, cv::Point(eye), 6, cv::Scalar(30, 40, 50), -1);
  }
  cv::line(face.photo, cv::Point(face.points.mouth) - cv::Point(24, 0), cv::Point(face.points.mouth) + cv::Point(24, 0),
           cv::Scalar(60, 60, 140), 3);
  return face;
}

// Where a point of the photo lands in a frame of a print on a stand that does not move.
cv::Point2d inFrame(const Face& face, const attack::Settings& settings, cv::Point2d p) {
  const cv::Mat h = attack::photoToFrame(face.photo, face.box, {}, settings);
  std::vector<cv::Point2d> in{p}, out;
  cv::perspectiveTransform(in, out, h);
  return out[0];
}

// The box round the pixels that differ between two frames; empty when none does.
cv::Rect changed(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat diff, grey;
  cv::absdiff(a, b, diff);
  cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
  std::vector<cv::Point> where;
  cv::findNonZero(grey > 2, where);
  return where.empty() ? cv::Rect() : cv::boundingRect(where);
}

// The lids close over the photo's own eyes, both at once, for 0.1 to 0.4 s at every camera rate, and
// nothing else of the picture moves; the mouth moves the lips and the chin below them, not the eyes.
TEST(AttackSequence, AWarpedPhotoMovesOnlyItsOwnEyelidsOrJaw) {
  const Face face = drawnFace();
  for (const Animation animation : {Animation::blink, Animation::mouth}) {
    for (const double rate : {5.0, 7.5, 10.0, 15.0, 30.0}) {
      attack::Settings settings;
      settings.width = 320, settings.height = 240, settings.faceWidth = 120;
      settings.medium = Medium::paper, settings.framesPerSecond = rate, settings.duration = 3;
      settings.points = face.points;
      settings.seed = 4;
      const attack::Sequence plain(face.photo, face.box, Motion::still, settings);
      settings.animation = animation;
      const attack::Sequence warped(face.photo, face.box, Motion::still, settings);
      const auto what = fmt::format("{} at {} fps", attack::name(animation), rate);
      const double scale = 120 / face.box.width;
      const double iod = 70 * scale;
      const cv::Point2d left = inFrame(face, settings, face.points.leftEye),
                        right = inFrame(face, settings, face.points.rightEye),
                        mouth = inFrame(face, settings, face.points.mouth);
      std::vector<double> changedAt;
      double darkestMouth = 255, brightestEye = 0;
      for (int i = 0; i < warped.frameCount(); ++i) {
        const cv::Mat a = plain.frame(i), b = warped.frame(i);
        const cv::Rect box = changed(a, b);
        // Nothing moves at rest; a small opening may move no pixel by a whole grey level.
        const double amount = animationAt(animation, warped.time(i), settings.seed);
        if (amount == 0) {
          EXPECT_TRUE(box.empty()) << what << " " << i;
        }
        if (amount > 0.1) {
          EXPECT_FALSE(box.empty()) << what << " " << i;
        }
        if (box.empty()) continue;
        changedAt.push_back(warped.time(i));
        if (animation == Animation::blink) {
          // Both eyes at once, from above the eye to just under it, and no farther out than its corners.
          EXPECT_LE(box.x, left.x - 0.1 * iod) << what;
          EXPECT_GE(box.br().x, right.x + 0.1 * iod) << what;
          EXPECT_GE(box.x, left.x - 0.35 * iod) << what;
          EXPECT_LE(box.br().x, right.x + 0.35 * iod) << what;
          EXPECT_GE(box.y, left.y - 0.35 * iod) << what;
          EXPECT_LE(box.br().y, left.y + 0.3 * iod) << what;
          const cv::Vec3b pupil = b.at<cv::Vec3b>(cv::Point(left)), open = a.at<cv::Vec3b>(cv::Point(left));
          EXPECT_GE(pupil[1] + 2, open[1]) << what;
          brightestEye = std::max(brightestEye, double(pupil[1]));
        } else {
          // Below the lips' line and above the chin's end, within the jaw's width.
          EXPECT_GE(box.y, mouth.y - 0.1 * iod) << what;
          EXPECT_LE(box.br().y, mouth.y + 1.6 * iod) << what;
          EXPECT_GE(box.x, mouth.x - 0.7 * iod) << what;
          EXPECT_LE(box.br().x, mouth.x + 0.7 * iod) << what;
          EXPECT_GT(box.height, 0.5 * iod) << what;
          darkestMouth = std::min(darkestMouth, double(b.at<cv::Vec3b>(cv::Point(mouth) + cv::Point(0, 3))[1]));
        }
      }
      ASSERT_FALSE(changedAt.empty()) << what;
      if (animation == Animation::blink) {
        // The pupil, dark when open, is covered by the lid's skin when the blink is caught closed.
        const bool caughtClosed = std::any_of(changedAt.begin(), changedAt.end(),
                                              [&](double t) { return animationAt(animation, t, settings.seed) > 0.9; });
        if (caughtClosed) {
          EXPECT_GT(brightestEye, 120) << what;
        }
      } else {
        EXPECT_LT(darkestMouth, 110) << what;
      }
      if (rate == 30 && animation == Animation::blink) {
        // Each blink: the frames it changes run for 0.1 to 0.4 s.
        double first = changedAt.front(), last = first;
        for (std::size_t k = 1; k <= changedAt.size(); ++k) {
          if (k < changedAt.size() && changedAt[k] - last < 0.05) {
            last = changedAt[k];
            continue;
          }
          EXPECT_GE(last - first + 1 / rate, 0.1) << what;
          EXPECT_LE(last - first + 1 / rate, 0.4) << what;
          if (k < changedAt.size()) first = last = changedAt[k];
        }
      }
    }
  }
}

// A hole shows what is behind the sheet, and only the hole does; without anything behind, the wall.
TEST(AttackSequence, AHolePrintShowsTheLiveFeatureInsideTheHoleAndThePrintOutside) {
  const Face face = drawnFace();
  const auto behind = [](double t) { return cv::Mat(340, 300, CV_8UC3, cv::Scalar(20, 200 - 40 * t, 30)); };
  for (const Medium medium : {Medium::eyeHoles, Medium::mouthHole}) {
    attack::Settings settings;
    settings.width = 320, settings.height = 240, settings.faceWidth = 120, settings.duration = 1;
    settings.medium = Medium::paper, settings.points = face.points;
    const cv::Mat paper = attack::Sequence(face.photo, face.box, Motion::still, settings).frame(0);
    settings.medium = medium;
    const cv::Mat wall = attack::Sequence(face.photo, face.box, Motion::still, settings).frame(0);
    settings.behind = behind;
    const attack::Sequence sequence(face.photo, face.box, Motion::still, settings);
    const cv::Point left(inFrame(face, settings, face.points.leftEye)),
        right(inFrame(face, settings, face.points.rightEye)), mouth(inFrame(face, settings, face.points.mouth)),
        nose(inFrame(face, settings, {150, 185}));
    const auto holes = medium == Medium::eyeHoles ? std::vector<cv::Point>{left, right} : std::vector<cv::Point>{mouth};
    const auto sheet =
        medium == Medium::eyeHoles ? std::vector<cv::Point>{mouth, nose} : std::vector<cv::Point>{left, right, nose};
    for (const int i : {0, 15}) {
      const cv::Mat frame = sequence.frame(i);
      const cv::Vec3b expected(20, cv::saturate_cast<uchar>(200 - 40 * sequence.time(i)), 30);
      for (const auto& p : holes) {
        EXPECT_LE(cv::norm(cv::Vec3d(frame.at<cv::Vec3b>(p)) - cv::Vec3d(expected)), 2)
            << attack::name(medium) << " " << i;
        EXPECT_NE(wall.at<cv::Vec3b>(p), frame.at<cv::Vec3b>(p)) << attack::name(medium);
      }
      for (const auto& p : sheet) EXPECT_EQ(frame.at<cv::Vec3b>(p), paper.at<cv::Vec3b>(p)) << attack::name(medium);
    }
    // Without a picture behind, the holes show the wall, as before.
    for (const auto& p : holes) EXPECT_NE(wall.at<cv::Vec3b>(p), paper.at<cv::Vec3b>(p)) << attack::name(medium);
  }
}

// A laptop's screen shows its thin frame at the sides and its lighter body below; a phone's frame is
// thick above and below; a full-frame picture leaves no wall in view.
TEST(AttackSequence, ScreensShowTheirFramesAndAFullFrameFillsTheView) {
  const cv::Mat photo(300, 300, CV_8UC3, cv::Scalar(128, 128, 128));
  const attack::FaceBox box{75, 75, 150, 150};
  attack::Settings settings;
  settings.width = 320, settings.height = 240, settings.faceWidth = 60;
  const auto frameOf = [&](Medium medium) {
    settings.medium = medium;
    return attack::Sequence(photo, box, Motion::still, settings).frame(0);
  };
  const auto column = [](const cv::Mat& frame, int x) {
    std::vector<int> grey;
    for (int y = 0; y < frame.rows; ++y) {
      const cv::Vec3b p = frame.at<cv::Vec3b>(y, x);
      grey.push_back((p[0] + p[1] + p[2]) / 3);
    }
    return grey;
  };
  // Down the middle of each: how many rows are dark (a frame), and whether a light body follows the frame.
  const auto darkRuns = [](const std::vector<int>& grey) {
    std::vector<int> runs;
    for (std::size_t y = 0; y < grey.size(); ++y) {
      if (grey[y] >= 40) continue;
      if (y == 0 || grey[y - 1] >= 40) runs.push_back(0);
      ++runs.back();
    }
    return runs;
  };
  const cv::Mat laptop = frameOf(Medium::laptop), phone = frameOf(Medium::phone), full = frameOf(Medium::fullFrame),
                screen = frameOf(Medium::screen);
  const auto laptopRuns = darkRuns(column(laptop, 160)), phoneRuns = darkRuns(column(phone, 160)),
             screenRuns = darkRuns(column(screen, 160));
  ASSERT_EQ(phoneRuns.size(), 2u);
  ASSERT_EQ(screenRuns.size(), 2u);
  EXPECT_GT(phoneRuns[0], 2 * screenRuns[0]);
  EXPECT_GT(phoneRuns[1], 2 * screenRuns[1]);
  ASSERT_EQ(laptopRuns.size(), 2u);
  // Below the laptop's lower frame, its body: light, neutral grey.
  const auto grey = column(laptop, 160);
  int lastDark = 0;
  for (int y = 0; y < int(grey.size()); ++y)
    if (grey[y] < 40) lastDark = y;
  const cv::Vec3b body = laptop.at<cv::Vec3b>(lastDark + 4, 160);
  EXPECT_GT(body[0], 150);
  EXPECT_LT(std::abs(int(body[0]) - int(body[2])), 12);
  // The full frame: the picture (backlit grey) in every corner, no wall.
  const cv::Vec3b middle = full.at<cv::Vec3b>(120, 160);
  for (const cv::Point corner : {cv::Point(0, 0), cv::Point(319, 0), cv::Point(0, 239), cv::Point(319, 239)})
    EXPECT_EQ(full.at<cv::Vec3b>(corner), middle);
  EXPECT_EQ(attack::mediumNamed("mouth-hole"), Medium::mouthHole);
  EXPECT_EQ(attack::animationNamed("blink"), Animation::blink);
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
