// Depth that is a head, and a change of shape above the look's own jitter, on drawn surfaces and meshes:
// a head turned shows its depth; a plane, a fold down the nose and a curved sheet turned the same way do
// not, whatever the mesh believes; a blink or a word changes shape; grain on a still face does not.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <random>
#include <span>
#include <stdexcept>

#include "QuorvaleUnlockCore/landmarks/MeshTopology.h"
#include "QuorvaleUnlockCore/liveness/HeadShape.h"
#include "tests/support/MeshFaces.h"

namespace quorvale {
namespace {

constexpr double kWidth = 160;  // face width in pixels
constexpr double kCx = 320, kCy = 240;

using test::headDepth;
using Surface = std::function<double(double x, double y)>;

Point project(double x, double y, double z, double yaw, double pitch) {
  return test::projectFacePoint({.width = kWidth, .yaw = yaw, .pitch = pitch}, x, y, z);
}

std::vector<MeshPoint> meshOf(double yaw, double pitch, double eyeOpening, double mouthOpening, double jitter,
                              std::mt19937& rng) {
  return test::meshOf({.width = kWidth,
                       .yaw = yaw,
                       .pitch = pitch,
                       .eyeOpening = eyeOpening,
                       .mouthOpening = mouthOpening,
                       .jitter = jitter},
                      rng);
}

struct Look {
  Surface surface;         // what the camera really sees move
  double yawSwing = 0;     // degrees, over the look
  double pointJitter = 0;  // pixels of tracking noise on the followed points
  double meshJitter = 0;   // pixels of noise on the mesh
  std::function<double(double t)> eyes = [](double) { return 0.06; };
  std::function<double(double t)> mouth = [](double) { return 0.0; };
  // How far the chin's own pixels drop (face widths); none: with the mouth, as a live chin does.
  std::function<double(double t)> chin = nullptr;
};

// Points followed on the upper face and on the chin below the lips, as the tracker finds them on a face
// held still: ids from 1000 on, the chin's dropping by `chinDrop` face widths; none on the chin without
// `chinPoints`, as on most chins' smooth skin.
void followFace(LivenessFrame& f, double chinDrop, std::int64_t firstId = 1000, bool chinPoints = true) {
  std::int64_t id = firstId;
  for (double y = -0.3; y <= 0.1; y += 0.1)
    for (double x = -0.3; x <= 0.3; x += 0.1) f.trackedPoints.push_back({id++, project(x, y, headDepth(x, y), 0, 0)});
  if (!chinPoints) return;
  for (const double x : {-0.08, 0.0, 0.08})
    for (const double y : {0.45, 0.52})
      f.trackedPoints.push_back({id++, project(x, y + chinDrop, headDepth(x, y), 0, 0)});
}

// Frames 0.1 s apart over 1.3 s: the mesh as the model gives it, and 60 points followed on the surface.
std::vector<LivenessFrame> framesOf(const Look& look) {
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0, look.pointJitter > 0 ? look.pointJitter : 1);
  std::vector<std::pair<double, double>> grid;
  for (int gy = -4; gy <= 4; ++gy)
    for (int gx = -4; gx <= 4; ++gx) {
      const double x = gx * 0.045, y = gy * 0.055;
      if ((x / 0.42) * (x / 0.42) + (y / 0.5) * (y / 0.5) < 1) grid.emplace_back(x, y);
    }
  std::vector<LivenessFrame> frames;
  for (int i = 0; i <= 13; ++i) {
    const double t = 0.1 * i;
    const double yaw = look.yawSwing * t / 1.3;
    LivenessFrame f;
    f.timestamp = t;
    f.faceWidth = kWidth;
    f.mesh = meshOf(yaw, 0, look.eyes(t), look.mouth(t), look.meshJitter, rng);
    for (std::size_t k = 0; k < grid.size(); ++k) {
      const auto [x, y] = grid[k];
      Point p = project(x, y, look.surface(x, y) * 1.0, yaw, 0);
      if (look.pointJitter > 0) p = {p.x + noise(rng), p.y + noise(rng)};
      f.trackedPoints.push_back({std::int64_t(k), p});
    }
    if (look.yawSwing == 0) followFace(f, look.chin ? look.chin(t) : look.mouth(t));
    frames.push_back(f);
  }
  return frames;
}

const Surface kHead = [](double x, double y) { return headDepth(x, y); };
const Surface kPlane = [](double, double) { return 0.0; };
const Surface kFold = [](double x, double) { return 0.18 * std::abs(x); };
const Surface kCylinder = [](double x, double) { return 0.5 * x * x; };

TEST(HeadShape, OnlyAHeadTurnedShowsAHeadsDepth) {
  struct Case {
    const char* name;
    Look look;
    bool head;
  };
  const std::vector<Case> cases{
      {"a head turned 30 degrees", {kHead, 30}, true},
      {"a head turned 30 degrees, followed through grain", {kHead, 30, 0.4}, true},
      {"a head turned the other way", {kHead, -30}, true},
      {"a head turned too little to show it", {kHead, 4}, false},
      {"a picture turned 30 degrees", {kPlane, 30}, false},
      {"a picture turned 30 degrees, followed through grain", {kPlane, 30, 0.4}, false},
      {"a picture folded down the nose and turned", {kFold, 30}, false},
      {"a picture folded down the nose, turned, through grain", {kFold, 30, 0.4}, false},
      {"a curved picture turned", {kCylinder, 30}, false},
      {"a head held still", {kHead, 0}, false},
      {"a picture held still in grain", {kPlane, 0, 0.6}, false},
  };
  for (const auto& c : cases) {
    const auto frames = framesOf(c.look);
    const auto result = HeadShape::evaluate(frames, PlanarityTuning::standard());
    const auto m = result.median.value_or(SurfaceMisses{});
    EXPECT_EQ(result.showsHead(), c.head) << c.name << ": " << result.headPairs << "/" << result.fittedPairs
                                          << " plane " << m.plane << " sheet " << m.sheet << " head " << m.head;
  }
}

// The planar cue's pairs 0.2 s apart are for a face turning too fast to keep its points; the head's depth
// is fitted on the longer pairs only, so that they cost it nothing.
TEST(HeadShape, TheHeadsDepthIsReadOnPairsAtLeastAThirdOfASecondApart) {
  ASSERT_LT(PlanarityTuning::standard().trackedGaps.front(), HeadShapeTuning::standard().shortestGap);
  // A head turning 18 degrees from each frame to the next, the frames as far apart as the tuning's gaps.
  const auto all = framesOf({kHead, 60});
  for (const double gap : {0.2, 0.4}) {
    // Frames 0.4 s apart in the look, stamped `gap` apart.
    std::vector<LivenessFrame> frames;
    for (std::size_t i = 0; i < all.size(); i += 4) {
      frames.push_back(all[i]);
      frames.back().timestamp = double(i / 4) * gap;
    }
    HeadShapeTuning everyPair = HeadShapeTuning::standard();
    everyPair.shortestGap = 0;
    const auto fitted = HeadShape::evaluate(frames, PlanarityTuning::standard(), everyPair).fittedPairs;
    ASSERT_GT(fitted, 0) << gap;
    // Frames 0.2 s apart: their neighbours' pairs are left out, the longer ones fitted; 0.4 s: every pair.
    const auto standard = HeadShape::evaluate(frames, PlanarityTuning::standard()).fittedPairs;
    EXPECT_GT(standard, 0) << gap;
    EXPECT_EQ(standard < fitted, gap < 0.3) << gap << ": " << standard << " of " << fitted;
  }
}

// Points on `surface` turned 10° and tipped 4°, each given the depth of `earlier`'s mesh under it.
struct TurnedPoints {
  std::vector<MeshPoint> from;
  std::vector<Point> to;
};
TurnedPoints turnedPoints(const Surface& surface, const std::vector<MeshPoint>& earlier) {
  TurnedPoints out;
  for (double x = -0.35; x <= 0.35; x += 0.07)
    for (double y = -0.4; y <= 0.4; y += 0.08) {
      const double z = surface(x, y);
      const Point p0 = project(x, y, z, 0, 0), p1 = project(x, y, z, 10, 4);
      const auto depth = HeadShape::depthAt(earlier, p0);
      if (!depth) continue;
      out.from.push_back({p0.x, p0.y, *depth});
      out.to.push_back(p1);
    }
  return out;
}

TEST(HeadShape, EachSurfaceFitsItsOwnMotionBest) {
  // The same turned points: the head's own surface fitted by the head term, a fold by the sheet.
  for (const bool head : {true, false}) {
    std::mt19937 rng(3);
    const auto earlier = meshOf(0, 0, 0.06, 0, 0, rng);
    const auto [from, to] =
        turnedPoints(head ? Surface(kHead) : Surface([](double x, double) { return 0.35 * std::abs(x); }), earlier);
    const auto misses = HeadShape::fit(from, to, earlier[std::size_t(mesh::noseTip)], kWidth);
    ASSERT_TRUE(misses);
    EXPECT_GT(misses->plane, 0.003) << head << " " << from.size() << " " << misses->sheet << " " << misses->head;
    // The head's fit holds the best sheet's term besides the depth, so it never misses more; on a fold
    // the depth adds too little to win by the head's advantage.
    EXPECT_LE(misses->head, misses->sheet);
    EXPECT_EQ(HeadShape::prefersHead(*misses), head) << misses->sheet << " " << misses->head;
  }
}

TEST(HeadShape, APointThatIsNotANumberGivesNoFit) {
  // Turned head points whose depth or whose followed place is not a number in one point: no surface can
  // be fitted through it, and the fit says so rather than reading a best sheet that none was.
  std::mt19937 rng(3);
  const auto earlier = meshOf(0, 0, 0.06, 0, 0, rng);
  const auto [from, to] = turnedPoints(kHead, earlier);
  ASSERT_GE(from.size(), 20u);
  const MeshPoint nose = earlier[std::size_t(mesh::noseTip)];
  ASSERT_TRUE(HeadShape::fit(from, to, nose, kWidth));
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (const double bad : {nan, inf}) {
    auto badDepth = from;
    badDepth[5].z = bad;
    auto badPlace = to;
    badPlace[7].y = bad;
    auto badNose = nose;
    badNose.z = bad;
    EXPECT_FALSE(HeadShape::fit(badDepth, to, nose, kWidth)) << bad;
    EXPECT_FALSE(HeadShape::fit(from, badPlace, nose, kWidth)) << bad;
    EXPECT_FALSE(HeadShape::fit(from, to, badNose, kWidth)) << bad;
    EXPECT_FALSE(HeadShape::fit(from, to, nose, bad)) << bad;
  }
}

TEST(HeadShape, DepthIsReadOnlyInsideTheFacesOutline) {
  std::mt19937 rng(5);
  const auto points = meshOf(0, 0, 0.06, 0, 0, rng);
  EXPECT_TRUE(HeadShape::depthAt(points, {kCx, kCy}));
  EXPECT_FALSE(HeadShape::depthAt(points, {kCx + 0.7 * kWidth, kCy}));
  EXPECT_FALSE(HeadShape::depthAt(std::span(points).first(100), {kCx, kCy}));
}

TEST(HeadShape, AChangeOfShapeMustRiseAboveTheLooksOwnJitter) {
  const auto blink = [](double t) { return t > 0.7 && t < 1.0 ? 0.005 : 0.06; };
  struct Case {
    const char* name;
    Look look;
    bool changed;
  };
  std::vector<Case> cases{
      {"a still face that blinks", {kHead, 0, 0, 0.3, blink}, true},
      {"a still face that speaks",
       {kHead, 0, 0, 0.3, [](double) { return 0.06; }, [](double t) { return 0.05 * (1 + std::sin(8 * t)); }},
       true},
      // A live mouth seen through a hole in a print: the mesh draws a chin under it, the printed chin
      // stays where it is.
      {"a mouth that speaks behind a printed chin",
       {kPlane, 0, 0, 0.3, [](double) { return 0.06; }, [](double t) { return 0.05 * (1 + std::sin(8 * t)); },
        [](double) { return 0.0; }},
       false},
      {"a still print, a clean mesh", {kPlane, 0, 0, 0.1}, false},
      {"a still print in heavy grain", {kPlane, 0, 0, 1.5}, false},
      {"a print turned on a turntable", {kPlane, 18, 0, 0.5}, false},
      {"a blink lost in heavy grain",
       {kHead, 0, 0, 3.0, [](double t) { return t > 0.7 && t < 1.0 ? 0.04 : 0.06; }},
       false},
  };
  for (const auto& c : cases) {
    const auto frames = framesOf(c.look);
    const auto result = HeadShape::evaluate(frames, PlanarityTuning::standard());
    EXPECT_EQ(result.changed, c.changed) << c.name << ": change " << result.change.value_or(-1) << " noise "
                                         << result.noise.value_or(-1);
  }
}

// A blink covers the eye and shows it again. The mesh run on a face it has just found reads the eyes and
// brows a little off and settles over its first frames: warped photos were confirmed on that alone, 0.13 s
// into the look, before their first blink.
TEST(HeadShape, ABlinkIsTheEyesClosingAndOpeningAgain) {
  struct Case {
    const char* name;
    std::vector<double> values;
    double expected;
  };
  const std::vector<Case> blinks{
      {"the mesh settling on a face just found", {0.038, 0.060, 0.065, 0.068, 0.068}, 0},
      {"eyes narrowing and staying so", {0.10, 0.10, 0.08, 0.055, 0.055}, 0},
      {"a blink in one frame", {0.10, 0.10, 0.05, 0.10}, 0.05},
      {"a blink, opening wider after", {0.09, 0.05, 0.10, 0.10}, 0.05},
      {"a blink over two frames, more than half open after", {0.10, 0.04, 0.02, 0.07, 0.07}, 0.08},
      {"a blink over two frames, less than half open after", {0.10, 0.04, 0.02, 0.05, 0.05}, 0},
      {"shut in the newest frame: not yet open again", {0.10, 0.10, 0.10, 0.05}, 0},
      {"the deeper of two blinks", {0.10, 0.06, 0.10, 0.02, 0.09}, 0.08},
      {"too few openings", {0.10}, 0},
  };
  for (const auto& c : blinks) EXPECT_NEAR(HeadShape::blinkDepth(c.values), c.expected, 1e-12) << c.name;
  const std::vector<Case> brows{
      {"brows settling", {-0.31, -0.36, -0.36, -0.36, -0.36}, 0},
      {"brows raised for three frames and let go", {-0.25, -0.25, -0.30, -0.30, -0.30, -0.25}, 0.05},
      {"brows lowered for two frames and let go", {-0.30, -0.30, -0.26, -0.26, -0.30}, 0.04},
      {"brows raised for one frame", {-0.30, -0.30, -0.35, -0.30, -0.30}, 0.05},
      {"brows raised and let go less than halfway", {-0.30, -0.36, -0.34, -0.34}, 0},
  };
  for (const auto& c : brows) EXPECT_NEAR(HeadShape::excursionOf(c.values), c.expected, 1e-12) << c.name;

  // One reading's misplaced brows are steadied away, at ten readings a second as at five, and at seven
  // and a half where the picker leaves a gap of seven frames of thirty; two readings in a row stay.
  const std::vector<double> flick{-0.30, -0.30, -0.35, -0.30, -0.30};
  const std::vector<TimePoint> tenths{0.0, 0.1, 0.2, 0.3, 0.4}, fifths{0.0, 0.2, 0.4, 0.6, 0.8};
  const std::vector<TimePoint> picked{0.0, 4.0 / 30, 11.0 / 30, 15.0 / 30, 19.0 / 30};
  for (const auto& times : {tenths, fifths, picked}) {
    const Duration reach = HeadShape::steadyingReach(times);
    EXPECT_NEAR(HeadShape::excursionOf(HeadShape::steadied(flick, times, reach)), 0, 1e-12) << times[1];
  }
  const std::vector<double> raised{-0.30, -0.35, -0.35, -0.30, -0.30};
  for (const auto& times : {fifths, picked})
    EXPECT_NEAR(HeadShape::excursionOf(HeadShape::steadied(raised, times, HeadShape::steadyingReach(times))), 0.05,
                1e-12)
        << times[1];
  // Readings further apart than the reach are not taken as one moment.
  EXPECT_NEAR(HeadShape::excursionOf(HeadShape::steadied(flick, fifths, 0.15)), 0.05, 1e-12);
  // Times that do not match the values are a caller's fault, never a flick left standing.
  EXPECT_THROW(HeadShape::steadied(flick, std::span(tenths).first(4), 0.15), std::invalid_argument);
  EXPECT_THROW(HeadShape::steadied(std::span(flick).first(4), tenths, 0.15), std::invalid_argument);

  // The reach is a slot and a half where readings come about once a slot, and has no bound where they
  // come further apart; a picked frame's uneven gap at ten a second neither widens it nor lifts the bound.
  // Just under and just over the spacing that makes a machine slow.
  const HeadShapeTuning& tuning = HeadShapeTuning::standard();
  const double slow = tuning.steadyAllSpacing * tuning.changeSlot;
  const double unbounded = std::numeric_limits<double>::infinity();
  struct Reach {
    const char* name;
    std::vector<TimePoint> times;
    Duration expected;
  };
  const std::vector<Reach> reaches{
      {"ten readings a second", tenths, 0.15},
      {"five readings a second", fifths, unbounded},
      {"seven and a half, picked", picked, unbounded},
      {"slots a tenth apart at thirty frames a second", {0.0, 0.1, 0.2, 0.3}, 0.15},
      {"ten a second, one frame picked late", {0.0, 0.1, 0.2 + 1.0 / 30, 0.3, 0.4, 0.5}, 0.15},
      {"just under a slow machine's spacing", {0.0, slow - 0.001, 2 * (slow - 0.001)}, 0.15},
      {"just over it", {0.0, slow + 0.001, 2 * (slow + 0.001)}, unbounded},
      {"one reading", {0.0}, 0.15},
  };
  for (const auto& r : reaches) EXPECT_DOUBLE_EQ(HeadShape::steadyingReach(r.times), r.expected) << r.name;

  // The look's first half second, as the first analyses read it.
  const auto firstHalfSecond = [](const Look& look) {
    auto frames = framesOf(look);
    frames.resize(6);
    return HeadShape::evaluate(frames, PlanarityTuning::standard());
  };
  const auto settling = [](double t) { return t < 0.35 ? 0.02 + 0.12 * t : 0.065; };
  const auto settledThenBlinked = [](double t) { return t > 0.15 && t < 0.25 ? 0.005 : 0.065; };
  const auto settled = firstHalfSecond({kPlane, 0, 0, 0.1, settling});
  EXPECT_FALSE(settled.changed) << settled.change.value_or(-1);
  EXPECT_TRUE(firstHalfSecond({kHead, 0, 0, 0.1, settledThenBlinked}).changed);
}

// A folded sheet turning moves the mesh's brows for one reading, at five analysed frames a second as at
// ten: a slow machine reads them no more readily than a fast one. Brows held for two readings count at both.
TEST(HeadShape, BrowsMovedForOneReadingAreNoChangeAtAnyRate) {
  for (const double rate : {5.0, 10.0}) {
    for (const int held : {1, 2}) {
      std::mt19937 rng(5);
      std::vector<LivenessFrame> frames;
      const int count = int(rate) + 1;
      for (int i = 0; i < count; ++i) {
        LivenessFrame f;
        f.timestamp = i / rate;
        f.faceWidth = kWidth;
        f.mesh = meshOf(0, 0, 0.06, 0, 0, rng);
        const double across = std::hypot(f.mesh[mesh::leftEyeOuter].x - f.mesh[mesh::rightEyeOuter].x,
                                         f.mesh[mesh::leftEyeOuter].y - f.mesh[mesh::rightEyeOuter].y);
        if (i >= count / 2 && i < count / 2 + held) {
          for (const int brow : {mesh::rightBrow, mesh::leftBrow}) f.mesh[std::size_t(brow)].y -= 0.06 * across;
        }
        followFace(f, 0);
        frames.push_back(f);
      }
      const auto result = HeadShape::evaluate(frames, PlanarityTuning::standard());
      EXPECT_EQ(result.changed, held == 2) << rate << " frames a second, brows raised for " << held;
      if (held == 2) {
        EXPECT_EQ(result.changeKind, ChangeKind::brows) << rate;
      }
    }
  }
}

// The brows in the picture, over each eye: a live brow rises against the eye below it; on a turning
// sheet the mesh holds the brows misplaced for a while, or slides the eyes' outer corners so that the
// eye-corner distance jumps by a fifth, while the printed brows keep their distance from the eyes. Where
// the brows show no edge (soft light) the mesh's brows decide alone.
// The frame's brow profiles read from the picture with a camera's grain, and the face followed, held still.
void seeAndFollow(LivenessFrame& f, const cv::Mat& picture, cv::RNG& grain) {
  cv::Mat noise(picture.size(), CV_64F), grey;
  grain.fill(noise, cv::RNG::NORMAL, 0, 2);
  cv::Mat(picture + noise).convertTo(grey, CV_8U);
  f.browProfiles = HeadShape::browProfiles(grey, f.mesh);
  followFace(f, 0);
}

TEST(HeadShape, BrowsCountOnlyWhereTheirPictureMovesAgainstTheEyes) {
  struct Case {
    const char* name;
    bool meshRaises;     // the mesh's brows rise for four readings
    bool pictureRaises;  // and the drawn brows with them
    bool cornersSlide;   // the mesh's outer eye corners slide inward by a tenth each for four readings
    double contrast;     // grey levels between the brows and the skin
    bool changed, read;
  };
  const std::vector<Case> cases{
      {"brows raised and let go", true, true, false, 70, true, true},
      {"the mesh's brows raised on a printed face", true, false, false, 70, false, true},
      {"the mesh's brows raised on faint printed brows", true, false, false, 15, false, true},
      // No edge either, so that only the eye-corner distance the brows are read over can keep this still.
      {"the mesh's eye corners sliding on a printed face", false, false, true, 0, false, false},
      {"brows raised in soft light: no edge to read", true, true, false, 0, true, false},
  };
  for (const auto& c : cases) {
    cv::RNG grain(23);
    std::mt19937 meshRng(4);
    const auto resting = meshOf(0, 0, 0.06, 0, 0, meshRng);
    const auto at = [&](int i) { return cv::Point2d(resting[std::size_t(i)].x, resting[std::size_t(i)].y); };
    const double across = cv::norm(at(mesh::leftEyeOuter) - at(mesh::rightEyeOuter));
    std::vector<LivenessFrame> frames;
    for (int i = 0; i <= 13; ++i) {
      const bool moved = i >= 5 && i < 9;
      LivenessFrame f;
      f.timestamp = 0.1 * i;
      f.faceWidth = kWidth;
      f.mesh = resting;
      const double raise = moved ? 0.06 * across : 0;
      if (c.meshRaises)
        for (const int brow : {mesh::rightBrow, mesh::leftBrow}) f.mesh[std::size_t(brow)].y -= raise;
      if (c.cornersSlide && moved) {
        f.mesh[mesh::rightEyeOuter].x += 0.1 * across;
        f.mesh[mesh::leftEyeOuter].x -= 0.1 * across;
      }
      cv::Mat picture(480, 640, CV_64F, cv::Scalar(150));
      for (const int side : {mesh::rightEyeInner, mesh::leftEyeInner}) {
        const int outer = side == mesh::rightEyeInner ? mesh::rightEyeOuter : mesh::leftEyeOuter;
        const cv::Point2d eye = (at(side) + at(outer)) / 2;
        const double browY =
            at(side == mesh::rightEyeInner ? mesh::rightBrow : mesh::leftBrow).y - (c.pictureRaises ? raise : 0);
        cv::rectangle(picture, cv::Point2d(eye.x - 0.15 * across, browY - 0.025 * across),
                      cv::Point2d(eye.x + 0.15 * across, browY + 0.025 * across), cv::Scalar(150 - c.contrast), -1,
                      cv::LINE_AA);
        cv::ellipse(picture, eye, cv::Size2d(0.17 * across, 0.05 * across), 0, 0, 360, cv::Scalar(50), -1, cv::LINE_AA);
      }
      seeAndFollow(f, picture, grain);
      frames.push_back(f);
    }
    const auto result = HeadShape::evaluate(frames, PlanarityTuning::standard());
    EXPECT_EQ(result.changed, c.changed) << c.name << ": change " << result.change.value_or(-1) << ", brows' picture "
                                         << result.browPixels.value_or(-1);
    EXPECT_EQ(result.browPixels.has_value(), c.read) << c.name;
    if (c.read && result.browPixels) {
      if (c.pictureRaises) {
        EXPECT_NEAR(*result.browPixels, 0.06, 0.01) << c.name;
      } else {
        EXPECT_LT(*result.browPixels, 0.01) << c.name;
      }
    }
  }
  // The profiles are read only in an 8-bit grey picture with a full mesh.
  std::mt19937 meshRng(4);
  const auto face = meshOf(0, 0, 0.06, 0, 0, meshRng);
  EXPECT_TRUE(HeadShape::browProfiles(cv::Mat(480, 640, CV_8UC3, cv::Scalar(100, 100, 100)), face).empty());
  EXPECT_TRUE(HeadShape::browProfiles(cv::Mat(480, 640, CV_8UC1, cv::Scalar(100)), std::span(face).first(100)).empty());
}

// The eyes drawn open (a dark almond) or shut (a lash line), over the mesh's eye corners.
void drawEyes(cv::Mat& picture, std::span<const MeshPoint> mesh, double across, std::array<bool, 2> shut,
              double contrast, double down) {
  const auto at = [&](int i) { return cv::Point2d(mesh[std::size_t(i)].x, mesh[std::size_t(i)].y); };
  for (std::size_t side = 0; side < 2; ++side) {
    const cv::Point2d eye = side == 0 ? (at(mesh::rightEyeInner) + at(mesh::rightEyeOuter)) / 2
                                      : (at(mesh::leftEyeInner) + at(mesh::leftEyeOuter)) / 2;
    const cv::Point2d centre = eye + cv::Point2d(0, down * across);
    const double skin = 150;
    if (shut[side])
      cv::line(picture, centre + cv::Point2d(-0.15 * across, 0.03 * across),
               centre + cv::Point2d(0.15 * across, 0.03 * across), cv::Scalar(skin - contrast / 2),
               std::max(1, int(0.012 * across)), cv::LINE_AA);
    else
      cv::ellipse(picture, centre, cv::Size2d(0.17 * across, 0.05 * across), 0, 0, 360, cv::Scalar(skin - contrast), -1,
                  cv::LINE_AA);
  }
}

TEST(HeadShape, TheDeepestBlinkNamesItsOpenFramesOnBothSides) {
  struct Case {
    const char* name;
    std::vector<double> openings;
    std::optional<HeadShape::Blink> blink;
  };
  const std::vector<Case> cases{
      {"one frame shut", {0.06, 0.06, 0.01, 0.06, 0.06}, HeadShape::Blink{1, 2, 3}},
      {"the nearest of equal open frames", {0.06, 0.06, 0.02, 0.01, 0.05, 0.06, 0.06}, HeadShape::Blink{1, 3, 5}},
      {"the deeper of two blinks", {0.06, 0.03, 0.06, 0.0, 0.05}, HeadShape::Blink{2, 3, 4}},
      {"only closing: no blink", {0.06, 0.05, 0.03, 0.01}, std::nullopt},
      {"still", {0.06, 0.06, 0.06}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeadShape::deepestBlink(c.openings), c.blink) << c.name;
    EXPECT_EQ(c.blink.has_value(), HeadShape::blinkDepth(c.openings) > 0) << c.name;
  }
}

TEST(HeadShape, EyesCountOnlyWhereTheirPictureIsCoveredAtTheBlink) {
  enum class Drawn { blinks, stays, shiftsDown, oneSideShuts };
  struct Case {
    const char* name;
    Drawn drawn;
    int shutFrames;   // how many readings the mesh's lids are shut
    double contrast;  // grey levels between the eyes and the skin
    bool changed, read;
    // The look ends on the frame after the shut ones, where the mesh's lids are halfway open and the
    // picture's still covered.
    bool endsOpening = false;
  };
  const std::vector<Case> cases{
      {"a blink", Drawn::blinks, 2, 100, true, true},
      {"a blink caught in one frame", Drawn::blinks, 1, 100, true, true},
      {"a blink the look ends on as the lids open", Drawn::blinks, 2, 100, true, true, true},
      {"the mesh's lids shut on printed open eyes", Drawn::stays, 2, 100, false, true},
      {"the mesh's lids shut on printed open eyes, the look ending as they open", Drawn::stays, 2, 100, false, true,
       true},
      {"the mesh's lids shut on a print sliding down", Drawn::shiftsDown, 2, 100, false, true},
      {"the mesh's lids shut where one printed eye changed", Drawn::oneSideShuts, 2, 100, false, true},
      {"a blink in soft light: no edge to read", Drawn::blinks, 2, 0, true, false},
  };
  for (const auto& c : cases) {
    cv::RNG grain(29);
    std::mt19937 meshRng(4);
    std::vector<LivenessFrame> frames;
    const int last = c.endsOpening ? 6 + c.shutFrames : 13;
    for (int i = 0; i <= last; ++i) {
      const bool opening = c.endsOpening && i == last;
      const bool shut = (i >= 6 && i < 6 + c.shutFrames) || opening;
      LivenessFrame f;
      f.timestamp = 0.1 * i;
      f.faceWidth = kWidth;
      f.mesh = meshOf(0, 0, opening ? 0.04 : shut ? 0.005 : 0.06, 0, 0, meshRng);
      const auto open = meshOf(0, 0, 0.06, 0, 0, meshRng);
      const double across = cv::norm(cv::Point2d(open[mesh::leftEyeOuter].x - open[mesh::rightEyeOuter].x,
                                                 open[mesh::leftEyeOuter].y - open[mesh::rightEyeOuter].y));
      cv::Mat picture(480, 640, CV_64F, cv::Scalar(150));
      const bool pictureShut = shut && (c.drawn == Drawn::blinks || c.drawn == Drawn::oneSideShuts);
      drawEyes(picture, open, across, {pictureShut, pictureShut && c.drawn == Drawn::blinks}, c.contrast,
               c.drawn == Drawn::shiftsDown && shut ? 0.04 : 0);
      seeAndFollow(f, picture, grain);
      frames.push_back(f);
    }
    const auto result = HeadShape::evaluate(frames, PlanarityTuning::standard());
    EXPECT_EQ(result.changeKind == ChangeKind::eyes && result.changed, c.changed)
        << c.name << ": change " << result.change.value_or(-1) << ", eyes' picture " << result.eyePixels.value_or(-1);
    EXPECT_EQ(result.eyePixels.has_value(), c.read) << c.name;
    // Only a blink whose covered picture was read is worth one analysis more than the mesh's lids.
    EXPECT_EQ(result.blinkCovered, c.changed && c.read) << c.name;
  }
  // A blink whose frames are not all there reads nothing.
  EXPECT_FALSE(HeadShape::eyePixelChange({}, HeadShape::Blink{0, 1, 2}).has_value());
}

// At 30 frames a second the finder places the face afresh every half second, and its mesh, run on the
// finder's own crop, stands the eyes and the mouth apart from the followed frames' (0.06 to 0.09 of the
// eye-corner distance on a print with a live mouth behind it). Two such frames in one second made a print
// change its shape; they are read for none.
TEST(HeadShape, AFaceFoundAfreshIsNoChangeOfShape) {
  for (const bool live : {false, true}) {
    std::vector<LivenessFrame> frames;
    std::mt19937 rng(8);
    for (int i = 0; i <= 30; ++i) {
      const double t = i / 30.0;
      const bool afresh = i % 15 == 0;
      const bool blinking = live && t > 0.55 && t < 0.7;
      LivenessFrame f;
      f.timestamp = t;
      f.faceWidth = kWidth;
      f.foundAfresh = afresh;
      f.mesh = meshOf(0, 0, blinking ? 0.005 : afresh ? 0.105 : 0.06, afresh ? 0.1 : 0.0, 0.1, rng);
      frames.push_back(f);
    }
    const auto result = HeadShape::evaluate(frames, PlanarityTuning::standard());
    EXPECT_EQ(result.changed, live) << (live ? "a blink between" : "nothing but") << " the frames found afresh: change "
                                    << result.change.value_or(-1);
  }
}

// The mesh's mouth on a photograph flickers from frame to frame. Read frame by frame, thirty frames a second
// span wider than ten of the same flicker, and a flexing print's mouth counted at 30 frames a second only;
// read as one mean a tenth of a second, the flicker spans alike at every rate and counts at none.
TEST(HeadShape, AMouthsFlickerCountsAtNoRate) {
  const auto counted = [](double rate, const HeadShapeTuning& tuning) {
    int seeds = 0;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      std::mt19937 rng(seed);
      std::normal_distribution<double> flicker(0.0, 0.01);
      std::vector<LivenessFrame> frames;
      for (int i = 0; i < int(1.2 * rate); ++i) {
        LivenessFrame f;
        f.timestamp = i / rate;
        f.faceWidth = kWidth;
        f.mesh = meshOf(0, 0, 0.06, std::max(0.0, 0.05 + flicker(rng)), 0.05, rng);
        frames.push_back(f);
      }
      if (HeadShape::evaluate(frames, PlanarityTuning::standard(), tuning).changed) ++seeds;
    }
    return seeds;
  };
  HeadShapeTuning frameByFrame = HeadShapeTuning::standard();
  frameByFrame.changeSlot = 0;
  EXPECT_GT(counted(30, frameByFrame), counted(10, frameByFrame)) << "the flicker read frame by frame";
  for (const double rate : {5.0, 10.0, 15.0, 30.0})
    EXPECT_EQ(counted(rate, HeadShapeTuning::standard()), 0) << rate << " frames a second";
}

// A slow machine analyses two or three frames a second: the newest second holds too few meshes, so the
// newest few are read instead, and a blink among them still counts.
TEST(HeadShape, ABlinkCountsWhenTheMachineAnalysesFewFramesASecond) {
  std::vector<LivenessFrame> frames;
  std::mt19937 rng(4);
  for (int i = 0; i < 5; ++i) {
    LivenessFrame f;
    f.timestamp = 0.4 * i;
    f.faceWidth = kWidth;
    f.mesh = meshOf(0, 0, i == 3 ? 0.005 : 0.06, 0, 0.2, rng);
    frames.push_back(f);
  }
  const auto result = HeadShape::evaluate(frames, PlanarityTuning::standard());
  EXPECT_TRUE(result.changed) << result.change.value_or(-1) << " " << result.noise.value_or(-1);
}

// Five frames a second: a word whose lips part widely while the jaw drops less than a mouth's trimmed
// span asks, held over the newest frames, counts; lips the mesh reads open and shut in turn never hold,
// and a single frame's opening does not either.
TEST(HeadShape, AMouthHeldOpenCountsAtFiveFramesASecond) {
  struct Mouth {
    double lips = 0, chin = 0;  // face widths
  };
  struct Case {
    const char* name;
    std::function<Mouth(int frame)> mouth;
    bool changed;
    bool chinPixels = true;  // the chin's own pixels drop with the mesh's chin
  };
  const std::vector<Case> cases{
      {"a word in its last three frames",
       [](int i) {
         return i >= 3 ? Mouth{0.09, 0.04} : Mouth{};
       },
       true},
      {"a word that ends two frames in",
       [](int i) {
         return i < 2 ? Mouth{0.09, 0.04} : Mouth{};
       },
       true},
      {"a word behind a printed chin",
       [](int i) {
         return i >= 3 ? Mouth{0.09, 0.04} : Mouth{};
       },
       false, false},
      {"a mouth closed", [](int) { return Mouth{}; }, false},
      {"lips read open and shut in turn",
       [](int i) {
         return i % 2 ? Mouth{0.09, 0.04} : Mouth{};
       },
       false},
      {"lips read open in one frame",
       [](int i) {
         return i == 3 ? Mouth{0.09, 0.04} : Mouth{};
       },
       false},
      {"lips held apart, the jaw still",
       [](int i) {
         return i >= 3 ? Mouth{0.09, 0.0} : Mouth{};
       },
       false},
  };
  for (const auto& c : cases) {
    std::vector<LivenessFrame> frames;
    std::mt19937 rng(6);
    for (int i = 0; i < 6; ++i) {
      const Mouth m = c.mouth(i);
      LivenessFrame f;
      f.timestamp = 0.2 * i;
      f.faceWidth = kWidth;
      f.mesh = meshOf(0, 0, 0.06, m.lips, 0.2, rng);
      // The drawn mesh drops the chin with the lips; raise it back to the chin's own drop.
      f.mesh[std::size_t(mesh::chin)].y -= (m.lips - m.chin) * kWidth;
      followFace(f, c.chinPixels ? m.chin : 0.0);
      frames.push_back(f);
    }
    const auto result = HeadShape::evaluate(frames, PlanarityTuning::standard());
    EXPECT_EQ(result.changed, c.changed) << c.name << ": change " << result.change.value_or(-1) << " noise "
                                         << result.noise.value_or(-1);
  }
}

// A face held still that speaks, at `t`: the mesh's lips part and its chin drops with them.
LivenessFrame speakingFrame(double t, double meshJitter, std::mt19937& rng) {
  LivenessFrame f;
  f.timestamp = t;
  f.faceWidth = kWidth;
  f.mesh = meshOf(0, 0, 0.06, 0.05 * (1 + std::sin(8 * t)), meshJitter, rng);
  return f;
}

// The chin's outline in the picture: a live jaw drops it with the mouth; behind a hole cut in a print the
// mesh draws a chin under the live mouth while the printed outline stays. No chin point is followed here,
// as on most chins, so only the outline can tell them apart; a chin with no outline (soft light) leaves
// the mesh's jaw to decide.
TEST(HeadShape, AMouthCountsOnlyWhenTheChinsOutlineMovesWithIt) {
  struct Case {
    const char* name;
    bool outlineMoves;  // the drawn chin follows the mesh's
    double contrast;    // grey levels between the face and what lies below the chin
    double light;       // the picture's gain at the look's end, against its start
    bool changed;
    bool read;  // an outline was read
    // The mesh draws its chin just under a live mouth seen through a hole, high above the printed one.
    bool chinDrawnHigh = false;
    double shading = 0;  // grey levels per face width, darker down the face
  };
  const std::vector<Case> cases{
      {"a word, the chin dropping with it", true, 70, 1.0, true, true},
      {"a word behind a printed chin", false, 70, 1.0, false, true},
      {"a word behind a printed chin in dimming light", false, 70, 0.7, false, true},
      {"a word behind a faint printed chin", false, 12, 1.0, false, true},
      {"a word behind a printed chin, the mesh's chin drawn under the mouth", false, 70, 1.0, false, true, true},
      {"a word in soft light: a chin with no outline", true, 0, 1.0, true, false},
      // Shading matches itself at any shift: it is no outline.
      {"a word in soft light, the chin shaded", true, 0, 1.0, true, false, false, 80},
  };
  for (const auto& c : cases) {
    cv::RNG grain(17);
    std::mt19937 meshRng(3);
    const auto resting = meshOf(0, 0, 0.06, 0, 0, meshRng);
    const double restingChin = resting[std::size_t(mesh::chin)].y;
    const double restingLip = resting[std::size_t(mesh::innerLowerLip)].y;
    std::vector<LivenessFrame> frames;
    for (int i = 0; i <= 13; ++i) {
      LivenessFrame f = speakingFrame(0.1 * i, 0.3, meshRng);
      const auto& upper = f.mesh[std::size_t(mesh::innerUpperLip)];
      const auto& lower = f.mesh[std::size_t(mesh::innerLowerLip)];
      double chinY = c.outlineMoves ? f.mesh[std::size_t(mesh::chin)].y : restingChin;
      // A short printed chin, well under the mesh's.
      if (c.chinDrawnHigh) chinY = restingLip + 0.25 * kWidth;
      cv::Mat picture(480, 640, CV_64F, cv::Scalar(150 - c.contrast));
      cv::ellipse(picture, cv::Point2d(kCx, kCy), cv::Size2d(0.5 * kWidth, chinY - kCy), 0, 0, 360, cv::Scalar(150), -1,
                  cv::LINE_AA);
      for (int y = 0; y < picture.rows; ++y) picture.row(y) -= c.shading * (y - kCy) / kWidth;
      // The open mouth, dark between the lips, and the lower lip under it, darker than the skin; behind a
      // hole only as far as the hole reaches.
      cv::Mat mouth(picture.size(), CV_64F, cv::Scalar(-1));
      cv::rectangle(mouth, cv::Point2d(kCx - 0.12 * kWidth, lower.y),
                    cv::Point2d(kCx + 0.12 * kWidth, lower.y + 0.05 * kWidth), cv::Scalar(100), -1);
      cv::ellipse(mouth, cv::Point2d(kCx, (upper.y + lower.y) / 2),
                  cv::Size2d(0.12 * kWidth, (lower.y - upper.y) / 2 + 0.01 * kWidth), 0, 0, 360, cv::Scalar(60), -1);
      if (c.chinDrawnHigh) {
        mouth.rowRange(int(restingLip + 0.1 * kWidth), mouth.rows).setTo(-1);
        f.mesh[std::size_t(mesh::chin)].y = lower.y + 0.08 * kWidth;
      }
      mouth.copyTo(picture, mouth >= 0);
      const double gain = 1 + (c.light - 1) * f.timestamp / 1.3;
      cv::Mat noise(picture.size(), CV_64F), grey;
      grain.fill(noise, cv::RNG::NORMAL, 0, 2);
      cv::Mat(gain * picture + noise).convertTo(grey, CV_8U);
      f.chinProfile = HeadShape::chinProfile(grey, f.mesh);
      followFace(f, 0, 1000, false);
      frames.push_back(f);
    }
    const auto result = HeadShape::evaluate(frames, PlanarityTuning::standard());
    EXPECT_EQ(result.changed, c.changed) << c.name << ": change " << result.change.value_or(-1) << " outline "
                                         << result.chinOutline.value_or(-1);
    EXPECT_EQ(result.chinOutline.has_value(), c.read) << c.name;
    EXPECT_FALSE(result.chinPixels) << c.name;
  }
}

// The outline is read only where it is clear: its steepest rise over 0.025 eye-corner distances must
// reach `chinContrast`. A chin whose grey levels fall linearly by `fall` over ten samples below it: a
// rise of fall / 5 over two.
TEST(HeadShape, TheChinsOutlineIsReadOnlyWhereItIsClear) {
  const double threshold = HeadShapeTuning::standard().chinContrast;
  struct Case {
    const char* name;
    double fall;
    bool read;
  };
  const std::vector<Case> cases{
      {"just under the contrast", 5 * threshold - 0.5, false},
      {"just over the contrast", 5 * threshold + 0.5, true},
  };
  for (const auto& c : cases) {
    std::mt19937 meshRng(3);
    std::vector<LivenessFrame> frames;
    for (int i = 0; i <= 13; ++i) {
      LivenessFrame f = speakingFrame(0.1 * i, 0, meshRng);
      const auto& right = f.mesh[std::size_t(mesh::rightEyeOuter)];
      const auto& left = f.mesh[std::size_t(mesh::leftEyeOuter)];
      const auto& chin = f.mesh[std::size_t(mesh::chin)];
      const double across = std::hypot(left.x - right.x, left.y - right.y);
      const double ax = (left.x - right.x) / across, ay = (left.y - right.y) / across;
      const double chinDown =
          ((chin.x - (left.x + right.x) / 2) * -ay + (chin.y - (left.y + right.y) / 2) * ax) / across;
      for (int k = 0; HeadShape::chinProfileStart + k * HeadShape::chinProfileStep <= HeadShape::chinProfileEnd + 1e-9;
           ++k) {
        const double down = HeadShape::chinProfileStart + k * HeadShape::chinProfileStep;
        f.chinProfile.push_back(
            float(150 - c.fall * std::clamp((down - chinDown) / (10 * HeadShape::chinProfileStep), 0.0, 1.0)));
      }
      followFace(f, 0, 1000, false);
      frames.push_back(f);
    }
    const auto result = HeadShape::evaluate(frames, PlanarityTuning::standard());
    EXPECT_EQ(result.chinOutline.has_value(), c.read) << c.name;
  }
}

// A chin's profile is read only from a grey picture with a full mesh, and is unknown where it leaves the
// picture: a face low in the frame has no chin to match.
TEST(HeadShape, TheChinsProfileIsReadOnlyInsideAGreyPicture) {
  std::mt19937 rng(5);
  const auto face = meshOf(0, 0, 0.06, 0, 0, rng);
  const cv::Mat grey(480, 640, CV_8U, cv::Scalar(100));
  const auto profile = HeadShape::chinProfile(grey, face);
  ASSERT_FALSE(profile.empty());
  EXPECT_TRUE(std::all_of(profile.begin(), profile.end(), [](float v) { return v == 100; }));
  EXPECT_TRUE(HeadShape::chinProfile(cv::Mat(480, 640, CV_8UC3, cv::Scalar(100, 100, 100)), face).empty());
  EXPECT_TRUE(HeadShape::chinProfile(grey, std::span(face).first(100)).empty());
  // The picture cut off just below the mesh's chin: the profile's lower part lies outside it.
  const cv::Mat cut = grey.rowRange(0, int(face[std::size_t(mesh::chin)].y) + 4);
  const auto low = HeadShape::chinProfile(cut, face);
  ASSERT_EQ(low.size(), profile.size());
  EXPECT_EQ(low.front(), 100);
  EXPECT_EQ(low.back(), HeadShape::chinOutside);
}

// A word as a slow machine sees it: the mouth open, then shut, the jaw dropping less than a mouth's span
// asks, so that only the held span reads it. A change of shape counts once two analyses read it, so the
// word must stay in view for two at two and three frames a second; at five and more the newest second
// alone is read.
TEST(HeadShape, AWordStaysInViewForTwoAnalysesOnASlowMachine) {
  struct Case {
    double rate;
    int frames;
    int readings;  // analyses that read the change
  };
  const std::vector<Case> cases{{3, 7, 2}, {2, 7, 2}, {5, 9, 3}, {10, 14, 8}};
  for (const auto& c : cases) {
    std::vector<LivenessFrame> frames;
    std::mt19937 rng(8);
    int readings = 0;
    for (int i = 0; i < c.frames; ++i) {
      const bool open = i < 4;  // the shut mouth is held from the sixth frame on
      LivenessFrame f;
      f.timestamp = i / c.rate;
      f.faceWidth = kWidth;
      f.mesh = meshOf(0, 0, 0.06, open ? 0.09 : 0.0, 0.05, rng);
      f.mesh[std::size_t(mesh::chin)].y -= (open ? 0.09 - 0.03 : 0.0) * kWidth;
      followFace(f, open ? 0.03 : 0.0);
      frames.push_back(f);
      if (HeadShape::evaluate(frames, PlanarityTuning::standard()).changed) ++readings;
    }
    EXPECT_EQ(readings, c.readings) << c.rate << " frames a second";
  }
}

// A chin's profile drawn by `greyAt(down)`, down in eye-corner distances below the eyes, with a grey level
// of grain.
std::vector<float> drawnProfile(const std::function<double(double down)>& greyAt, cv::RNG& grain) {
  std::vector<float> profile;
  for (int k = 0; HeadShape::chinProfileStart + k * HeadShape::chinProfileStep <= HeadShape::chinProfileEnd + 1e-9; ++k)
    profile.push_back(float(greyAt(HeadShape::chinProfileStart + k * HeadShape::chinProfileStep) + grain.gaussian(1)));
  return profile;
}

// An edge at `at` down the face, `depth` grey levels darker below it, over two samples.
double edgeAt(double down, double at, double depth) {
  return depth * std::clamp((down - at) / (2 * HeadShape::chinProfileStep), 0.0, 1.0);
}

// A face held still that speaks, fourteen frames 0.1 s apart, each with the chin's profile
// `profileOf(frame's place, frame, grain)` and no point followed on the chin.
HeadShapeResult speakingWithProfiles(
    const std::function<std::vector<float>(int, const LivenessFrame&, cv::RNG&)>& profileOf) {
  std::mt19937 meshRng(3);
  cv::RNG grain(5);
  std::vector<LivenessFrame> frames;
  for (int i = 0; i <= 13; ++i) {
    LivenessFrame f = speakingFrame(0.1 * i, 0, meshRng);
    f.chinProfile = profileOf(i, f, grain);
    followFace(f, 0, 1000, false);
    frames.push_back(f);
  }
  return HeadShape::evaluate(frames, PlanarityTuning::standard());
}

// A frame whose chin matches the look's end as well at another shift is no reading: the match may take
// either, and the drop would jump between them. Here the profile shows the lower lip's shadow and the
// chin's outline a quarter of an eye-corner distance apart, and in every other frame reaches a neckline
// as far below the outline: shifted by that quarter, the pair of edges matches lip shadow and outline as
// well as outline and neckline.
TEST(HeadShape, AChinMatchedAsWellElsewhereIsNoReading) {
  struct Case {
    const char* name;
    double drop;  // eye-corner distances both edges drop by at the word's widest
    bool neckline;
    bool changed;
  };
  const std::vector<Case> cases{
      {"a word, the chin dropping with it", 0.05, false, true},
      {"a word, the chin dropping with it, a neckline in every other frame", 0.05, true, true},
      {"a printed chin, a neckline in every other frame", 0, true, false},
      {"a printed chin", 0, false, false},
  };
  constexpr double kApart = 0.25, kShadow = 1.05;  // eye-corner distances below the eyes
  for (const auto& c : cases) {
    const auto result = speakingWithProfiles([&](int i, const LivenessFrame& f, cv::RNG& grain) {
      const double open = f.mesh[std::size_t(mesh::innerLowerLip)].y - f.mesh[std::size_t(mesh::innerUpperLip)].y;
      const double drop = c.drop * std::clamp(open / (0.1 * kWidth), 0.0, 1.0);
      // Not in the look's first or last frame, which every other frame is matched against.
      const bool neckline = c.neckline && i % 2 == 1 && i != 13;
      return drawnProfile(
          [&](double down) {
            const double grey = 220 - edgeAt(down, kShadow + drop, 60) - edgeAt(down, kShadow + kApart + drop, 60);
            return neckline ? grey - edgeAt(down, kShadow + 2 * kApart, 60) : grey;
          },
          grain);
    });
    EXPECT_EQ(result.changed, c.changed) << c.name << ": change " << result.change.value_or(-1) << " outline "
                                         << result.chinOutline.value_or(-1);
  }
}

// A printed chin whose outline is read a word's drop away in one frame, as a folded print's was while it
// turned, is no moving chin: the chin is read as the mouth is, and a word holds its drop longer than a
// frame. The same drop held over two frames counts.
TEST(HeadShape, AChinsDropInOneFrameIsNoWord) {
  struct Case {
    const char* name;
    std::vector<int> dropped;  // the frames whose outline is read lower
    bool changed;
  };
  const std::vector<Case> cases{
      {"a printed chin", {}, false},
      {"a printed chin read lower in one frame", {6}, false},
      {"a printed chin read lower in the look's last frame but one", {12}, false},
      {"a printed chin read lower in the look's last frame, which the others are read against", {13}, false},
      {"a chin dropped over two frames", {6, 7}, true},
  };
  constexpr double kDrop = 0.035, kOutline = 1.3;  // eye-corner distances below the eyes
  for (const auto& c : cases) {
    const auto result = speakingWithProfiles([&](int i, const LivenessFrame&, cv::RNG& grain) {
      const double drop = std::find(c.dropped.begin(), c.dropped.end(), i) != c.dropped.end() ? kDrop : 0;
      return drawnProfile([&](double down) { return 200 - edgeAt(down, kOutline + drop, 80); }, grain);
    });
    EXPECT_EQ(result.changed, c.changed) << c.name << ": change " << result.change.value_or(-1) << " outline "
                                         << result.chinOutline.value_or(-1);
  }
}

// How far below the eyes' middle a mesh point of a frame held upright lies, in eye-corner distances.
double downOf(const LivenessFrame& f, int index) {
  const auto& right = f.mesh[std::size_t(mesh::rightEyeOuter)];
  const auto& left = f.mesh[std::size_t(mesh::leftEyeOuter)];
  return (f.mesh[std::size_t(index)].y - (left.y + right.y) / 2) / std::hypot(left.x - right.x, left.y - right.y);
}

// The mesh's lips and jaw wobble on a printed open mouth as a sheet turns; the lips' own picture stays.
// Where the lips show an edge, a mouth counts only when their picture changed: here the mesh speaks in
// every case, and the profile down the mouth shows either lips that part with it or a printed pair that
// stays. The chin below is hidden (no outline) or drifts a little with the turn, as a fold's did, so that
// only the lips' picture can tell them apart.
TEST(HeadShape, AMouthCountsOnlyWhereTheLipsOwnPictureChanged) {
  struct Case {
    const char* name;
    bool lipsPart;       // the picture's lips follow the mesh's
    double lipContrast;  // grey levels between the skin and the mouth between the lips
    double chinDrift;    // eye-corner distances the chin's outline drifts, slowly; 0: no outline
    bool changed;
    bool read;  // the lips' picture was read
    bool weak;  // counted, and not clearly the lips' picture
  };
  const std::vector<Case> cases{
      {"a word, the lips parting", true, 140, 0, true, true, false},
      {"a word, the lips parting, the chin drifting too", true, 140, 0.045, true, true, false},
      {"a printed open mouth, its chin hidden", false, 140, 0, false, true, false},
      {"a printed open mouth, its chin's outline drifting with the turn", false, 140, 0.045, false, true, false},
      // Soft light: no edge to read, and the mesh decides as before, but as a weak mouth.
      {"a printed open mouth too faint to read", false, 4, 0, true, false, true},
  };
  for (const auto& c : cases) {
    std::mt19937 restRng(3);
    const LivenessFrame printed = speakingFrame(0.2, 0, restRng);  // the photograph's parted lips
    const auto result = speakingWithProfiles([&](int i, const LivenessFrame& f, cv::RNG& grain) {
      const LivenessFrame& lips = c.lipsPart ? f : printed;
      const double upper = downOf(lips, mesh::innerUpperLip), lower = downOf(lips, mesh::innerLowerLip);
      const double drift = c.chinDrift * i / 13.0;
      return drawnProfile(
          [&](double down) {
            // Skin, the upper lip a little darker, the mouth between the lips dark, the lower lip, the chin.
            double grey = 200 - edgeAt(down, upper - 0.06, c.lipContrast / 3) + edgeAt(down, upper, 0) -
                          edgeAt(down, upper, 2 * c.lipContrast / 3) + edgeAt(down, lower, 2 * c.lipContrast / 3) +
                          edgeAt(down, lower + 0.07, c.lipContrast / 3);
            if (c.chinDrift > 0) grey -= edgeAt(down, 1.3 + drift, 80);
            return grey;
          },
          grain);
    });
    EXPECT_EQ(result.changed, c.changed) << c.name << ": change " << result.change.value_or(-1) << " lips' picture "
                                         << result.lipsPixels.value_or(-1) << " outline "
                                         << result.chinOutline.value_or(-1);
    EXPECT_EQ(result.lipsPixels.has_value(), c.read) << c.name;
    EXPECT_EQ(result.weakMouth, c.weak) << c.name << ": lips' picture " << result.lipsPixels.value_or(-1);
  }
}

// Where a chin's profile matched, from the correlation at each shift: the best, when it reaches the
// match and no other peak far enough away comes within the rival's band of it; refined between samples.
TEST(HeadShape, AChinsMatchIsTakenOnlyWhereNoRivalComesClose) {
  // The table's values, written out: a constant moved in the table moves one of these cases.
  constexpr double match = 0.8, band = 0.05;
  constexpr int apart = 3;
  constexpr int kCentre = 10;
  struct Case {
    const char* name;
    std::map<int, double> at;  // shift from the centre: correlation; 0.2 elsewhere
    std::optional<double> shift;
  };
  const double best = 0.95;
  const std::vector<Case> cases{
      {"a clear peak in place", {{-1, 0.9}, {0, best}, {1, 0.9}}, 0.0},
      {"a peak just under the match", {{-1, 0.7}, {0, match - 0.005}, {1, 0.7}}, std::nullopt},
      {"a peak just over the match", {{-1, 0.7}, {0, match + 0.005}, {1, 0.7}}, 0.0},
      {"a rival peak just within the band", {{0, best}, {6, best - band + 0.005}}, std::nullopt},
      {"a rival peak just outside the band", {{0, best}, {6, best - band - 0.005}}, 0.0},
      {"a rival peak above the best, the best taken", {{0, best - 0.1}, {6, best}}, 6.0},
      {"a second peak nearer than a rival lies", {{0, best}, {apart - 1, best - 0.01}}, 0.0},
      {"a second peak just far enough to be a rival", {{0, best}, {apart, best - 0.01}}, std::nullopt},
      {"a shoulder, not a peak, within the band",
       {{-1, best - 0.005}, {0, best}, {1, best - 0.005}, {2, best - 0.01}, {3, best - 0.015}, {4, best - 0.02}},
       0.0},
      {"a rise at the end of the reach", {{0, best}, {kCentre, best - 0.01}}, 0.0},
      // The parabola through 0.8, 0.95 and 0.9 peaks a quarter of a sample towards the higher neighbour.
      {"a peak between two samples", {{1, 0.8}, {2, best}, {3, 0.9}}, 2.25},
  };
  for (const auto& c : cases) {
    std::vector<std::optional<double>> row(2 * kCentre + 1, 0.2);
    for (const auto& [shift, value] : c.at) row[std::size_t(kCentre + shift)] = value;
    const auto shift = HeadShape::matchedShift(row);
    ASSERT_EQ(shift.has_value(), c.shift.has_value()) << c.name;
    if (shift) {
      EXPECT_NEAR(*shift, *c.shift, 1e-9) << c.name;
    }
  }
  // A shift that could not be compared is no match and no rival.
  std::vector<std::optional<double>> row(2 * kCentre + 1);
  row[kCentre] = best;
  EXPECT_EQ(HeadShape::matchedShift(row), 0.0);
  EXPECT_FALSE(HeadShape::matchedShift(std::vector<std::optional<double>>(2 * kCentre + 1)));
}

TEST(HeadShape, FramesWithoutAMeshGiveNoEvidence) {
  auto frames = framesOf({kHead, 12, 0, 0.3, [](double t) { return t > 0.7 && t < 1.0 ? 0.005 : 0.06; }});
  for (auto& f : frames) f.mesh.clear();
  const auto result = HeadShape::evaluate(frames, PlanarityTuning::standard());
  EXPECT_EQ(result.fittedPairs, 0);
  EXPECT_FALSE(result.showsHead());
  EXPECT_FALSE(result.changed);
  EXPECT_FALSE(result.change);
}

// Each surface's fit against the thresholds it meets: a head turned shows depth and the head's shape
// wins by its advantage; a fold or a curve turned never lets the head win; a plane shows no depth.
TEST(HeadShape, EachTurnedSurfaceMeetsTheThresholdsOnItsSide) {
  // Heads are not all shaped as the mesh draws them: cheeks curving back twice as far, or flatter.
  const std::map<std::string, Surface> surfaces{
      {"head", kHead},
      {"rounder head", [](double x, double y) { return headDepth(x, y) + 1.2 * x * x; }},
      {"flatter head", [](double x, double y) { return headDepth(x, y) - 0.5 * x * x; }},
      {"fold", [](double x, double) { return 0.35 * std::abs(x); }},
      {"cylinder", kCylinder},
      // Paper bent in a hand: a curve that tightens along its axis.
      {"cone", [](double x, double y) { return 0.8 * x * x * (1 + 1.5 * y); }},
      {"plane", kPlane}};
  struct Turn {
    double yaw, pitch;
  };
  for (const auto& [name, surface] : surfaces)
    for (const Turn turn : {Turn{10, 4}, Turn{-20, 0}, Turn{5, -8}})
      for (const double noise : {0.0, 0.4}) {
        std::mt19937 rng(3);
        std::normal_distribution<double> jitter(0, 1);
        const auto earlier = meshOf(0, 0, 0.06, 0, 0.3, rng);
        std::vector<MeshPoint> from;
        std::vector<Point> to;
        for (double x = -0.35; x <= 0.35; x += 0.07)
          for (double y = -0.4; y <= 0.4; y += 0.08) {
            const double z = surface(x, y);
            const Point p0 = project(x, y, z, 0, 0), p1 = project(x, y, z, turn.yaw, turn.pitch);
            const auto depth = HeadShape::depthAt(earlier, p0);
            if (!depth) continue;
            from.push_back({p0.x, p0.y, *depth});
            to.push_back({p1.x + noise * jitter(rng), p1.y + noise * jitter(rng)});
          }
        const std::string what = fmt::format("{} turned {} and {}, noise {}", name, turn.yaw, turn.pitch, noise);
        const auto m = HeadShape::fit(from, to, earlier[std::size_t(mesh::noseTip)], kWidth);
        ASSERT_TRUE(m) << what;
        const std::string misses = fmt::format(": plane {} sheet {} head {}", m->plane, m->sheet, m->head);
        if (name.ends_with("head")) {
          EXPECT_TRUE(HeadShape::showsDepth(*m) && HeadShape::prefersHead(*m)) << what << misses;
        } else if (name == "plane") {
          EXPECT_FALSE(HeadShape::showsDepth(*m)) << what << misses;
        } else {
          EXPECT_FALSE(HeadShape::prefersHead(*m)) << what << misses;
        }
      }
}

// Each threshold of the rule, a case just under it and one just over: a constant moved in the table moves
// one of these.
TEST(HeadShape, TheStrongestChangeNamesWhatMadeIt) {
  struct Case {
    const char* name;
    OpeningSpans spans;
    ChangeKind kind;
  };
  const std::optional<double> moved = 0.05, still = 0.01;
  const std::vector<Case> cases{
      {"nothing moved", {}, ChangeKind::none},
      {"a blink", {.eyes = 0.05, .brows = 0.01}, ChangeKind::eyes},
      {"brows raised past a blink", {.eyes = 0.045, .brows = 0.06}, ChangeKind::brows},
      {"a mesh's blink on a picture that stayed: the brows",
       {.eyes = 0.06, .brows = 0.045, .eyePixels = 0.01},
       ChangeKind::brows},
      {"a mesh's brows on a picture that stayed: the blink",
       {.eyes = 0.045, .brows = 0.06, .browPixels = 0.005},
       ChangeKind::eyes},
      {"a word past a blink", {.eyes = 0.045, .lips = 0.2, .jaw = 0.1, .chinPixels = moved}, ChangeKind::mouth},
      {"a word whose chin stayed: the blink",
       {.eyes = 0.045, .lips = 0.2, .jaw = 0.1, .chinOutline = still},
       ChangeKind::eyes},
      {"a mouth held open", {.heldLips = 0.2, .heldJaw = 0.06, .chinOutline = moved}, ChangeKind::heldMouth},
      {"a blink as large as a word: the eyes", {.eyes = 0.04, .lips = 0.06, .jaw = 0.06}, ChangeKind::eyes},
  };
  for (const auto& c : cases) {
    const Change change = HeadShape::strongestChange(c.spans);
    EXPECT_EQ(change.kind, c.kind) << c.name;
    EXPECT_EQ(change.kind == ChangeKind::none, change.value == 0) << c.name;
  }
}

TEST(HeadShape, AMouthIsWeakUnlessItsLipsPictureChangedClearly) {
  struct Case {
    const char* name;
    Change change;
    OpeningSpans spans;
    bool weak;
  };
  using enum ChangeKind;
  const double under = HeadShapeTuning::standard().clearLipsPixels - 5e-4,
               over = HeadShapeTuning::standard().clearLipsPixels + 5e-4;
  const std::vector<Case> cases{
      {"a word whose lips' picture changed just under clearly", {0.07, mouth}, {.lipsPixels = under}, true},
      {"a word whose lips' picture changed just over clearly", {0.07, mouth}, {.lipsPixels = over}, false},
      {"a mouth held open, its picture just under", {0.07, heldMouth}, {.lipsPixels = under}, true},
      {"a mouth held open, its picture just over", {0.07, heldMouth}, {.lipsPixels = over}, false},
      {"a word whose lips' picture could not be read", {0.07, mouth}, {}, true},
      {"a blink, the lips' picture still", {0.07, eyes}, {.lipsPixels = 0.01}, false},
      {"brows, the lips' picture unread", {0.07, brows}, {}, false},
      {"nothing", {}, {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(HeadShape::weakMouth(c.change, c.spans), c.weak) << c.name;
}

TEST(HeadShape, EachThresholdHoldsJustUnderAndJustOver) {
  struct Case {
    const char* name;
    OpeningSpans spans;
    double noise;
    bool changed;
  };
  const std::optional<double> chin = 0.05;
  const std::vector<Case> cases{
      {"eyes just under the minimum", {.eyes = 0.0395}, 0.005, false},
      {"eyes just over the minimum", {.eyes = 0.0405}, 0.005, true},
      {"brows just under the minimum", {.brows = 0.0395}, 0.005, false},
      {"brows just over the minimum", {.brows = 0.0405}, 0.005, true},
      {"a blink just under four times the jitter", {.eyes = 0.05}, 0.0126, false},
      {"a blink just over four times the jitter", {.eyes = 0.05}, 0.0124, true},
      {"the jaw just under a mouth's minimum", {.lips = 0.2, .jaw = 0.0595, .chinPixels = chin}, 0.005, false},
      {"the jaw just over a mouth's minimum", {.lips = 0.2, .jaw = 0.0605, .chinPixels = chin}, 0.005, true},
      {"the lips just under a mouth's minimum", {.lips = 0.0595, .jaw = 0.2, .chinPixels = chin}, 0.005, false},
      {"the lips just over a mouth's minimum", {.lips = 0.0605, .jaw = 0.2, .chinPixels = chin}, 0.005, true},
      {"the chin's pixels just under their drop", {.lips = 0.2, .jaw = 0.2, .chinPixels = 0.0195}, 0.005, false},
      {"the chin's pixels just over their drop", {.lips = 0.2, .jaw = 0.2, .chinPixels = 0.0205}, 0.005, true},
      {"a mouth whose chin was not followed: the mesh's jaw", {.lips = 0.2, .jaw = 0.2}, 0.005, true},
      {"the lips' picture just under its change", {.lips = 0.2, .jaw = 0.2, .lipsPixels = 0.0595}, 0.005, false},
      {"the lips' picture just over its change", {.lips = 0.2, .jaw = 0.2, .lipsPixels = 0.0605}, 0.005, true},
      {"held lips whose picture stayed", {.heldLips = 0.2, .heldJaw = 0.05, .lipsPixels = 0.0595}, 0.005, false},
      {"brows whose picture stayed just under its move", {.brows = 0.06, .browPixels = 0.0195}, 0.005, false},
      {"brows whose picture moved just over its move", {.brows = 0.06, .browPixels = 0.0205}, 0.005, true},
      {"brows whose picture could not be read: the mesh's", {.brows = 0.06}, 0.005, true},
      {"a blink whose picture stayed just under its change", {.eyes = 0.06, .eyePixels = 0.0495}, 0.005, false},
      {"a blink whose picture changed just over its change", {.eyes = 0.06, .eyePixels = 0.0505}, 0.005, true},
      {"a blink whose picture could not be read: the mesh's", {.eyes = 0.06}, 0.005, true},
      {"held lips just under their minimum", {.heldLips = 0.1195, .heldJaw = 0.05, .chinPixels = chin}, 0.005, false},
      {"held lips just over their minimum", {.heldLips = 0.1205, .heldJaw = 0.05, .chinPixels = chin}, 0.005, true},
      {"a held jaw just under its minimum", {.heldLips = 0.2, .heldJaw = 0.0395, .chinPixels = chin}, 0.005, false},
      {"a held jaw just over its minimum", {.heldLips = 0.2, .heldJaw = 0.0405, .chinPixels = chin}, 0.005, true},
  };
  for (const auto& c : cases) {
    const double change = HeadShape::strongestChange(c.spans).value;
    EXPECT_EQ(HeadShape::countsAsChange(change, c.noise), c.changed) << c.name << ": change " << change;
  }

  // One analysis is enough only for a change clear of the minimum, and only one that counts at all; never
  // for a mouth, which a word shows in a second analysis too (a photo warped to speak showed it in one).
  struct AtOnce {
    const char* name;
    Change change;
    double noise;
    bool atOnce;
  };
  using enum ChangeKind;
  const std::vector<AtOnce> atOnce{
      {"a blink just under a clear one", {0.0595, eyes}, 0.005, false},
      {"a blink just over a clear one", {0.0605, eyes}, 0.005, true},
      {"brows just over a clear change", {0.0605, brows}, 0.005, true},
      {"a clear blink under four times the jitter", {0.07, eyes}, 0.02, false},
      {"just over the minimum", {0.041, eyes}, 0.005, false},
      {"a clear word", {0.07, mouth}, 0.005, false},
      {"a clear mouth held open", {0.07, heldMouth}, 0.005, false},
  };
  for (const auto& c : atOnce) EXPECT_EQ(HeadShape::countsAtOnce(c.change, c.noise), c.atOnce) << c.name;

  struct Fit {
    const char* name;
    SurfaceMisses misses;
    bool depth, head;
  };
  const std::vector<Fit> fits{
      {"a plane's miss just under a depth's", {.plane = 0.00295, .sheet = 0.00295, .head = 0.001}, false, true},
      {"a plane's miss just over a depth's", {.plane = 0.00305, .sheet = 0.003, .head = 0.001}, true, true},
      {"the head just under its advantage over a sheet", {.plane = 0.02, .sheet = 0.01, .head = 0.0079}, true, true},
      {"the head just over its advantage over a sheet", {.plane = 0.02, .sheet = 0.01, .head = 0.0081}, true, false},
      {"the head just under its advantage over a plane", {.plane = 0.005, .sheet = 0.01, .head = 0.0039}, true, true},
      {"the head just over its advantage over a plane", {.plane = 0.005, .sheet = 0.01, .head = 0.0041}, true, false},
  };
  for (const auto& f : fits) {
    EXPECT_EQ(HeadShape::showsDepth(f.misses), f.depth) << f.name;
    EXPECT_EQ(HeadShape::prefersHead(f.misses), f.head) << f.name;
  }

  // An analysis shows a head when most of its fitted pairs, and at least two, prefer it: a print folded
  // down the nose and turned had one fitted pair, which preferred the head, in three analyses.
  struct Pairs {
    const char* name;
    std::int64_t head, fitted;
    bool shows;
  };
  const std::vector<Pairs> pairs{
      {"one pair of one", 1, 1, false},    {"two pairs of two", 2, 2, true},
      {"two pairs of three", 2, 3, true},  {"two pairs of four: half only", 2, 4, false},
      {"three pairs of five", 3, 5, true}, {"none fitted", 0, 0, false},
  };
  for (const auto& p : pairs) {
    HeadShapeResult result;
    result.headPairs = p.head;
    result.fittedPairs = p.fitted;
    EXPECT_EQ(result.showsHead(), p.shows) << p.name;
  }
}

}  // namespace
}  // namespace quorvale
