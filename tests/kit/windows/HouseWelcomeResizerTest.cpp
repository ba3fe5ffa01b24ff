#include <gtest/gtest.h>

#include "QuorvaleKit/windows/HouseWelcomeResizer.h"

namespace quorvale {
namespace {

// A window that records what the resizer asks of it; its animations end when the test says.
class PretendWindow final : public WelcomeResizeTarget {
 public:
  ScreenRect frame() const override { return frame_; }
  bool isVisible() const override { return visible; }
  double devicePixelRatio() const override { return dpr; }
  void setFrame(const ScreenRect& f) override {
    frame_ = f;
    ++setFrames;
  }
  void animateFrame(const ScreenRect& target, double duration, const QEasingCurve& curve,
                    std::function<void()> done) override {
    EXPECT_TRUE(takesFrameAsGiven) << "the animated frame must bypass the screen constraint";
    animating = true;
    animationTarget = target;
    lastDuration = duration;
    lastCurve = curve;
    pending.push_back(std::move(done));
  }
  void stopAnimation() override {
    animating = false;
    ++stops;
  }
  bool hasStage() const override { return stage; }
  void setStageHeldSize(const QSizeF& size) override { heldSizes.push_back(size); }
  void setTakesFrameAsGiven(bool takes) override { takesFrameAsGiven = takes; }

  // Ends the animation started `index`-th as if it ran its course.
  void finish(std::size_t index) {
    frame_ = animationTarget;
    animating = false;
    pending.at(index)();
  }

  ScreenRect frame_{100, 300, 432, 400};
  bool visible = true;
  double dpr = 1;
  bool stage = true;
  bool takesFrameAsGiven = false;
  bool animating = false;
  ScreenRect animationTarget;
  double lastDuration = 0;
  QEasingCurve lastCurve;
  std::vector<std::function<void()>> pending;
  std::vector<QSizeF> heldSizes;
  int setFrames = 0;
  int stops = 0;
};

struct Fixture {
  std::shared_ptr<PretendWindow> window = std::make_shared<PretendWindow>();
  int settled = 0;
  HouseWelcomeResizer resizer{window, [this] { ++settled; }};
  Fixture() {
    resizer.reducesMotion = [] { return false; };
  }
};

TEST(HouseWelcomeResizer, ImmediateMoveSettlesOnceSynchronouslyAndCountsTwoGenerations) {
  Fixture f;
  f.resizer.resize({100, 140, 432, 560}, false);
  EXPECT_EQ(f.settled, 1);
  EXPECT_EQ(f.resizer.move(), 2);  // one for the resize, one for its cancel
  EXPECT_EQ(f.window->frame(), (ScreenRect{100, 140, 432, 560}));
  EXPECT_EQ(f.window->heldSizes, std::vector<QSizeF>{QSizeF(432, 560)});
  EXPECT_FALSE(f.resizer.isMoving());
  // The same frame again: nothing to set, still settled at once.
  f.resizer.resize({100, 140, 432, 560}, true);
  EXPECT_EQ(f.settled, 2);
  EXPECT_EQ(f.window->setFrames, 1);
  EXPECT_TRUE(f.window->pending.empty());
}

TEST(HouseWelcomeResizer, OnlyTheNewestAnimatedMoveReports) {
  Fixture f;
  f.resizer.resize({100, 140, 432, 560}, true);
  EXPECT_TRUE(f.resizer.isMoving());
  EXPECT_FALSE(f.window->takesFrameAsGiven);  // switched back off around the call
  EXPECT_DOUBLE_EQ(f.window->lastDuration, HouseWelcomeMotion::duration);
  f.resizer.resize({100, 100, 432, 600}, true);
  ASSERT_EQ(f.window->pending.size(), 2u);
  f.window->finish(0);  // the first move's completion sees a newer generation
  EXPECT_EQ(f.settled, 0);
  EXPECT_TRUE(f.resizer.isMoving());
  f.window->finish(1);
  EXPECT_EQ(f.settled, 1);
  EXPECT_FALSE(f.resizer.isMoving());
  EXPECT_EQ(f.window->heldSizes.back(), QSizeF(432, 600));
}

TEST(HouseWelcomeResizer, CancelStopsWhereTheWindowStandsAndSilencesTheCompletion) {
  Fixture f;
  f.resizer.resize({100, 140, 432, 560}, true);
  f.resizer.cancel();
  EXPECT_EQ(f.window->stops, 1);
  EXPECT_FALSE(f.resizer.isMoving());
  f.window->finish(0);
  EXPECT_EQ(f.settled, 0);
  // A cancel while idle stops nothing but still moves the generation on.
  const int before = f.resizer.move();
  f.resizer.cancel();
  EXPECT_EQ(f.window->stops, 1);
  EXPECT_EQ(f.resizer.move(), before + 1);
}

TEST(HouseWelcomeResizer, HeldSizeIsTheLargerDuringAMoveAndTheFinalAfter) {
  Fixture f;
  f.window->frame_ = {100, 300, 432, 400};
  f.resizer.resize({100, 140, 432, 560}, true);  // growing
  EXPECT_EQ(f.window->heldSizes.back(), QSizeF(432, 560));
  f.window->finish(0);
  f.resizer.resize({100, 300, 432, 400}, true);  // shrinking back
  EXPECT_EQ(f.window->heldSizes.back(), QSizeF(432, 560));
  f.window->finish(1);
  EXPECT_EQ(f.window->heldSizes.back(), QSizeF(432, 400));
  EXPECT_EQ(f.settled, 2);
}

TEST(HouseWelcomeResizer, WhenAMoveMayAnimate) {
  const struct {
    bool animated, visible, animatesHidden, reduces, differs, expectAnimates, expectAsked;
  } cases[] = {
      {true, true, false, false, true, true, true},    {false, true, false, false, true, false, false},
      {true, false, false, false, true, false, false}, {true, false, true, false, true, true, true},
      {true, true, false, true, true, false, true},    {true, true, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    int asked = 0;
    f.resizer.reducesMotion = [&] {
      ++asked;
      return c.reduces;
    };
    f.window->visible = c.visible;
    f.resizer.animatesHidden = c.animatesHidden;
    const ScreenRect target = c.differs ? ScreenRect{100, 140, 432, 560} : f.window->frame_;
    f.resizer.resize(target, c.animated);
    EXPECT_EQ(!f.window->pending.empty(), c.expectAnimates);
    EXPECT_EQ(f.settled, c.expectAnimates ? 0 : 1);
    EXPECT_EQ(asked > 0, c.expectAsked);
  }
}

TEST(HouseWelcomeResizer, AGoneWindowMakesResizeDoNothing) {
  auto window = std::make_shared<PretendWindow>();
  int settled = 0;
  HouseWelcomeResizer resizer(window, [&] { ++settled; });
  resizer.reducesMotion = [] { return false; };
  resizer.resize({0, 0, 432, 560}, true);
  auto done = window->pending.at(0);
  window.reset();
  done();  // the completion finds the window gone
  EXPECT_EQ(settled, 0);
  EXPECT_TRUE(resizer.isMoving());
  const int generation = resizer.move();
  resizer.resize({0, 0, 432, 400}, false);
  EXPECT_EQ(resizer.move(), generation);
  EXPECT_EQ(settled, 0);
}

TEST(HouseWelcomeResizer, AResizerGoneBeforeItsCompletionReportsNothing) {
  auto window = std::make_shared<PretendWindow>();
  int settled = 0;
  {
    HouseWelcomeResizer resizer(window, [&] { ++settled; });
    resizer.reducesMotion = [] { return false; };
    resizer.resize({0, 0, 432, 560}, true);
  }
  window->finish(0);
  EXPECT_EQ(settled, 0);
}

TEST(HouseWelcomeResizer, FramesAlignToTheNearestDevicePixelPerEdge) {
  const ScreenRect aligned = HouseWelcomeResizer::backingAligned({100.3, 200.6, 432.2, 560.4}, 2);
  EXPECT_EQ(aligned, (ScreenRect{100.5, 200.5, 432.0, 560.5}));
  EXPECT_EQ(HouseWelcomeResizer::backingAligned({100.3, 200.6, 432.2, 560.4}, 1), (ScreenRect{100, 201, 433, 560}));
  Fixture f;
  f.window->dpr = 2;
  f.resizer.resize({100.3, 200.6, 432.2, 560.4}, false);
  EXPECT_EQ(f.window->frame(), aligned);
}

TEST(HouseWelcomeMotion, CurveAndSpringValues) {
  EXPECT_EQ(HouseWelcomeMotion::curveProgress(-1), 0);
  EXPECT_EQ(HouseWelcomeMotion::curveProgress(2), 1);
  EXPECT_NEAR(HouseWelcomeMotion::curveProgress(0.25), 0.553, 0.001);
  EXPECT_NEAR(HouseWelcomeMotion::curveProgress(0.5), 0.872, 0.001);
  EXPECT_NEAR(HouseWelcomeMotion::springProgress(0.3557112978103861, 0.3), 0.99509, 0.00001);
  // The easing the windows animate with is the same curve.
  const QEasingCurve easing = HouseWelcomeMotion::timingFunction();
  for (double x : {0.1, 0.25, 0.5, 0.8})
    EXPECT_NEAR(easing.valueForProgress(x), HouseWelcomeMotion::curveProgress(x), 0.01);
}

TEST(HouseWelcomeMotion, StepTransitions) {
  using HouseWelcomeMotion::stepTransition;
  const auto forward = stepTransition(true, false);
  EXPECT_EQ(forward.insertion.fromOffsetY, 8);
  EXPECT_EQ(stepTransition(false, false).insertion.fromOffsetY, -8);
  EXPECT_EQ(stepTransition(std::nullopt, false).insertion.fromOffsetY, 0);
  EXPECT_DOUBLE_EQ(forward.insertion.curve.duration, 0.25611213442347797);
  EXPECT_DOUBLE_EQ(forward.insertion.curve.delay, 0.09959916338690811);
  EXPECT_DOUBLE_EQ(forward.removal.curve.duration, 0.10671338934311582);
  EXPECT_EQ(forward.removal.curve.delay, 0);
  EXPECT_EQ(forward.insertion.curve.x1, 0.264);
  // Reduce Motion: one fade for every direction.
  const auto reduced = stepTransition(true, true);
  EXPECT_EQ(reduced, stepTransition(false, true));
  EXPECT_EQ(reduced, stepTransition(std::nullopt, true));
  EXPECT_EQ(reduced.insertion.fromOffsetY, 0);
  EXPECT_DOUBLE_EQ(reduced.insertion.curve.duration, 0.15);
  EXPECT_DOUBLE_EQ(reduced.insertion.curve.delay, 0.05);
  EXPECT_DOUBLE_EQ(reduced.removal.curve.duration, 0.09);
  // The new page waits while the old one already fades.
  EXPECT_EQ(HouseWelcomeMotion::insertionAt(forward, 0.05), std::make_pair(0.0, 8.0));
  EXPECT_LT(HouseWelcomeMotion::removalOpacityAt(forward, 0.05), 1);
  const auto end = HouseWelcomeMotion::insertionAt(forward, 1.0);
  EXPECT_DOUBLE_EQ(end.first, 1);
  EXPECT_DOUBLE_EQ(end.second, 0);
}

}  // namespace
}  // namespace quorvale
