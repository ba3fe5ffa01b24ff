#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cmath>

#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleUnlock/overlay/CoilGlyph.h"
#include "tests/support/OffscreenApplication.h"

namespace quorvale {
namespace {

constexpr double kTol = 1e-3;

// Only the named fields are checked; the rest are free.
struct Expect {
  const char* name;
  IslandLook look;
  bool calm;
  double t;
  std::optional<double> lid, pupilScale, pupilOpacity, lowerScale, lowerOpacity, eye, arcOpacity, arcLength,
      arcRotation, tick, tickOpacity;
};

TEST(CoilFramePose, CheckableValuesAtFixedTimes) {
  const IslandLook failure = IslandLook::failure("Not recognised");
  const std::vector<Expect> cases = {
      {"success at 0.84 s", IslandLook::success(), false, 0.84, {}, {}, {}, {}, {}, {}, {}, 1.0, 201.6, 0.8438, {}},
      {"success at 0: the rest eye, arc hidden", IslandLook::success(), false, 0, 1, 1, 1, 1, 1, 1, 0, 0.38, -158.4, 0,
       1},
      {"success at 0.36 s", IslandLook::success(), false, 0.36, 0, 0.5, 0, 0.5, 0, 1, 1, 0.69, 21.6, 0, {}},
      {"success final", IslandLook::success(), false, 1.2, 0, 0.5, 0, 0.5, 0, 1, 1, 1, 201.6, 1, 1},
      {"success long after", IslandLook::success(), false, 9, 0, 0.5, 0, 0.5, 0, 1, 1, 1, 201.6, 1, 1},
      {"failure at 0.63 s", failure, false, 0.63, {}, {}, {}, {}, {}, 1, {}, 0.70, -8.4, 0, {}},
      {"failure at 1.4 s", failure, false, 1.4, 1, 1, 1, 1, 1, 0.35, 0, 0.001, -158.4, 0, {}},
      {"failure just before the eye returns", failure, false, 1.0, 0, 0.5, 0, 0.5, 0, 1, {}, {}, {}, 0, {}},
      {"scanning breathes out", IslandLook::scanning(), false, 1.7, 1, 1, 1, 1, 1, 0.8, 0, 0.38, -158.4, 0, 1},
      {"scanning breathes back", IslandLook::scanning(), false, 3.4, {}, {}, {}, {}, {}, 1.0, {}, {}, {}, {}, {}},
      {"scanning calm stays still", IslandLook::scanning(), true, 1.7, 1, 1, 1, 1, 1, 1, 0, 0.38, -158.4, 0, 1},
      {"calm success cross-fades", IslandLook::success(), true, 0.1, 1, 1, 1, 1, 1, 0.5, 0.5, 1, -158.4, 1, 0.5},
      {"calm success done", IslandLook::success(), true, 0.2, {}, {}, {}, {}, {}, 0, 1, 1, {}, 1, 1},
      {"calm failure dims", failure, true, 0.2, 1, 1, 1, 1, 1, 0.35, 0, 0.38, -158.4, 0, {}},
      {"closed", IslandLook::closed(), false, 5, 1, 1, 1, 1, 1, 1, 0, 0.38, -158.4, 0, 1},
      {"leaving", IslandLook::leaving(), false, 0.2, 1, 1, 1, 1, 1, 1, 0, 0.38, -158.4, 0, 1},
      {"negative time counts as 0", IslandLook::success(), false, -3, 1, 1, 1, 1, 1, 1, 0, 0.38, -158.4, 0, 1},
  };
  for (const Expect& c : cases) {
    const CoilFrame f = CoilFrame::pose(c.look, c.t, c.calm);
    auto check = [&](const char* field, double actual, const std::optional<double>& want) {
      if (want) {
        EXPECT_NEAR(actual, *want, kTol) << c.name << ": " << field;
      }
    };
    check("lidOpacity", f.lidOpacity, c.lid);
    check("pupilScale", f.pupilScale, c.pupilScale);
    check("pupilOpacity", f.pupilOpacity, c.pupilOpacity);
    check("lowerScale", f.lowerScale, c.lowerScale);
    check("lowerOpacity", f.lowerOpacity, c.lowerOpacity);
    check("eyeOpacity", f.eyeOpacity, c.eye);
    check("arcOpacity", f.arcOpacity, c.arcOpacity);
    check("arcLength", f.arcLength, c.arcLength);
    check("arcRotation", f.arcRotation, c.arcRotation);
    check("tick", f.tick, c.tick);
    check("tickOpacity", f.tickOpacity, c.tickOpacity);
  }
}

TEST(CoilFramePose, CalmFailureNeverShowsArcOrTick) {
  for (double t = 0; t <= 0.3; t += 0.01) {
    const CoilFrame f = CoilFrame::pose(IslandLook::failure("x"), t, true);
    EXPECT_EQ(f.arcOpacity, 0) << t;
    EXPECT_EQ(f.drawnTickOpacity(), 0) << t;
  }
}

TEST(CoilFramePose, FailureArcNeverVanishesBelowItsFloor) {
  for (double u = 0; u <= 1.0; u += 0.005) EXPECT_GE(CoilFrame::failure(u).arcLength, 0.001) << u;
}

TEST(CoilFramePose, TickAtZeroIsNotDrawnEvenAtFullOpacity) {
  EXPECT_EQ(CoilFrame::rest.tickOpacity, 1);
  EXPECT_EQ(CoilFrame::rest.drawnTickOpacity(), 0);
  CoilFrame f = CoilFrame::rest;
  f.tick = 0.2;
  EXPECT_EQ(f.drawnTickOpacity(), 1);
}

TEST(CoilFramePose, EasingsAtTheirKnees) {
  EXPECT_DOUBLE_EQ(CoilEasing::inOut(0.25), 4 * 0.25 * 0.25 * 0.25);
  EXPECT_DOUBLE_EQ(CoilEasing::inOut(0.75), 1 - std::pow(0.5, 3) / 2);
  EXPECT_DOUBLE_EQ(CoilEasing::out(0.5), 1 - 0.125);
  EXPECT_DOUBLE_EQ(CoilEasing::fadeOut(0.5), 0.125);
  EXPECT_DOUBLE_EQ(CoilEasing::inOut(-2), 0);
  EXPECT_DOUBLE_EQ(CoilEasing::out(7), 1);
}

TEST(CoilGeometry, FittedAndCentredInTheIslandsFrame) {
  const QRectF area(0, 0, 42, 38);
  const double s = CoilGeometry::scale(area.size());
  EXPECT_NEAR(s, std::min(42 / 24.9, 38 / 22.6), 1e-12);
  EXPECT_NEAR(s, 1.681, 1e-3);
  EXPECT_NEAR(CoilGeometry::ringWidth * s, 4.37, 0.01);
  // The design box's centre is the ring's centre, placed at the area's centre.
  const QPointF centre = CoilGeometry::place(CoilGeometry::ringCentre, area);
  EXPECT_NEAR(centre.x(), 21, 1e-9);
  EXPECT_NEAR(centre.y(), 19, 1e-9);
  // The box's corners touch the area's sides along the limiting dimension (the height here).
  EXPECT_NEAR(CoilGeometry::place({2.9, 4.95}, area).y(), 0, 1e-9);
  EXPECT_NEAR(CoilGeometry::place({2.9 + 24.9, 4.95 + 22.6}, area).y(), 38, 1e-9);
}

TEST(CoilCanvasShapes, ArcStartsAndEndsWhereTheRotationSays) {
  const QRectF area(0, 0, 249, 226);  // scale 10
  const QPointF c = CoilGeometry::place(CoilGeometry::ringCentre, area);
  // The rest arc: 136.8 degrees centred on the top of the ring.
  const QPainterPath rest = CoilCanvas::arc(area, 0.38, -158.4);
  const QPointF first = rest.pointAtPercent(0);
  const QPointF mid = rest.pointAtPercent(0.5);
  const QPointF last = rest.pointAtPercent(1);
  EXPECT_NEAR(mid.x(), c.x(), 0.5);
  EXPECT_NEAR(mid.y(), c.y() - 100, 0.5);
  EXPECT_LT(first.x(), c.x());  // from the upper left, clockwise over the top to the upper right
  EXPECT_GT(last.x(), c.x());
  EXPECT_NEAR(first.y(), last.y(), 0.5);
  // The length in degrees: 0.38 of the circle.
  EXPECT_NEAR(rest.length(), 2 * M_PI * 100 * 0.38, 2.0);
}

TEST(CoilCanvasShapes, TickTrimsAlongItsLength) {
  const QRectF area(0, 0, 249, 226);
  const double full = CoilCanvas::tick(area, 1).length();
  for (double fraction : {0.1, 0.33, 0.5, 0.9})
    EXPECT_NEAR(CoilCanvas::tick(area, fraction).length(), full * fraction, 0.5);
  EXPECT_NEAR(CoilCanvas::tick(area, 0).length(), 0, 1e-9);
}

QImage render(const CoilFrame& frame) {
  QImage image(84, 76, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  CoilCanvas::paint(p, QRectF(0, 0, 84, 76), frame, CoilGeometry::accent);
  return image;
}

TEST(CoilCanvasDrawing, FinalSuccessDrawsTheRingAndTickButNoEye) {
  const QRectF area(0, 0, 84, 76);
  const QPointF ringRight = CoilGeometry::place(CoilGeometry::ringCentre + QPointF(0, 10), area);  // its bottom
  const QPointF tickCorner = CoilGeometry::place({14.0, 19.8}, area);
  const QPointF lidTop = CoilGeometry::place({15.35, 10.6}, area);
  const QImage rest = render(CoilFrame::rest);
  const QImage done = render(CoilFrame::pose(IslandLook::success(), 1.2, false));
  auto alpha = [](const QImage& img, QPointF p) { return qAlpha(img.pixel(p.toPoint())); };
  EXPECT_EQ(alpha(rest, ringRight), 0) << "the rest pose hides its arc";
  EXPECT_GT(alpha(done, ringRight), 200);
  EXPECT_GT(alpha(done, tickCorner), 200);
  EXPECT_GT(alpha(rest, lidTop), 200);
  EXPECT_EQ(alpha(done, lidTop), 0);
  // Drawn in the glyph's colour.
  const QRgb ring = done.pixel(ringRight.toPoint());
  EXPECT_NEAR(qBlue(ring) * 255.0 / qAlpha(ring), 255, 3);
  EXPECT_NEAR(qRed(ring) * 255.0 / qAlpha(ring), 58, 6);
}

class CoilGlyphWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    test::offscreenApplication();
    MotionTicker::shared().setClock(&clock_);
  }
  void TearDown() override { MotionTicker::shared().setClock(nullptr); }
  ManualMotionClock clock_;
};

TEST_F(CoilGlyphWidget, FrozenGlyphNeverRunsItsTimeline) {
  CoilGlyph glyph(IslandLook::success(), false, CoilGeometry::accent, 0.36);
  glyph.resize(42, 38);
  glyph.show();
  EXPECT_TRUE(glyph.isStill());
  EXPECT_FALSE(glyph.isTimelineRunning());
  clock_.advance(0.5);
  const CoilFrame f = glyph.currentFrame();
  EXPECT_NEAR(f.pupilScale, 0.5, kTol);
  EXPECT_NEAR(f.arcLength, 0.69, kTol);
  EXPECT_NEAR(f.arcRotation, 21.6, kTol);
}

TEST_F(CoilGlyphWidget, BreathingRunsAtMostSixtyTimesASecondAndOnlyWhileVisible) {
  CoilGlyph glyph(IslandLook::scanning(), false, CoilGeometry::accent, std::nullopt);
  glyph.resize(42, 38);
  EXPECT_FALSE(glyph.isTimelineRunning()) << "not visible yet";
  glyph.show();
  EXPECT_TRUE(glyph.isTimelineRunning());
  EXPECT_GE(CoilGlyph::minimumRedrawMs * 60, 1000);
  clock_.advance(1.7);
  EXPECT_NEAR(glyph.currentFrame().eyeOpacity, 0.8, kTol);
  glyph.hide();
  EXPECT_FALSE(glyph.isTimelineRunning());
}

TEST_F(CoilGlyphWidget, CalmScanningSettlesAndPauses) {
  CoilGlyph glyph(IslandLook::scanning(), true, CoilGeometry::accent, std::nullopt);
  glyph.resize(42, 38);
  glyph.show();
  EXPECT_FALSE(glyph.settled());
  EXPECT_TRUE(glyph.isTimelineRunning());
  // The settle follows the ticker's clock, not the wall's.
  clock_.advance(coilSettleMargin / 2);
  MotionTicker::shared().tick();
  EXPECT_FALSE(glyph.settled());
  EXPECT_TRUE(glyph.isTimelineRunning());
  clock_.advance(coilSettleMargin);
  MotionTicker::shared().tick();
  EXPECT_TRUE(glyph.settled());
  EXPECT_FALSE(glyph.isTimelineRunning());
  EXPECT_EQ(glyph.currentFrame(), CoilFrame::rest);
}

TEST_F(CoilGlyphWidget, ANewLookStartsFromItsFirstPose) {
  CoilGlyph glyph(IslandLook::success(), false, CoilGeometry::accent, std::nullopt);
  glyph.resize(42, 38);
  glyph.show();
  clock_.advance(0.5);
  EXPECT_GT(glyph.currentFrame().arcOpacity, 0.9);
  glyph.setLook(IslandLook::failure("Not recognised"));
  EXPECT_EQ(glyph.shown(), IslandLook::failure("Not recognised"));
  EXPECT_FALSE(glyph.settled());
  EXPECT_EQ(glyph.currentFrame(), CoilFrame::failure(0));
  clock_.advance(0.63);
  EXPECT_NEAR(glyph.currentFrame().arcRotation, -8.4, kTol);
  EXPECT_TRUE(glyph.isTimelineRunning());
}

}  // namespace
}  // namespace quorvale
