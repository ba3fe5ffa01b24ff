// Depth that is a head, and a change of shape above the look's own jitter, on drawn surfaces and meshes:
// a head turned shows its depth; a plane, a fold down the nose and a curved sheet turned the same way do
// not, whatever the mesh believes; a blink or a word changes shape; grain on a still face does not.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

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
};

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

TEST(HeadShape, EachSurfaceFitsItsOwnMotionBest) {
  // The same turned points: the head's own surface fitted by the head term, a fold by the sheet.
  for (const bool head : {true, false}) {
    std::mt19937 rng(3);
    const auto earlier = meshOf(0, 0, 0.06, 0, 0, rng);
    std::vector<MeshPoint> from;
    std::vector<Point> to;
    for (double x = -0.35; x <= 0.35; x += 0.07)
      for (double y = -0.4; y <= 0.4; y += 0.08) {
        const double z = head ? headDepth(x, y) : 0.35 * std::abs(x);
        const Point p0 = project(x, y, z, 0, 0), p1 = project(x, y, z, 10, 4);
        const auto depth = HeadShape::depthAt(earlier, p0);
        if (!depth) continue;
        from.push_back({p0.x, p0.y, *depth});
        to.push_back(p1);
      }
    const auto misses = HeadShape::fit(from, to, earlier[std::size_t(mesh::noseTip)], kWidth);
    ASSERT_TRUE(misses);
    EXPECT_GT(misses->plane, 0.003) << head << " " << from.size() << " " << misses->sheet << " " << misses->head;
    if (head) {
      EXPECT_LT(misses->head, 0.8 * misses->sheet);
    } else {
      EXPECT_LT(misses->sheet, misses->head);
    }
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
      frames.push_back(f);
    }
    const auto result = HeadShape::evaluate(frames, PlanarityTuning::standard());
    EXPECT_EQ(result.changed, c.changed) << c.name << ": change " << result.change.value_or(-1) << " noise "
                                         << result.noise.value_or(-1);
  }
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

}  // namespace
}  // namespace quorvale
