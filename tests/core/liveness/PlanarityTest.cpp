#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <opencv2/core.hpp>

#include "QuorvaleUnlockCore/liveness/LivenessAnalyzer.h"
#include "QuorvaleUnlockCore/liveness/Planarity.h"
#include "QuorvaleUnlockCore/scan/LivenessFeatures.h"
#include "tests/support/LivenessScenes.h"

namespace quorvale {
namespace {

using Verdict = PlanarityResult::Verdict;

LivenessFrame frameOf(const DetectedFace& face, TimePoint t, bool reliable = true) {
  return LivenessFeatures::frame(face, reliable ? AlignmentTier::fivePoint : AlignmentTier::twoPoint, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt, t);
}

// Two seconds at 30 frames a second of a head or a print turning to and fro, with some hand shake.
std::vector<LivenessFrame> sequence(bool flat, double turn = 0.45) {
  std::vector<LivenessFrame> frames;
  for (int i = 0; i < 60; ++i) {
    const double t = i / 30.0;
    test::Pose pose;
    pose.yaw = turn * std::sin(std::numbers::pi * t);
    pose.pitch = 0.08 * std::sin(2 * std::numbers::pi * t / 1.3);
    pose.roll = 0.05 * std::sin(t);
    pose.shift = {10 * t, 5 * std::sin(t)};
    frames.push_back(frameOf(flat ? test::printFace(pose) : test::headFace(pose), 500 + t));
  }
  return frames;
}

TEST(Planarity, SampleIndices) {
  std::vector<LivenessFrame> frames(20);
  for (int i = 0; i < 20; ++i) frames[static_cast<std::size_t>(i)].timestamp = i;
  const auto times = [](const std::vector<LivenessFrame>& chosen) {
    std::vector<int> t;
    for (const auto& f : chosen) t.push_back(static_cast<int>(f.timestamp));
    return t;
  };
  EXPECT_EQ(times(Planarity::sample(frames, 8)), (std::vector<int>{0, 3, 5, 8, 11, 14, 16, 19}));
  EXPECT_EQ(Planarity::sample(frames, 1).size(), 20U);
  EXPECT_EQ(Planarity::sample(frames, 0).size(), 20U);
  EXPECT_EQ(times(Planarity::sample(std::span(frames).first(5), 8)), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(times(Planarity::sample(frames, 2)), (std::vector<int>{0, 19}));
  EXPECT_EQ(times(Planarity::sample(std::span(frames).first(4), 3)), (std::vector<int>{0, 2, 3}));  // 1.5 rounds up
}

TEST(Planarity, CorrespondencesMatchRegionsOfEqualLength) {
  const auto lp = [](double x, LandmarkRegion r, int i) { return LandmarkPoint{{x, 0}, r, i}; };
  const std::vector<LandmarkPoint> first{lp(1, LandmarkRegion::nose, 1),      lp(0, LandmarkRegion::nose, 0),
                                         lp(5, LandmarkRegion::leftEye, 0),   lp(6, LandmarkRegion::leftEye, 1),
                                         lp(9, LandmarkRegion::outerLips, 0), lp(7, LandmarkRegion::rightEye, 0)};
  const std::vector<LandmarkPoint> second{lp(10, LandmarkRegion::nose, 0),      lp(11, LandmarkRegion::nose, 1),
                                          lp(15, LandmarkRegion::leftEye, 0),   lp(16, LandmarkRegion::leftEye, 1),
                                          lp(19, LandmarkRegion::outerLips, 0), lp(20, LandmarkRegion::outerLips, 1)};
  const auto [a, b] = Planarity::correspondences(first, second);
  // Left eye before nose (region order), each sorted by index; lips (1 vs 2) and right eye (missing) left out.
  const std::vector<double> ax{5, 6, 0, 1};
  const std::vector<double> bx{15, 16, 10, 11};
  ASSERT_EQ(a.size(), 4U);
  ASSERT_EQ(b.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(a[i].x, ax[i]);
    EXPECT_EQ(b[i].x, bx[i]);
  }
}

TEST(Planarity, VerdictBoundsTable) {
  struct Case {
    double ratio, residual;
    Verdict verdict;
  };
  const auto& tuning = PlanarityTuning::standard();
  for (const auto& c : std::vector<Case>{{0.3, 0.015, Verdict::planar},
                                         {0.0, 0.0, Verdict::planar},
                                         {0.31, 0.01, Verdict::unclear},
                                         {0.2, 0.016, Verdict::unclear},
                                         {0.4, 0.001, Verdict::unclear},
                                         {0.4, 0.5, Verdict::unclear},
                                         {0.6, 0.01, Verdict::unclear},
                                         {0.5, 0.02, Verdict::depth},
                                         {0.9, 0.3, Verdict::depth}}) {
    EXPECT_EQ(Planarity::verdict(c.ratio, c.residual, tuning), c.verdict) << c.ratio << " " << c.residual;
  }
}

TEST(Planarity, PlanarReadingTable) {
  struct Case {
    PlanarityResult result;
    CueReading reading;
  };
  const auto result = [](std::int64_t pairs, std::optional<double> ratio, std::optional<double> residual) {
    PlanarityResult r;
    r.pairs = pairs;
    r.ratio = ratio;
    r.residual = residual;
    r.motion = 0.05;
    r.verdict = Verdict::unclear;
    return r;
  };
  const std::vector<Case> cases{
      {result(3, 0.2, 0.01), {static_cast<float>(1.5 - 0.2 / 0.3), 1}},
      {result(3, 0.2, 0.02), {0, 1}},
      {result(2, 0.2, 0.01), CueReading::none()},
      {result(3, std::nullopt, 0.01), CueReading::none()},
      {result(3, 0.2, std::nullopt), CueReading::none()},
      {result(5, 0.15, 0.0), {1, 1}},
      {result(5, 0.05, 0.0), {1, 1}},
      {result(5, 0.3, 0.015), {0.5F, 1}},
      {result(5, 0.45, 0.0), {0, 1}},
      {result(5, 0.9, 0.0), {0, 1}},
  };
  for (const auto& c : cases) {
    const auto r = c.result.planarReading(PlanarityTuning::standard());
    EXPECT_NEAR(r.level, c.reading.level, 1e-6) << c.result.pairs << " " << c.result.ratio.value_or(-1);
    EXPECT_EQ(r.confidence, c.reading.confidence);
  }
}

TEST(Planarity, VerdictRawValues) {
  const std::vector<std::pair<Verdict, std::string_view>> words{{Verdict::noEvidence, "noEvidence"},
                                                                {Verdict::planar, "planar"},
                                                                {Verdict::depth, "depth"},
                                                                {Verdict::unclear, "unclear"}};
  for (const auto& [verdict, word] : words) EXPECT_EQ(rawValue(verdict), word);
}

TEST(Planarity, NoFramesOrOneUsableFrame) {
  EXPECT_EQ(Planarity::evaluate({}, PlanarityTuning::standard()), PlanarityResult::empty());
  auto frames = sequence(true);
  // Only frame 0 usable: the others lack reliability, an interocular distance, or landmarks.
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (i % 3 == 0) frames[i].hasReliableLandmarks = false;
    if (i % 3 == 1) frames[i].interocularDistance.reset();
    if (i % 3 == 2) frames[i].landmarks.resize(11);
  }
  EXPECT_EQ(Planarity::evaluate(frames, PlanarityTuning::standard()), PlanarityResult::empty());
}

TEST(Planarity, FlatPictureMovedInSpaceIsPlanar) {
  const auto result = Planarity::evaluate(sequence(true), PlanarityTuning::standard());
  EXPECT_EQ(result.verdict, Verdict::planar);
  EXPECT_GE(result.pairs, 3);
  EXPECT_LT(*result.ratio, 0.01);
  EXPECT_LT(*result.residual, 0.001);
  EXPECT_GE(*result.motion, 0.03);
  EXPECT_FLOAT_EQ(result.planarReading(PlanarityTuning::standard()).level, 1);
}

TEST(Planarity, TurningHeadHasDepth) {
  const auto result = Planarity::evaluate(sequence(false), PlanarityTuning::standard());
  EXPECT_EQ(result.verdict, Verdict::depth);
  EXPECT_GE(*result.ratio, 0.5);
  EXPECT_GE(*result.residual, 0.02);
  EXPECT_EQ(result.planarReading(PlanarityTuning::standard()), (CueReading{0, 1}));
}

TEST(Planarity, SlidingFaceShowsNothing) {
  std::vector<LivenessFrame> frames;
  for (int i = 0; i < 40; ++i) {
    test::Pose pose;
    pose.shift = {3.0 * i, -1.5 * i};
    pose.roll = 0.01 * i;
    pose.scale = 1 + 0.005 * i;
    frames.push_back(frameOf(test::headFace(pose), 10 + i / 30.0));
  }
  const auto result = Planarity::evaluate(frames, PlanarityTuning::standard());
  EXPECT_EQ(result.pairs, 0);
  EXPECT_EQ(result.verdict, Verdict::noEvidence);
  EXPECT_FALSE(result.ratio);
}

TEST(Planarity, FramesTooCloseInTimeMakeNoPairs) {
  auto frames = sequence(true);
  frames.resize(8);
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i].timestamp = 50 + 0.014 * static_cast<double>(i);
  const auto result = Planarity::evaluate(frames, PlanarityTuning::standard());
  EXPECT_EQ(result.pairs, 0);
  EXPECT_EQ(result.verdict, Verdict::noEvidence);
}

// The pairs' times a second apart, at the rates a loaded machine falls to. At two or three frames a
// second a tolerance of 0.1 s found a frame for one time of three, and a moving face waited out its look
// for a reading it could not get; at five and more the pairs stay those of the fixed times.
TEST(Planarity, ASlowMachineStillPairsItsFrames) {
  struct Case {
    double rate;
    std::vector<double> gaps;  // of the newest frame's pairs, nearest first
  };
  const std::vector<Case> cases{
      {2, {0.5, 1.0}},  // 1.0 is the nearest to both 0.8 and 1.2: one pair
      {3, {1 / 3.0, 2 / 3.0, 4 / 3.0}},
      {5, {0.2, 0.4, 0.8, 1.2}},
      {10, {0.2, 0.4, 0.8, 1.2}},
      {2 / 3.0, {}},  // frames 1.5 s apart make none
  };
  const auto tuning = PlanarityTuning::standard();
  for (const auto& c : cases) {
    std::vector<LivenessFrame> frames;
    for (int i = 0; i * (1 / c.rate) <= 3.0 + 1e-9; ++i) {
      LivenessFrame f;
      f.timestamp = 100 + i / c.rate;
      f.faceWidth = 200;
      frames.push_back(f);
    }
    std::vector<double> gaps;
    for (const auto& [earlier, later] : Planarity::trackedPairs(frames, tuning)) {
      if (later == &frames.back()) gaps.push_back(later->timestamp - earlier->timestamp);
    }
    ASSERT_EQ(gaps.size(), c.gaps.size()) << c.rate << " frames a second";
    for (std::size_t k = 0; k < gaps.size(); ++k) EXPECT_NEAR(gaps[k], c.gaps[k], 1e-6) << c.rate;
  }
}

TEST(Planarity, TwoPairsCarryMediansWithoutVerdict) {
  // Three frames 0.1 s apart: only the pair (first, last) spans 0.15 s... so stretch to get two pairs.
  const auto all = sequence(true);
  std::vector<LivenessFrame> frames{all[0], all[15], all[16]};
  frames[0].timestamp = 0;
  frames[1].timestamp = 0.2;
  frames[2].timestamp = 0.3;  // (0, 1) and (0, 2) count; (1, 2) is 0.1 s apart
  const auto result = Planarity::evaluate(frames, PlanarityTuning::standard());
  EXPECT_EQ(result.pairs, 2);
  EXPECT_EQ(result.verdict, Verdict::noEvidence);
  EXPECT_TRUE(result.ratio && result.residual && result.motion);
}

TEST(Planarity, TheLaterFrameScalesThePair) {
  // The first frame is never the later one of a pair, so its distance does not matter; the last frame's does.
  auto frames = sequence(false);
  const auto base = Planarity::evaluate(frames, PlanarityTuning::standard());
  frames.front().interocularDistance = 1000.0;
  EXPECT_EQ(Planarity::evaluate(frames, PlanarityTuning::standard()), base);
  frames.back().interocularDistance = 1000.0;
  EXPECT_NE(Planarity::evaluate(frames, PlanarityTuning::standard()), base);
}

// Points followed on a surface seen by a pinhole camera: a flat grid (a print) or a grid whose middle
// stands out like a nose (a head), over a pose that changes with time. With a `life` (in frames), each
// point is lost and found afresh that often, the points at staggered times, as a tracker loses points on
// a face turning fast and tops them up; `atOnce`, all points together, as on a blurred frame.
struct Surface {
  bool flat = true;
  double faceWidth = 160;
};

std::vector<LivenessFrame> followed(const Surface& surface, const std::function<test::Pose(double)>& poseAt,
                                    double seconds = 1.0, double spacing = 0.1, int idShift = 0, int life = 0,
                                    bool atOnce = false) {
  std::vector<LivenessFrame> frames;
  for (int i = 0; i * spacing <= seconds + 1e-9; ++i) {
    const double t = i * spacing;
    const test::Pose pose = poseAt(t);
    LivenessFrame f;
    f.timestamp = 100 + t;
    f.faceWidth = surface.faceWidth;
    int id = 0;
    for (int gy = -4; gy <= 4; ++gy) {
      for (int gx = -4; gx <= 4; ++gx, ++id) {
        const double x = gx * surface.faceWidth / 9, y = gy * surface.faceWidth / 9;
        const double r2 = (gx * gx + gy * gy) / 16.0;
        const double z = surface.flat ? 0 : -0.35 * surface.faceWidth * std::max(0.0, 1 - r2);
        // Turn about the vertical axis, then tilt, roll, shift and scale; the camera 6 face widths away.
        const double cy = std::cos(pose.yaw), sy = std::sin(pose.yaw);
        double X = cy * x + sy * z, Y = y, Z = -sy * x + cy * z;
        const double cp = std::cos(pose.pitch), sp = std::sin(pose.pitch);
        const double Y2 = cp * Y - sp * Z, Z2 = sp * Y + cp * Z;
        Y = Y2;
        Z = Z2;
        const double cr = std::cos(pose.roll), sr = std::sin(pose.roll);
        const double X3 = cr * X - sr * Y, Y3 = sr * X + cr * Y;
        const double depth = 6 * surface.faceWidth / pose.scale + Z;
        const double focal = 6 * surface.faceWidth;
        const int found = life > 0 ? 1000 * ((i + (atOnce ? 0 : id % life)) / life) : idShift * i;
        f.trackedPoints.push_back(
            {id + found, {320 + pose.shift.x + focal * X3 / depth, 240 + pose.shift.y + focal * Y3 / depth}});
      }
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

TEST(Planarity, FollowedPointsTable) {
  const auto turning = [](double t) {
    test::Pose p;
    p.yaw = 0.35 * std::sin(2 * std::numbers::pi * 0.5 * t);
    p.shift = {40 * t, 0};
    return p;
  };
  const auto sliding = [](double t) {
    test::Pose p;
    p.shift = {80 * t, 20 * t};
    p.roll = 0.2 * t;
    p.scale = 1 + 0.1 * t;
    return p;
  };
  const auto still = [](double t) {
    test::Pose p;
    p.shift = {1.0 * t, 0};
    return p;
  };
  struct Case {
    const char* name;
    std::vector<LivenessFrame> frames;
    Verdict verdict;
    bool moved;  // gated pairs were found
  };
  const std::vector<Case> cases{
      {"a print turned and shifted", followed({true}, turning), Verdict::planar, true},
      {"a print slid, rolled and brought closer", followed({true}, sliding), Verdict::planar, true},
      {"a head turning", followed({false}, turning), Verdict::depth, true},
      {"a still head", followed({false}, still), Verdict::noEvidence, false},
      {"frames too far apart to pair", followed({false}, turning, 3.0, 1.5), Verdict::noEvidence, false},
      {"no point followed from frame to frame", followed({false}, turning, 1.0, 0.1, 1000), Verdict::noEvidence, false},
      // A face turning fast loses its points within a third of a second: no point lives 0.4 s, yet its
      // motion is read from the frames 0.2 s apart.
      {"a head turning fast, each point followed a third of a second", followed({false}, turning, 1.5, 1 / 30.0, 0, 10),
       Verdict::depth, true},
      {"a print turning fast, each point followed a third of a second", followed({true}, turning, 1.5, 1 / 30.0, 0, 10),
       Verdict::planar, true},
      // Every point lost every 0.4 s: the newest half second holds one or two pairs 0.2 s apart, and
      // the half second before it the rest of the verdict's pairs.
      {"a head turning, all its points lost every 0.4 s", followed({false}, turning, 1.5, 0.1, 0, 4, true),
       Verdict::depth, true},
      {"a print turning, all its points lost every 0.4 s", followed({true}, turning, 1.5, 0.1, 0, 4, true),
       Verdict::planar, true},
  };
  for (const auto& c : cases) {
    const auto r = Planarity::evaluate(c.frames, PlanarityTuning::standard());
    EXPECT_TRUE(r.tracked) << c.name;
    EXPECT_EQ(r.verdict, c.verdict) << c.name << " residual " << r.residual.value_or(-1);
    EXPECT_EQ(r.pairs > 0, c.moved) << c.name;
    if (c.verdict != Verdict::noEvidence) {
      EXPECT_GE(r.pairs, PlanarityTuning::standard().minimumPairs) << c.name;
      EXPECT_EQ(r.planarReading(PlanarityTuning::standard()).level > 0.5F, c.verdict == Verdict::planar) << c.name;
    }
  }
  // A still face is still measured: enough pairs to know that it does not move.
  const auto r = Planarity::evaluate(followed({false}, still), PlanarityTuning::standard());
  EXPECT_GE(r.measuredPairs, PlanarityTuning::standard().minimumPairs);
  EXPECT_LT(r.anyMotion.value_or(1), PlanarityTuning::standard().trackedMotionGate);
}

TEST(Planarity, AFaceIsStillOnlyWhenNoPairShortOrLongMovesIt) {
  const auto drifting = [](double pixelsPerSecond) {
    return [pixelsPerSecond](double t) {
      test::Pose p;
      p.shift = {pixelsPerSecond * t, 0};
      return p;
    };
  };
  struct Case {
    const char* name;
    std::vector<LivenessFrame> frames;
    bool still;
    bool judged;  // pairs moved past the gate
  };
  // The face is 160 pixels wide. 12.8 px/s moves it 1.2 % of its width in 0.15 s, under any gate of
  // short pairs, but 3.2 % in 0.4 s and 9.6 % in 1.2 s: a drifting print is judged over time.
  const std::vector<Case> cases{
      {"a head held still", followed({false}, drifting(1.0), 2.0), true, false},
      {"a print drifting in a hand", followed({true}, drifting(12.8), 2.0), false, true},
      {"a print creeping: too little to judge, too much to be still", followed({true}, drifting(3.0), 2.0), false,
       false},
      {"a head held still, measured too briefly", followed({false}, drifting(1.0), 1.0), false, false},
  };
  const auto& tuning = PlanarityTuning::standard();
  for (const auto& c : cases) {
    const auto r = Planarity::evaluate(c.frames, tuning);
    EXPECT_EQ(r.pairs > 0, c.judged) << c.name;
    EXPECT_GE(r.measuredPairs, 1) << c.name;
    EXPECT_EQ(r.isStill(tuning), c.still)
        << c.name << " largest " << r.largestMotion.value_or(-1) << " over " << r.measuredSpan << " s";
    if (c.judged) {
      EXPECT_EQ(r.verdict, Verdict::planar) << c.name;
    }
  }
}

// How far the face moved as a whole is read through the affine map most of its points follow: a picture
// nothing moves reads under the stir floor however much its points jitter, a head swaying a fraction of a
// pixel a second reads over it, and a part that moves on its own (a warped or a live eye) does not lift it.
TEST(Planarity, WholeMotionAveragesJitterAndLeavesOutAPartThatMovesAlone) {
  const double floor = LivenessTuning::standard().stirMotion;
  const double width = 170;
  // 80 points over the face, two seconds at 10 frames a second; `sway` pixels a second to the right,
  // `jitter` pixels of the tracker's noise on each point, and the top `part` of them (the eyes) moving
  // `own` pixels down and back on their own.
  const auto frames = [&](double sway, double jitter, double part, double own) {
    cv::RNG rng(7);
    std::vector<LivenessFrame> out;
    for (int i = 0; i < 20; ++i) {
      const double t = i / 10.0;
      LivenessFrame f;
      f.timestamp = 50 + t;
      f.faceWidth = width;
      for (int k = 0; k < 80; ++k) {
        const double x = 240 + (k % 10) * 17, y = 160 + (k / 10) * 21;
        const double alone = k < int(part * 80) ? own * std::sin(std::numbers::pi * t) : 0;
        f.trackedPoints.push_back({k, {x + sway * t + rng.gaussian(jitter), y + alone + rng.gaussian(jitter)}});
      }
      out.push_back(std::move(f));
    }
    return out;
  };
  struct Case {
    const char* name;
    std::vector<LivenessFrame> frames;
    bool stirred;
  };
  const std::vector<Case> cases{
      {"a picture nothing moves, fine grain", frames(0, 0.1, 0, 0), false},
      {"a picture nothing moves, heavy grain", frames(0, 0.6, 0, 0), false},
      {"a picture nothing moves, its eyes warped", frames(0, 0.2, 0.3, 3), false},
      {"a head swaying a little over the floor", frames(floor * width * 1.3, 0.2, 0, 0), true},
      {"a head swaying a little under the floor", frames(floor * width * 0.7, 0.2, 0, 0), false},
      {"a head swaying, heavy grain", frames(floor * width * 1.5, 0.6, 0, 0), true},
  };
  for (const auto& c : cases) {
    const auto r = Planarity::evaluateTracked(c.frames, PlanarityTuning::standard());
    ASSERT_TRUE(r.largestWholeMotion.has_value()) << c.name;
    EXPECT_EQ(*r.largestWholeMotion >= floor, c.stirred) << c.name << ": " << *r.largestWholeMotion;
  }
  // Heavy grain alone moves the median point past the floor; the face as a whole stays under it.
  const auto grainy = Planarity::evaluateTracked(frames(0, 0.6, 0, 0), PlanarityTuning::standard());
  EXPECT_GE(grainy.largestMotion.value_or(0), floor);
}

TEST(Planarity, FollowedPointsAreJudgedOverTheNewestWindowAndItsGapsOnly) {
  // A head turned in the first second and held still after it: the newest window, reaching back by
  // its longest gap, shows no motion.
  const auto frames = followed(
      {false},
      [](double t) {
        test::Pose p;
        p.yaw = 0.35 * std::sin(std::numbers::pi * std::min(t, 1.0));
        p.shift = {40 * std::min(t, 1.0), 0};
        return p;
      },
      3.0);
  const auto r = Planarity::evaluate(frames, PlanarityTuning::standard());
  EXPECT_EQ(r.pairs, 0);
  EXPECT_EQ(r.verdict, Verdict::noEvidence);
  const auto earlier = Planarity::evaluate(std::span(frames).first(10), PlanarityTuning::standard());
  EXPECT_EQ(earlier.verdict, Verdict::depth);
}

// The pairs sit a fixed time apart whatever the analysis rate, so a slow sway (a few degrees of roll, a
// few pixels of drift, a few per cent of scale) and a turning head read the same at every rate.
TEST(Planarity, TheSameMotionReadsTheSameAtEveryRate) {
  const auto swaying = [](double t) {
    test::Pose p;
    p.roll = 0.06 * std::sin(2 * std::numbers::pi * 0.35 * t);
    p.shift = {5 * std::sin(2 * std::numbers::pi * 0.3 * t + 1), 3 * std::sin(2 * std::numbers::pi * 0.2 * t)};
    p.scale = 1 + 0.03 * std::sin(2 * std::numbers::pi * 0.25 * t + 1);
    return p;
  };
  const auto turning = [](double t) {
    test::Pose p;
    p.yaw = 0.3 * std::sin(2 * std::numbers::pi * 0.4 * t);
    p.shift = {15 * std::sin(2 * std::numbers::pi * 0.3 * t), 0};
    return p;
  };
  const auto& tuning = PlanarityTuning::standard();
  // Rates whose frames fall on the pairs' own times read exactly alike; 7.5 frames a second takes the
  // nearest frames and must reach the same verdicts.
  for (const double end : {1.6, 2.4, 3.2}) {
    for (const bool flat : {true, false}) {
      std::optional<PlanarityResult> first;
      for (const double rate : {30.0, 15.0, 10.0, 5.0, 7.5}) {
        auto frames = followed({flat}, flat ? swaying : turning, end, 1 / rate);
        // The analyzer's window: the newest two seconds.
        const TimePoint newest = frames.back().timestamp;
        std::erase_if(frames, [&](const LivenessFrame& f) { return newest - f.timestamp > 2.0; });
        const auto r = Planarity::evaluate(frames, tuning);
        const std::string name =
            fmt::format("{} at {} s, {} fps", flat ? "a swaying print" : "a turning head", end, rate);
        EXPECT_EQ(r.verdict, flat ? Verdict::planar : Verdict::depth)
            << name << " pairs " << r.pairs << " residual " << r.residual.value_or(-1);
        EXPECT_FALSE(r.isStill(tuning)) << name;
        if (!first) {
          first = r;
          continue;
        }
        if (rate == 7.5) continue;
        EXPECT_EQ(r.pairs, first->pairs) << name;
        EXPECT_EQ(r.measuredPairs, first->measuredPairs) << name;
        EXPECT_NEAR(r.largestMotion.value_or(-1), first->largestMotion.value_or(-1), 1e-9) << name;
      }
    }
  }
}

TEST(Planarity, TrackedVerdictBounds) {
  const auto& tuning = PlanarityTuning::standard();
  EXPECT_EQ(Planarity::trackedVerdict(tuning.trackedPlanarResidual, tuning), Verdict::planar);
  EXPECT_EQ(Planarity::trackedVerdict(tuning.trackedDepthResidual, tuning), Verdict::depth);
  EXPECT_EQ(Planarity::trackedVerdict((tuning.trackedPlanarResidual + tuning.trackedDepthResidual) / 2, tuning),
            Verdict::unclear);
}

// What the analysis passes on of the motion: each way the followed points can end, one case each, and
// a face held still just under and just over the still motion.
TEST(Planarity, MotionOfEachWayThePointsEnd) {
  const auto result = [](bool tracked, std::int64_t pairs, std::int64_t measured, double span,
                         std::optional<double> largest) {
    PlanarityResult r;
    r.tracked = tracked;
    r.pairs = pairs;
    r.measuredPairs = measured;
    r.measuredSpan = span;
    r.largestMotion = largest;
    return r;
  };
  struct Case {
    const char* name;
    PlanarityResult result;
    FaceMotion motion;
  };
  const std::vector<Case> cases{
      {"no followed points", result(false, 0, 0, 0, std::nullopt), FaceMotion::notFollowed},
      {"a pair past the gate", result(true, 1, 3, 1.2, 0.05), FaceMotion::moving},
      {"held still long enough", result(true, 0, 3, 1.2, 0.0149), FaceMotion::still},
      {"just over the still motion", result(true, 0, 3, 1.2, 0.0151), FaceMotion::unknown},
      {"still, but not for long enough", result(true, 0, 3, 1.0, 0.01), FaceMotion::unknown},
      {"points found, none followed", result(true, 0, 0, 0, std::nullopt), FaceMotion::lost},
  };
  for (const auto& c : cases) EXPECT_EQ(Planarity::motionOf(c.result, PlanarityTuning::standard()), c.motion) << c.name;
}

}  // namespace
}  // namespace quorvale
