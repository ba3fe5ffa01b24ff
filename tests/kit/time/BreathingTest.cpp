#include <gtest/gtest.h>

#include "QuorvaleKit/time/Breathing.h"

namespace quorvale {
namespace {

using enum BreathingPattern;
using Kind = BreathingStep::Kind;
constexpr TimePoint kT = 763189200;

TEST(Breathing, PatternsAndTheirTexts) {
  const struct {
    BreathingPattern p;
    const char *raw, *title, *rhythm, *summary;
    double cycle;
  } cases[] = {{box, "box", "Box", "4\u00B74\u00B74\u00B74", "In for 4, hold for 4, out for 4, hold for 4", 16},
               {relax, "relax", "Relax", "4\u00B77\u00B78", "In for 4, hold for 7, out for 8", 19},
               {calm, "calm", "Calm", "5\u00B75", "In for 5, out for 5", 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(Breathing::pattern(c.raw), c.p);
    EXPECT_EQ(Breathing::title(c.p), c.title);
    EXPECT_EQ(Breathing::rhythm(c.p), c.rhythm);
    EXPECT_EQ(Breathing::summary(c.p), c.summary);
    EXPECT_EQ(Breathing::cycleLength(c.p), c.cycle);
  }
  for (const char* text : {"Relax", "Box", ""}) EXPECT_FALSE(Breathing::pattern(text)) << text;
}

TEST(BreathingSession, BreathsAndLengths) {
  const struct {
    BreathingPattern p;
    std::int64_t minutes, breaths;
    double duration;
  } cases[] = {{box, 1, 4, 60},    {box, 3, 11, 172},   {box, 5, 19, 300}, {relax, 1, 3, 57},
               {relax, 3, 9, 171}, {relax, 5, 16, 304}, {calm, 1, 6, 60},  {calm, 3, 18, 180},
               {calm, 5, 30, 300}, {box, 0, 1, 12},     {calm, -4, 1, 10}};
  for (const auto& c : cases) {
    const auto s = BreathingSession::make(kT, c.p, c.minutes);
    EXPECT_EQ(s.breaths, c.breaths) << Breathing::rawValue(c.p) << " " << c.minutes;
    EXPECT_EQ(s.duration(), c.duration) << Breathing::rawValue(c.p) << " " << c.minutes;
    EXPECT_EQ(s.end(), kT + c.duration);
  }
}

TEST(BreathingSession, StepEnds) {
  const auto s = BreathingSession::make(kT, box, 1);
  const std::pair<double, double> cases[] = {{5, 8},  {3.9995, 8}, {3.99, 4}, {0, 4},
                                             {-3, 0}, {50, 52},    {57, 60},  {59.5, 60}};
  for (const auto& [t, end] : cases) EXPECT_EQ(s.stepEnd(t), end) << t;
}

TEST(BreathingMoment, FollowsTheSession) {
  const auto s = BreathingSession::make(kT, box, 1);
  struct Case {
    double t;
    std::optional<Kind> step;
    double fullness;
    std::int64_t count, secondsLeft;
  };
  const Case cases[] = {
      {-1, std::nullopt, 0.45, 0, 0},  {0, Kind::inhale, 0.45, 4, 60},  {2, Kind::inhale, 0.725, 2, 58},
      {4, Kind::holdFull, 1, 4, 56},   {10, Kind::exhale, 0.5, 2, 50},  {12, Kind::holdEmpty, 0, 4, 48},
      {18, Kind::inhale, 0.5, 2, 42},  {58, Kind::exhale, 0.725, 2, 2}, {60, std::nullopt, 0.45, 0, 0},
      {600, std::nullopt, 0.45, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    const auto m = BreathingMoment::at(s, kT + c.t);
    EXPECT_EQ(m.step, c.step);
    EXPECT_NEAR(m.fullness, c.fullness, 1e-12);
    EXPECT_EQ(m.count, c.count);
    EXPECT_EQ(m.secondsLeft, c.secondsLeft);
    EXPECT_EQ(m.isActive(), c.step.has_value());
    if (c.step) {
      EXPECT_DOUBLE_EQ(m.left, (60 - c.t) / 60);
    }
  }
  // The last exhale ends at rest; the others empty the breath.
  EXPECT_NEAR(BreathingMoment::at(s, kT + 59.9999).fullness, 0.45, 1e-6);
  EXPECT_NEAR(BreathingMoment::at(s, kT + 11.9999).fullness, 0, 1e-6);
  EXPECT_EQ(BreathingMoment::at(std::nullopt, kT), BreathingMoment{});
  const auto relaxed = BreathingSession::make(kT, relax, 1);
  EXPECT_EQ(BreathingMoment::at(relaxed, kT + 56.5).step, Kind::exhale);
}

TEST(BreathingMoment, Words) {
  const struct {
    std::optional<Kind> step;
    const char *word, *phrase;
  } cases[] = {{Kind::inhale, "In", "Breathe in"},
               {Kind::holdFull, "Hold", "Hold"},
               {Kind::exhale, "Out", "Breathe out"},
               {Kind::holdEmpty, "Hold", "Hold"},
               {std::nullopt, "Breathe", "Breathe"}};
  for (const auto& c : cases) {
    BreathingMoment m;
    m.step = c.step;
    EXPECT_EQ(m.word(), c.word);
    EXPECT_EQ(m.phrase(), c.phrase);
  }
}

}  // namespace
}  // namespace quorvale
