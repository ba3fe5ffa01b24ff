#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "tests/kit/design/DesignTestSupport.h"

using namespace quorvale;

namespace {

struct PresetCase {
  const char* name;
  const SpringSpec& (*preset)();
  double response;
  double damping;
};

const PresetCase kPresets[] = {
    {"standard", QuorvaleMotion::standard, 0.24, 1.0}, {"quick", QuorvaleMotion::quick, 0.2, 1.0},
    {"springy", QuorvaleMotion::springy, 0.34, 0.92},  {"relaxed", QuorvaleMotion::relaxed, 0.3, 1.0},
    {"slow", QuorvaleMotion::slow, 0.42, 1.0},
};

double maxProgress(const SpringSpec& spec) {
  double top = 0;
  for (int i = 0; i <= 4000; ++i) top = std::max(top, springProgress(spec, 2.0 * i / 4000));
  return top;
}

// Keeps the shared ticker on a hand-moved clock for one test.
using FrozenClock = test::FrozenMotionClock;

}  // namespace

TEST(QuorvaleMotion, PresetsHoldTheirSpringValuesAndAreBuiltOnce) {
  for (const auto& c : kPresets) {
    SCOPED_TRACE(c.name);
    const SpringSpec& spec = c.preset();
    EXPECT_DOUBLE_EQ(spec.response, c.response);
    EXPECT_DOUBLE_EQ(spec.dampingFraction, c.damping);
    EXPECT_DOUBLE_EQ(spec.blendDuration, 0);
    EXPECT_EQ(&spec, &c.preset());
    EXPECT_DOUBLE_EQ(spec.omega0(), 2 * std::numbers::pi / c.response);
  }
}

TEST(QuorvaleMotion, CriticallyDampedPresetsNeverOvershootAndOnlySpringyDoes) {
  for (const auto& c : kPresets) {
    SCOPED_TRACE(c.name);
    const double top = maxProgress(c.preset());
    if (c.damping < 1) {
      EXPECT_GT(top, 1.0001);
      EXPECT_LT(top, 1.01);  // slightly: 0.92 overshoots by well under a percent
    } else {
      EXPECT_LE(top, 1.0 + 1e-12);
    }
    // Progress starts at rest and moves forward.
    EXPECT_DOUBLE_EQ(springProgress(c.preset(), 0), 0);
    EXPECT_GT(springProgress(c.preset(), 0.05), 0);
  }
  // A critically damped spring is monotonic.
  double last = 0;
  for (int i = 1; i <= 1000; ++i) {
    const double p = springProgress(QuorvaleMotion::standard(), i / 1000.0);
    EXPECT_GE(p, last);
    last = p;
  }
}

TEST(QuorvaleMotion, SettleTimesFollowTheThreshold) {
  // Critically damped from rest: offset (1 + u) e^-u with u = omega t, which falls below 0.001 at
  // u = 9.2335 (the speed u e^-u is already smaller there).
  constexpr double u = 9.23347;
  for (const auto& c : kPresets) {
    SCOPED_TRACE(c.name);
    const SpringSpec& spec = c.preset();
    const double settle = springSettleTime(spec);
    if (c.damping == 1.0) {
      EXPECT_NEAR(settle, u / spec.omega0(), 0.002);
    }
    // Settled from then on, and not settled a little earlier.
    for (double t = settle; t < settle + 1; t += 0.01) {
      const SpringState s = springAt(spec, {1, 0}, t);
      EXPECT_LT(std::abs(s.offset), QuorvaleMotion::settleThreshold) << t;
    }
    const SpringState before = springAt(spec, {1, 0}, settle - 0.01);
    EXPECT_FALSE(std::abs(before.offset) < QuorvaleMotion::settleThreshold &&
                 std::abs(before.velocity) / spec.omega0() < QuorvaleMotion::settleThreshold);
  }
  EXPECT_LT(springSettleTime(QuorvaleMotion::quick()), springSettleTime(QuorvaleMotion::standard()));
  EXPECT_LT(springSettleTime(QuorvaleMotion::standard()), springSettleTime(QuorvaleMotion::slow()));
}

TEST(QuorvaleMotion, SpringVelocityIsTheDerivativeOfItsPosition) {
  const SpringSpec specs[] = {QuorvaleMotion::standard(), QuorvaleMotion::springy(), {0.3, 1.4, 0}};
  for (const SpringSpec& spec : specs) {
    for (double t : {0.01, 0.05, 0.1, 0.2}) {
      const SpringState start{0.7, -3.0};
      const double h = 1e-6;
      const double numeric = (springAt(spec, start, t + h).offset - springAt(spec, start, t - h).offset) / (2 * h);
      EXPECT_NEAR(springAt(spec, start, t).velocity, numeric, 1e-4) << spec.dampingFraction << " " << t;
    }
  }
}

TEST(TimingCurve, SolvesTheBezierForX) {
  const TimingCurve linear = TimingCurve::linear(1);
  for (double x : {0.0, 0.25, 0.5, 0.9, 1.0}) EXPECT_NEAR(linear.valueAt(x), x, 1e-9);
  const TimingCurve welcome{0.264, 0.307, 0.15, 1.0, 0.3557112978103861, 0};
  const QEasingCurve qt = welcome.easing();
  double last = 0;
  for (int i = 0; i <= 20; ++i) {
    const double x = i / 20.0;
    EXPECT_NEAR(welcome.valueAt(x), qt.valueForProgress(x), 2e-3) << x;
    EXPECT_GE(welcome.valueAt(x), last);
    last = welcome.valueAt(x);
  }
  EXPECT_DOUBLE_EQ(welcome.valueAt(0), 0);
  EXPECT_NEAR(welcome.valueAt(1), 1, 1e-9);
}

TEST(TimingCurve, WaitsForItsDelayAndEndsAtItsDuration) {
  const TimingCurve c = TimingCurve::easeOut(0.25, 0.1);
  EXPECT_EQ(c.progress(0), 0);
  EXPECT_EQ(c.progress(0.1), 0);
  EXPECT_GT(c.progress(0.15), 0);
  EXPECT_NEAR(c.progress(0.35), 1, 1e-9);
  EXPECT_NEAR(c.progress(10), 1, 1e-9);
}

TEST(AnimatedValue, FollowsTheSpringOnTheTickerClockAndStopsWhenSettled) {
  test::designApplication();
  FrozenClock frozen;
  AnimatedValue v(0);
  v.animateTo(100, QuorvaleMotion::standard());
  EXPECT_TRUE(v.isRunning());
  EXPECT_EQ(MotionTicker::shared().runningCount(), 1);
  for (double t : {0.02, 0.08, 0.16}) {
    frozen.clock.set(t);
    EXPECT_NEAR(v.value(), 100 * springProgress(QuorvaleMotion::standard(), t), 1e-9);
  }
  frozen.clock.set(springSettleTime(QuorvaleMotion::standard()) + 0.01);
  MotionTicker::shared().tick();
  EXPECT_FALSE(v.isRunning());
  EXPECT_EQ(v.value(), 100);
  EXPECT_EQ(MotionTicker::shared().runningCount(), 0);
}

TEST(AnimatedValue, ARetargetMidFlightKeepsPositionAndSpeed) {
  test::designApplication();
  FrozenClock frozen;
  AnimatedValue v(0);
  v.animateTo(100, QuorvaleMotion::standard());
  frozen.clock.set(0.05);
  const double position = v.value();
  const double speed = v.velocity();
  ASSERT_GT(speed, 0);
  v.animateTo(-50, QuorvaleMotion::quick());
  EXPECT_NEAR(v.value(), position, 1e-9);
  EXPECT_NEAR(v.velocity(), speed, 1e-6);
  frozen.clock.set(0.06);
  // Still moving up for a moment: the spring carries its momentum.
  EXPECT_GT(v.value(), position);
  frozen.clock.set(2);
  EXPECT_NEAR(v.value(), -50, 0.1);
}

TEST(AnimatedValue, TimingCurvesRunForTheirDelayAndDuration) {
  test::designApplication();
  FrozenClock frozen;
  AnimatedValue v(10);
  v.animateTo(20, TimingCurve::linear(0.2, 0.1));
  frozen.clock.set(0.05);
  EXPECT_DOUBLE_EQ(v.value(), 10);
  frozen.clock.set(0.2);
  EXPECT_NEAR(v.value(), 15, 1e-9);
  EXPECT_TRUE(v.isRunning());
  frozen.clock.set(0.31);
  EXPECT_FALSE(v.isRunning());
  EXPECT_DOUBLE_EQ(v.value(), 20);
}

TEST(AnimatedValue, AnOwnerRepaintsOnEveryTickAndAFinishedValueLeavesTheTicker) {
  test::designApplication();
  FrozenClock frozen;
  {
    AnimatedValue v(0);
    v.animateTo(1, QuorvaleMotion::quick());
    EXPECT_EQ(MotionTicker::shared().runningCount(), 1);
  }
  // A destroyed value never lingers in the ticker.
  EXPECT_EQ(MotionTicker::shared().runningCount(), 0);
  AnimatedValue still(5);
  still.animateTo(5, QuorvaleMotion::quick());
  EXPECT_FALSE(still.isRunning());
  EXPECT_EQ(MotionTicker::shared().runningCount(), 0);
}

TEST(CrossFadeLabel, FadesTheOldTextOutAsTheNewOneComesIn) {
  test::designApplication();
  FrozenClock frozen;
  CrossFadeLabel label;
  label.setText(QStringLiteral("On"));
  MotionTicker::shared().finishAll();
  EXPECT_EQ(label.opacities(), std::make_pair(0.0, 1.0));
  label.setText(QStringLiteral("Off"));
  EXPECT_EQ(label.text(), QStringLiteral("Off"));
  auto [oldAtStart, newAtStart] = label.opacities();
  EXPECT_DOUBLE_EQ(oldAtStart, 1);
  EXPECT_DOUBLE_EQ(newAtStart, 0);
  frozen.clock.set(0.08);
  auto [oldMid, newMid] = label.opacities();
  EXPECT_GT(oldMid, 0);
  EXPECT_LT(oldMid, 1);
  EXPECT_NEAR(oldMid + newMid, 1, 1e-9);
  frozen.clock.set(1);
  MotionTicker::shared().tick();
  EXPECT_EQ(label.opacities(), std::make_pair(0.0, 1.0));
}

TEST(TextFade, ANewTextFadesInOverTheOldAndTheSameTextChangesNothing) {
  test::designApplication();
  FrozenClock frozen;
  TextFade fade(QStringLiteral("Off"), nullptr);
  EXPECT_EQ(fade.opacities(), std::make_pair(0.0, 1.0));
  fade.set(QStringLiteral("Off"), QuorvaleMotion::quick());
  EXPECT_EQ(fade.opacities(), std::make_pair(0.0, 1.0));
  fade.set(QStringLiteral("On"), QuorvaleMotion::quick());
  EXPECT_EQ(fade.previous(), QStringLiteral("Off"));
  EXPECT_EQ(fade.text(), QStringLiteral("On"));
  EXPECT_EQ(fade.opacities(), std::make_pair(1.0, 0.0));
  frozen.clock.set(0.05);
  const auto [oldMid, newMid] = fade.opacities();
  EXPECT_NEAR(newMid, springProgress(QuorvaleMotion::quick(), 0.05), 1e-9);
  EXPECT_NEAR(oldMid + newMid, 1, 1e-9);
  frozen.clock.set(1);
  EXPECT_EQ(fade.opacities(), std::make_pair(0.0, 1.0));
}

TEST(AnimatedValue, ADelayedMoveWaitsThenAnnouncesEachTickAndItsArrivalOnce) {
  test::designApplication();
  FrozenClock frozen;
  AnimatedValue v(0);
  std::vector<double> seen;
  int arrivals = 0;
  v.setOnChange([&](double x) { seen.push_back(x); });
  v.setOnFinished([&] { ++arrivals; });
  v.animateTo(10, TimingCurve::linear(0.2), 0.1);
  frozen.clock.advance(0.05);
  MotionTicker::shared().tick();
  EXPECT_DOUBLE_EQ(v.value(), 0) << "still in its delay";
  frozen.clock.advance(0.15);  // half way through the move
  MotionTicker::shared().tick();
  EXPECT_NEAR(v.value(), 5, 1e-6);
  frozen.clock.advance(0.2);
  MotionTicker::shared().tick();
  MotionTicker::shared().tick();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_DOUBLE_EQ(seen[0], 0);
  EXPECT_NEAR(seen[1], 5, 1e-6);
  EXPECT_DOUBLE_EQ(seen[2], 10) << "the arrival announces the target";
  EXPECT_EQ(arrivals, 1);
  EXPECT_FALSE(v.isRunning());
  // A cut announces nothing; finishing early announces the arrival.
  v.animateTo(0, TimingCurve::linear(1));
  v.jumpTo(3);
  EXPECT_EQ(arrivals, 1);
  v.animateTo(8, TimingCurve::linear(1));
  MotionTicker::shared().finishAll();
  EXPECT_EQ(arrivals, 2);
  EXPECT_DOUBLE_EQ(seen.back(), 8);
  EXPECT_DOUBLE_EQ(v.value(), 8);
  // A move to where it already rests arrives at once (a fade out of a window still clear ends).
  v.animateTo(8, TimingCurve::linear(1));
  EXPECT_EQ(arrivals, 3);
  EXPECT_FALSE(v.isRunning());
}

TEST(AnimatedValue, AnArrivalMayDestroyAnotherRunningValue) {
  test::designApplication();
  FrozenClock frozen;
  auto other = std::make_unique<AnimatedValue>(0);
  AnimatedValue first(0);
  first.setOnFinished([&] { other.reset(); });
  first.animateTo(1, TimingCurve::linear(0.1));
  other->animateTo(1, TimingCurve::linear(1));
  frozen.clock.advance(0.2);
  MotionTicker::shared().tick();
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(MotionTicker::shared().runningCount(), 0);
}

TEST(MotionPulse, RepaintsOnEveryTickUntilStoppedAndCountsTickerTime) {
  test::designApplication();
  FrozenClock frozen;
  struct Counting : QWidget {
    int paints = 0;
    void paintEvent(QPaintEvent*) override { ++paints; }
  } widget;
  widget.resize(10, 10);
  widget.show();
  QCoreApplication::processEvents();
  MotionPulse pulse(&widget);
  EXPECT_FALSE(pulse.isRunning());
  EXPECT_DOUBLE_EQ(pulse.elapsed(), 0);
  pulse.start();
  const int before = widget.paints;
  for (int i = 0; i < 3; ++i) {
    frozen.clock.advance(100);  // it never ends by itself
    MotionTicker::shared().tick();
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(pulse.isRunning());
  EXPECT_DOUBLE_EQ(pulse.elapsed(), 300);
  EXPECT_GE(widget.paints, before + 3);
  pulse.stop();
  EXPECT_FALSE(pulse.isRunning());
  EXPECT_EQ(MotionTicker::shared().runningCount(), 0);
}

TEST(MotionPulse, TellsItsTimeOnEveryTickWhileStartedOnly) {
  test::designApplication();
  FrozenClock frozen;
  MotionPulse pulse(nullptr);
  std::vector<double> told;
  pulse.setOnTick([&](double elapsed) { told.push_back(elapsed); });
  MotionTicker::shared().tick();
  EXPECT_TRUE(told.empty()) << "not started";
  pulse.start();
  frozen.clock.advance(0.25);
  MotionTicker::shared().tick();
  frozen.clock.advance(0.5);
  MotionTicker::shared().tick();
  EXPECT_EQ(told, (std::vector<double>{0.25, 0.75}));
  // Ending every value (the gallery's frozen frames) is no tick; nor is anything after a stop.
  MotionTicker::shared().finishAll();
  EXPECT_FALSE(pulse.isRunning());
  pulse.start();
  pulse.stop();
  frozen.clock.advance(1);
  MotionTicker::shared().tick();
  EXPECT_EQ(told, (std::vector<double>{0.25, 0.75}));
  pulse.setOnTick(nullptr);
  pulse.start();
  frozen.clock.advance(1);
  MotionTicker::shared().tick();
  EXPECT_EQ(told.size(), 2U);
  pulse.stop();
}

TEST(WindowFade, AWindowsOpacityFollowsTheTickerAndALaterFadeReplacesAnEarlierOne) {
  test::designApplication();
  FrozenClock frozen;
  QWidget window;
  window.setWindowOpacity(0);
  int firstDone = 0, secondDone = 0;
  fadeWindowOpacity(&window, 1, TimingCurve::linear(0.2), [&] { ++firstDone; });
  frozen.clock.advance(0.1);
  MotionTicker::shared().tick();
  EXPECT_NEAR(window.windowOpacity(), 0.5, 0.01);
  // Closing during the fade-in: the fade out starts where the window is.
  fadeWindowOpacity(&window, 0, TimingCurve::linear(0.2), [&] { ++secondDone; });
  frozen.clock.advance(0.1);
  MotionTicker::shared().tick();
  EXPECT_NEAR(window.windowOpacity(), 0.25, 0.01);
  frozen.clock.advance(0.2);
  MotionTicker::shared().tick();
  EXPECT_DOUBLE_EQ(window.windowOpacity(), 0);
  EXPECT_EQ(firstDone, 0) << "a replaced fade never reports";
  EXPECT_EQ(secondDone, 1);
}
