// Depth that is a head, and a change of shape above the look's own jitter, on drawn surfaces and meshes:
// a head turned shows its depth; a plane, a fold down the nose and a curved sheet turned the same way do
// not, whatever the mesh believes; a blink or a word changes shape; grain on a still face does not.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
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
      frames.push_back(f);
      if (HeadShape::evaluate(frames, PlanarityTuning::standard()).changed) ++readings;
    }
    EXPECT_EQ(readings, c.readings) << c.rate << " frames a second";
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

// The depth fits are made faster, never different: what they gave on these surfaces and looks before.
TEST(HeadShape, DepthFitsGiveWhatTheyGaveBefore) {
  const std::map<std::string, Surface> surfaces{{"head", kHead},
                                                {"fold", [](double x, double) { return 0.35 * std::abs(x); }},
                                                {"cylinder", kCylinder},
                                                {"plane", kPlane}};
  struct Fit {
    const char* surface;
    double yaw, pitch, noise;
    std::size_t points;
    double plane, sheet, head;
  };
  const std::vector<Fit> fits{
      {"head", 10, 4, 0, 100, 0.0068721832856804251, 0.0036487539350438195, 0.0016509468731708836},
      {"head", 10, 4, 0.4, 100, 0.0073179951712089497, 0.0052413107569274702, 0.0034820168676251272},
      {"head", -20, 0, 0, 100, 0.014061065354123072, 0.0067307028682893448, 0.003291036596583309},
      {"head", -20, 0, 0.4, 100, 0.014788100184653796, 0.0073544842231440862, 0.0040905643714596847},
      {"head", 5, -8, 0, 100, 0.0070064616091273686, 0.0036364897901961413, 0.0016857697266440758},
      {"head", 5, -8, 0.4, 100, 0.0069213369357710476, 0.0050495692488474256, 0.0030869098129472868},
      {"fold", 10, 4, 0, 100, 0.0046193473779608018, 0.00085530437500595845, 0.0028708404672352817},
      {"fold", 10, 4, 0.4, 100, 0.0052111819572589644, 0.0029784004804009685, 0.0042053956829980876},
      {"fold", -20, 0, 0, 100, 0.0083698678595355847, 0.0014601523943923904, 0.0061931738968904158},
      {"fold", -20, 0, 0.4, 100, 0.0086094149900149998, 0.0033757993846437401, 0.0067668553850361605},
      {"fold", 5, -8, 0, 100, 0.0045340470411014992, 0.0011815906748980853, 0.0019828304357972959},
      {"fold", 5, -8, 0.4, 100, 0.0045305057494297533, 0.0029672160413961122, 0.0033122599018961031},
      {"cylinder", 10, 4, 0, 100, 0.002391159754287438, 0.00072998814037760764, 0.00231258149037036},
      {"cylinder", 10, 4, 0.4, 100, 0.0035449008273631772, 0.002990682295214377, 0.0034403337619118906},
      {"cylinder", -20, 0, 0, 100, 0.0041386996019964128, 0.0012954563912522294, 0.0047950976548003579},
      {"cylinder", -20, 0, 0.4, 100, 0.0048559075590763759, 0.0033333258965214151, 0.0051080818372532272},
      {"cylinder", 5, -8, 0, 100, 0.0024189359161379004, 0.001203973649730742, 0.0017463040403539257},
      {"cylinder", 5, -8, 0.4, 100, 0.0034662570371405662, 0.00295410309235772, 0.0030989746756311604},
      {"plane", 10, 4, 0, 100, 0, 0, 0.0012239778043962343},
      {"plane", 10, 4, 0.4, 100, 0.0025524873180040471, 0.0025524873180040471, 0.0030812312517149742},
      {"plane", -20, 0, 0, 100, 0, 0, 0.0020417647372621434},
      {"plane", -20, 0, 0.4, 100, 0.002551467424287484, 0.002551467424287484, 0.0035438545343569289},
      {"plane", 5, -8, 0, 100, 0, 0, 0.0013703789620661054},
      {"plane", 5, -8, 0.4, 100, 0.0025480525602099122, 0.0025480525602099122, 0.0029234549893061273},
  };
  for (const auto& c : fits) {
    std::mt19937 rng(3);
    std::normal_distribution<double> jitter(0, 1);
    const auto earlier = meshOf(0, 0, 0.06, 0, 0.3, rng);
    std::vector<MeshPoint> from;
    std::vector<Point> to;
    for (double x = -0.35; x <= 0.35; x += 0.07)
      for (double y = -0.4; y <= 0.4; y += 0.08) {
        const double z = surfaces.at(c.surface)(x, y);
        const Point p0 = project(x, y, z, 0, 0), p1 = project(x, y, z, c.yaw, c.pitch);
        const auto depth = HeadShape::depthAt(earlier, p0);
        if (!depth) continue;
        from.push_back({p0.x, p0.y, *depth});
        to.push_back({p1.x + c.noise * jitter(rng), p1.y + c.noise * jitter(rng)});
      }
    const std::string name = fmt::format("{} turned {} and {}, noise {}", c.surface, c.yaw, c.pitch, c.noise);
    ASSERT_EQ(from.size(), c.points) << name;
    const auto m = HeadShape::fit(from, to, earlier[std::size_t(mesh::noseTip)], kWidth);
    ASSERT_TRUE(m) << name;
    EXPECT_NEAR(m->plane, c.plane, 1e-9) << name;
    EXPECT_NEAR(m->sheet, c.sheet, 1e-9) << name;
    EXPECT_NEAR(m->head, c.head, 1e-9) << name;
  }

  struct Evaluated {
    const char* name;
    std::int64_t fittedPairs, headPairs;
    double plane, sheet, head;  // -1: no pair fitted
  };
  const std::map<std::string, Look> looks{
      {"head 30", {kHead, 30}},         {"head 30 grain", {kHead, 30, 0.4}},
      {"head -30", {kHead, -30}},       {"head 4", {kHead, 4}},
      {"plane 30", {kPlane, 30}},       {"plane 30 grain", {kPlane, 30, 0.4}},
      {"fold 30", {kFold, 30}},         {"fold 30 grain", {kFold, 30, 0.4}},
      {"cylinder 30", {kCylinder, 30}}, {"head 12 mesh grain", {kHead, 12, 0.3, 0.8}},
  };
  const std::vector<Evaluated> evaluated{
      {"head 30", 2, 2, 0.027280214237272296, 0.0097110522668723866, 0.0025646222226655829},
      {"head 30 grain", 2, 2, 0.026147226718076219, 0.011632727739975904, 0.0061333036904984792},
      {"head -30", 2, 2, 0.027280214237272296, 0.00971105226687239, 0.0026537949870570937},
      {"head 4", 0, 0, -1, -1, -1},
      {"plane 30", 0, 0, -1, -1, -1},
      {"plane 30 grain", 0, 0, -1, -1, -1},
      {"fold 30", 0, 0, -1, -1, -1},
      {"fold 30 grain", 0, 0, -1, -1, -1},
      {"cylinder 30", 0, 0, -1, -1, -1},
      {"head 12 mesh grain", 0, 0, -1, -1, -1},
  };
  for (const auto& c : evaluated) {
    const auto r = HeadShape::evaluate(framesOf(looks.at(c.name)), PlanarityTuning::standard());
    EXPECT_EQ(r.fittedPairs, c.fittedPairs) << c.name;
    EXPECT_EQ(r.headPairs, c.headPairs) << c.name;
    const auto m = r.median.value_or(SurfaceMisses{-1, -1, -1, 0});
    EXPECT_NEAR(m.plane, c.plane, 1e-9) << c.name;
    EXPECT_NEAR(m.sheet, c.sheet, 1e-9) << c.name;
    EXPECT_NEAR(m.head, c.head, 1e-9) << c.name;
  }
}

}  // namespace
}  // namespace quorvale
