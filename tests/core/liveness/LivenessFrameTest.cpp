#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "QuorvaleUnlockCore/liveness/LivenessFrame.h"

namespace quorvale {
namespace {

constexpr double kDegree = std::numbers::pi / 180;

// A frame whose nose offset follows tan(yaw) by the given gain.
LivenessFrame turned(double yawDegrees, double gain, bool reliable = true) {
  LivenessFrame f;
  f.yaw = static_cast<float>(yawDegrees * kDegree);
  f.noseOffsetRatio = gain * std::tan(yawDegrees * kDegree);
  f.hasReliableLandmarks = reliable;
  return f;
}

std::vector<LivenessFrame> sweep(std::vector<double> yaws, double gain = 0.5) {
  std::vector<LivenessFrame> frames;
  for (double y : yaws) frames.push_back(turned(y, gain));
  return frames;
}

TEST(LivenessScoring, HeadTurnParallaxTable) {
  struct Case {
    const char* name;
    std::vector<LivenessFrame> frames;
    float score;
    float strength;
  };
  const std::vector<Case> cases{
      {"three frames are too few", sweep({0, 10, 20}), 0, 0},
      {"four frames spanning 20 degrees", sweep({0, 7, 14, 20}), 1, static_cast<float>(10.0 / 15.0)},
      {"span of exactly 10 degrees", sweep({-5, 0, 2, 5}), 0, 0},
      {"17.5 degrees", sweep({0, 5, 10, 17.5}), 1, 0.5F},
      {"30 degrees", sweep({-15, -5, 5, 15}), 1, 1},
      {"just over 10 degrees has the least strength", sweep({0, 3, 6, 10.05}), 1, 0.01F},
      {"nose against the turn", sweep({-10, 0, 5, 10}, -0.5), 0, static_cast<float>(10.0 / 15.0)},
  };
  for (const auto& c : cases) {
    const auto p = LivenessScoring::headTurnParallax(c.frames);
    EXPECT_NEAR(p.score, c.score, 1e-4) << c.name;
    EXPECT_NEAR(p.strength, c.strength, 1e-3) << c.name;
  }
}

TEST(LivenessScoring, NoseWithoutSpreadHasNoCorrelation) {
  auto frames = sweep({-20, -5, 5, 20});
  for (auto& f : frames) f.noseOffsetRatio = 0.02;
  EXPECT_EQ(LivenessScoring::headTurnParallax(frames), (LivenessScoring::Parallax{0, 0}));
}

TEST(LivenessScoring, FramesMissingAnyMeasurementDoNotTakePart) {
  // Four good frames judge; any of them made unusable leaves three, too few.
  for (int broken = 0; broken < 3; ++broken) {
    auto frames = sweep({-10, 0, 5, 12});
    auto& f = frames[1];
    if (broken == 0) f.hasReliableLandmarks = false;
    if (broken == 1) f.yaw.reset();
    if (broken == 2) f.noseOffsetRatio.reset();
    EXPECT_EQ(LivenessScoring::headTurnParallax(frames), (LivenessScoring::Parallax{0, 0})) << broken;
  }
  // An unusable frame with an extreme yaw does not widen the span.
  auto narrow = sweep({0, 2, 4, 6});
  auto wild = turned(40, 0.5, false);
  narrow.push_back(wild);
  EXPECT_EQ(LivenessScoring::headTurnParallax(narrow), (LivenessScoring::Parallax{0, 0}));
}

TEST(LivenessScoring, CorrelationTable) {
  struct Case {
    std::vector<double> x, y;
    std::optional<double> r;
  };
  const std::vector<Case> cases{
      {{1, 2, 3}, {2, 4, 6}, 1.0},       {{1, 2, 3}, {3, 2, 1}, -1.0}, {{1, 1}, {1, 2}, std::nullopt},
      {{1, 2, 3}, {1, 2}, std::nullopt}, {{1}, {1}, std::nullopt},     {{1, 2, 3, 4}, {1, 3, 2, 4}, 0.8},
  };
  for (const auto& c : cases) {
    const auto r = LivenessScoring::correlation(c.x, c.y);
    ASSERT_EQ(r.has_value(), c.r.has_value());
    if (r) EXPECT_NEAR(*r, *c.r, 1e-12);
  }
}

TEST(LivenessScoring, MoireLevelTable) {
  for (const auto& [contrast, level] : std::vector<std::pair<float, float>>{
           {6, 0}, {12, 0.5F}, {9, 0.25F}, {18, 1}, {30, 1}, {-5, 0}, {std::nanf(""), 0}}) {
    EXPECT_FLOAT_EQ(LivenessScoring::moireLevel(contrast), level) << contrast;
  }
}

}  // namespace
}  // namespace quorvale
