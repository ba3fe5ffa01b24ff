#include "QuorvaleKit/design/HouseSurfaces.h"

#include <QLinearGradient>
#include <QPainter>

#include "QuorvaleKit/design/HousePalette.h"

namespace quorvale {
namespace {

constexpr double glassShadowBlur = 35;
constexpr double glassShadowDrop = 30;
constexpr double glassShadowNarrowing = 8;
constexpr double hairline = 0.5;

}  // namespace

namespace HouseFrost {
QColor fill(Appearance appearance) { return House::frost().resolve(appearance); }
void paint(QPainter& painter, const HouseShape& shape, const QRectF& rect, Appearance appearance) {
  painter.fillPath(shape.path(rect), fill(appearance));
}
}  // namespace HouseFrost

namespace HouseGlass {

std::vector<SurfaceLayer> layers(const QRectF& rect, bool shadow, Appearance a) {
  using K = SurfaceLayer::Kind;
  std::vector<SurfaceLayer> out;
  if (shadow) {
    SurfaceLayer s{K::dropShadow, House::glassShadow().resolve(a),
                   rect.adjusted(glassShadowNarrowing, glassShadowDrop, -glassShadowNarrowing, glassShadowDrop)};
    s.blurRadius = glassShadowBlur;
    out.push_back(s);
  }
  out.push_back({K::frost, HouseFrost::fill(a), rect});
  out.push_back({K::tint, House::glassTint().resolve(a), rect});
  out.push_back({K::body, House::glassFill().resolve(a), rect});
  SurfaceLayer highlight{K::highlight, House::glassHighlight().resolve(a), rect};
  highlight.lineWidth = 1;
  out.push_back(highlight);
  SurfaceLayer rim{K::rim, House::glassRim().resolve(a), rect};
  rim.lineWidth = hairline;
  out.push_back(rim);
  // Grown by half a point, stroked on that outline: the hairline lies just outside the edge.
  SurfaceLayer edge{K::outerEdge, House::glassEdge().resolve(a),
                    rect.adjusted(-hairline, -hairline, hairline, hairline)};
  edge.lineWidth = hairline;
  out.push_back(edge);
  return out;
}

QMarginsF overhang(bool shadow) {
  const double edge = hairline * 1.5;
  if (!shadow) return {edge, edge, edge, edge};
  const double spread = shadowMargin(glassShadowBlur);
  return {std::max(edge, spread - glassShadowNarrowing), edge, std::max(edge, spread - glassShadowNarrowing),
          glassShadowDrop + spread};
}

void paint(QPainter& painter, const HouseShape& shape, const QRectF& rect, bool shadow, Appearance a) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  for (const SurfaceLayer& layer : layers(rect, shadow, a)) {
    switch (layer.kind) {
      case SurfaceLayer::Kind::dropShadow:
        drawShadow(painter, shape, layer.rect, layer.blurRadius, layer.colour);
        break;
      case SurfaceLayer::Kind::frost:
      case SurfaceLayer::Kind::tint:
      case SurfaceLayer::Kind::body:
        if (layer.colour.alpha() > 0) painter.fillPath(shape.path(layer.rect), layer.colour);
        break;
      case SurfaceLayer::Kind::highlight:
        TopEdgeHighlight::paint(painter, shape, layer.rect, layer.colour);
        break;
      case SurfaceLayer::Kind::rim:
        strokeBorder(painter, shape, layer.rect, layer.colour, layer.lineWidth);
        break;
      case SurfaceLayer::Kind::outerEdge: {
        QPen pen(layer.colour, layer.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape.insetPath(rect, -hairline));
        break;
      }
      default:
        break;
    }
  }
  painter.restore();
}

}  // namespace HouseGlass

namespace HouseModule {

QColor plateColour(bool hovering, bool pressed, Appearance a) {
  if (pressed) return House::modulePressed().resolve(a);
  if (hovering) return House::moduleHover().resolve(a);
  return House::moduleFill().resolve(a);
}

std::vector<SurfaceLayer> layers(const QRectF& rect, bool hovering, bool pressed, bool lifted, Appearance a) {
  using K = SurfaceLayer::Kind;
  SurfaceLayer plate{K::plate, plateColour(hovering, pressed, a), rect};
  plate.blurRadius = 8;
  plate.shadowOffset = {0, 6};
  plate.shadowColour = lifted ? House::moduleShadow().resolve(a) : QColor(Qt::transparent);
  SurfaceLayer highlight{K::highlight, House::glassHighlight().resolve(a), rect};
  highlight.lineWidth = 1;
  SurfaceLayer border{K::border, House::moduleStroke().resolve(a), rect};
  border.lineWidth = hairline;
  return {plate, highlight, border};
}

void paint(QPainter& painter, const HouseShape& shape, const QRectF& rect, bool hovering, bool pressed, bool lifted,
           Appearance a) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  for (const SurfaceLayer& layer : layers(rect, hovering, pressed, lifted, a)) {
    switch (layer.kind) {
      case SurfaceLayer::Kind::plate:
        drawShadow(painter, shape, layer.rect.translated(layer.shadowOffset), layer.blurRadius, layer.shadowColour);
        painter.fillPath(shape.path(layer.rect), layer.colour);
        break;
      case SurfaceLayer::Kind::highlight:
        TopEdgeHighlight::paint(painter, shape, layer.rect, layer.colour);
        break;
      case SurfaceLayer::Kind::border:
        strokeBorder(painter, shape, layer.rect, layer.colour, layer.lineWidth);
        break;
      default:
        break;
    }
  }
  painter.restore();
}

void paintBehind(QPainter& painter, const QRectF& rect, double cornerRadius, bool hovering, bool lifted, Appearance a) {
  paint(painter, HouseShape::rounded(cornerRadius), rect, hovering, false, lifted, a);
}

}  // namespace HouseModule

namespace TopEdgeHighlight {
void paint(QPainter& painter, const HouseShape& shape, const QRectF& rect, const QColor& colour) {
  QLinearGradient gradient(QPointF(rect.center().x(), rect.top()),
                           QPointF(rect.center().x(), rect.top() + rect.height() * fadeEnd));
  QColor clear = colour;
  clear.setAlphaF(0);
  gradient.setColorAt(0, colour);
  gradient.setColorAt(1, clear);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  strokeBorder(painter, shape, rect, gradient, 1);
  painter.restore();
}
}  // namespace TopEdgeHighlight

SurfaceView::SurfaceView(Kind kind, HouseShape shape, QWidget* parent) : QWidget(parent), kind_(kind), shape_(shape) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SurfaceView::setShadow(bool shadow) {
  shadow_ = shadow;
  update();
}

void SurfaceView::setModuleState(bool hovering, bool pressed, bool lifted) {
  hovering_ = hovering;
  pressed_ = pressed;
  lifted_ = lifted;
  update();
}

void SurfaceView::setSurfaceMargins(const QMarginsF& margins) {
  margins_ = margins;
  update();
}

QRectF SurfaceView::surfaceRect() const { return QRectF(rect()).marginsRemoved(margins_); }

void SurfaceView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Appearance a = appearanceOf(this);
  const QRectF r = surfaceRect();
  switch (kind_) {
    case Kind::glass:
      HouseGlass::paint(p, shape_, r, shadow_, a);
      break;
    case Kind::frost:
      HouseFrost::paint(p, shape_, r, a);
      break;
    case Kind::module:
      HouseModule::paint(p, shape_, r, hovering_, pressed_, lifted_, a);
      break;
    case Kind::highlight:
      TopEdgeHighlight::paint(p, shape_, r, House::glassHighlight().resolve(a));
      break;
  }
}

}  // namespace quorvale
