#include "QuorvaleUnlock/overlay/CoilGlyph.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/design/QuorvaleMotion.h"

namespace quorvale {

namespace CoilCanvas {

namespace {
using namespace CoilGeometry;

QPointF scaledAbout(QPointF p, QPointF anchor, double k) { return anchor + (p - anchor) * k; }

void strokePath(QPainter& painter, const QPainterPath& path, QColor colour, double opacity, double width,
                Qt::PenJoinStyle join) {
  if (opacity <= 0) return;
  colour.setAlphaF(float(std::clamp(colour.alphaF() * opacity, 0.0, 1.0)));
  QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, join);
  pen.setMiterLimit(10);
  painter.strokePath(path, pen);
}
}  // namespace

QPainterPath lid(const QRectF& area) {
  QPainterPath p(place({5.3, 16.6}, area));
  p.cubicTo(place({10.2, 8.6}, area), place({20.5, 8.6}, area), place({25.4, 16.6}, area));
  return p;
}

QPainterPath lower(const QRectF& area, double k) {
  auto at = [&](double x, double y) { return place(scaledAbout({x, y}, lowerAnchor, k), area); };
  QPainterPath p(at(7.65, 19.3));
  p.cubicTo(at(12.11, 23.17), at(18.59, 23.17), at(23.05, 19.3));
  return p;
}

QPainterPath pupil(const QRectF& area, double k) {
  QPainterPath p;
  const double r = pupilRadius * k * scale(area.size());
  p.addEllipse(place(pupilCentre, area), r, r);
  return p;
}

QPainterPath arc(const QRectF& area, double length, double rotationDegrees) {
  const double r = ringRadius * scale(area.size());
  const QPointF c = place(ringCentre, area);
  const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
  // Qt counts angles counter-clockwise on screen; the ring runs clockwise.
  const double start = -rotationDegrees;
  const double span = -360.0 * std::clamp(length, 0.0, 1.0);
  QPainterPath p;
  p.arcMoveTo(box, start);
  p.arcTo(box, start, span);
  return p;
}

QPainterPath tick(const QRectF& area, double fraction) {
  const QPointF pts[3] = {{10.8, 16.6}, {14.0, 19.8}, {20.0, 13.0}};
  const double first = std::hypot(pts[1].x() - pts[0].x(), pts[1].y() - pts[0].y());
  const double second = std::hypot(pts[2].x() - pts[1].x(), pts[2].y() - pts[1].y());
  double remaining = std::clamp(fraction, 0.0, 1.0) * (first + second);
  QPainterPath p(place(pts[0], area));
  if (remaining <= 0) return p;
  if (remaining <= first) {
    p.lineTo(place(pts[0] + (pts[1] - pts[0]) * (remaining / first), area));
    return p;
  }
  p.lineTo(place(pts[1], area));
  remaining -= first;
  p.lineTo(place(pts[1] + (pts[2] - pts[1]) * std::min(remaining / second, 1.0), area));
  return p;
}

void paint(QPainter& painter, const QRectF& area, const CoilFrame& f, const QColor& colour) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const double s = scale(area.size());
  const double eye = std::clamp(f.eyeOpacity, 0.0, 1.0);
  strokePath(painter, lid(area), colour, eye * f.lidOpacity, lidWidth * s, Qt::MiterJoin);
  if (f.pupilOpacity * eye > 0) {
    QColor fill = colour;
    fill.setAlphaF(float(std::clamp(colour.alphaF() * eye * f.pupilOpacity, 0.0, 1.0)));
    painter.fillPath(pupil(area, f.pupilScale), fill);
  }
  strokePath(painter, lower(area, f.lowerScale), colour, eye * f.lowerOpacity * lowerAlpha,
             lowerWidth * s * f.lowerScale, Qt::MiterJoin);
  strokePath(painter, arc(area, f.arcLength, f.arcRotation), colour, f.arcOpacity, ringWidth * s, Qt::MiterJoin);
  if (f.tick > 0) strokePath(painter, tick(area, f.tick), colour, f.drawnTickOpacity(), tickWidth * s, Qt::RoundJoin);
  painter.restore();
}

}  // namespace CoilCanvas

CoilGlyph::CoilGlyph(const IslandLook& look, bool calm, QColor colour, std::optional<double> frozenElapsed,
                     QWidget* parent)
    : QWidget(parent),
      look_(look),
      calm_(calm),
      colour_(colour),
      frozenElapsed_(frozenElapsed),
      shown_(look),
      changedAt_(now()),
      redraw_(this) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  settle_.setOnFinished([this] {
    settled_ = true;
    update();
    updateTimeline();
  });
  restartSettle();
}

double CoilGlyph::now() const { return MotionTicker::shared().now(); }

void CoilGlyph::setLook(const IslandLook& look) {
  if (look == look_) return;
  look_ = look;
  // No blending: a change mid-animation starts the new look from its first pose.
  shown_ = look;
  changedAt_ = now();
  restartSettle();
  update();
}

void CoilGlyph::setCalm(bool calm) {
  if (calm == calm_) return;
  calm_ = calm;
  updateTimeline();
  update();
}

void CoilGlyph::restartSettle() {
  settled_ = false;
  const double delay = coilAnimationDuration(shown_, calm_) + coilSettleMargin;
  settle_.jumpTo(0);
  settle_.animateTo(1, TimingCurve::linear(delay));
  updateTimeline();
}

bool CoilGlyph::isStill() const { return coilIsStill(shown_, settled_, calm_, frozenElapsed_.has_value()); }

void CoilGlyph::updateTimeline() {
  if (isVisible() && !isStill())
    redraw_.start();
  else
    redraw_.stop();
}

CoilFrame CoilGlyph::currentFrame() const {
  if (frozenElapsed_) return CoilFrame::pose(look_, std::max(*frozenElapsed_, 0.0), calm_);
  return CoilFrame::pose(shown_, std::max(now() - changedAt_, 0.0), calm_);
}

void CoilGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  CoilCanvas::paint(p, QRectF(rect()), currentFrame(), colour_);
}

void CoilGlyph::showEvent(QShowEvent*) { updateTimeline(); }
void CoilGlyph::hideEvent(QHideEvent*) { redraw_.stop(); }

}  // namespace quorvale
