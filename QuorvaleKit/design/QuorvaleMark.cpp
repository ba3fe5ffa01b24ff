#include "QuorvaleKit/design/QuorvaleMark.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "QuorvaleKit/design/HousePalette.h"

namespace quorvale {

bool QuorvaleGlyph::render(QPainter* painter, const QRectF& destination, double scale) const {
  if (painter == nullptr || !painter->isActive()) return false;
  painter->translate((destination.width() - bounds.width() * scale) / 2,
                     (destination.height() - bounds.height() * scale) / 2);
  painter->scale(scale, scale);
  painter->translate(-bounds.left(), -bounds.top());
  QuorvaleMark::usePrimaryInk(*painter);
  if (draw) draw(*painter);
  return true;
}

namespace QuorvaleMark {
namespace {

constexpr double glyphLeft = 2.2, glyphTop = 10.7, glyphWidth = 25.6, glyphHeight = 14.3;

// A horizontal wave of three half-periods across the glyph's width, centred on `centreY`.
QPainterPath wave(double centreY, double amplitude, double inset, bool startUp) {
  const double left = glyphLeft + inset, right = glyphLeft + glyphWidth - inset;
  const double step = (right - left) / 3;
  // Both control points at 4/3 of the amplitude put the segment's crest at the amplitude.
  const double lift = amplitude * 4.0 / 3.0;
  QPainterPath path(QPointF(left, centreY));
  for (int i = 0; i < 3; ++i) {
    const double x = left + step * i;
    const double dy = ((i % 2 == 0) == startUp) ? -lift : lift;
    path.cubicTo(x + step * 0.3, centreY + dy, x + step * 0.7, centreY + dy, x + step, centreY);
  }
  return path;
}

void setPen(QPainter& painter, double width) {
  QPen pen = painter.pen();
  pen.setWidthF(width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
}

void drawMark(QPainter& painter) {
  constexpr double amplitude = 1.9;
  // The strokes with their round caps just fill the bounds.
  const double upperCentre = glyphTop + primaryLineWidth / 2 + amplitude;
  const double lowerCentre = glyphTop + glyphHeight - secondaryLineWidth / 2 - amplitude;
  setPen(painter, primaryLineWidth);
  painter.drawPath(wave(upperCentre, amplitude, primaryLineWidth / 2, true));
  useSecondaryInk(painter);
  setPen(painter, secondaryLineWidth);
  painter.drawPath(wave(lowerCentre, amplitude, secondaryLineWidth / 2, true));
}

void useInk(QPainter& painter, const QColor& ink) {
  QPen pen = painter.pen();
  pen.setColor(ink);
  painter.setPen(pen);
  painter.setBrush(ink);
}

QImage makeImage(const ImageGeometry& g, double dpr) {
  dpr = std::max(1.0, dpr);
  QImage img(static_cast<int>(std::ceil(g.size.width() * dpr)), static_cast<int>(std::ceil(g.size.height() * dpr)),
             QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  img.setDevicePixelRatio(dpr);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    glyph().render(&p, QRectF(QPointF(0, 0), g.size), g.scale);
  }
  img.setText(QStringLiteral("Description"), glyph().name);
  return img;
}

}  // namespace

const QuorvaleGlyph& glyph() {
  static const QuorvaleGlyph g{QStringLiteral("Quorvale"), QRectF(glyphLeft, glyphTop, glyphWidth, glyphHeight),
                               drawMark};
  return g;
}

QColor primaryInk() { return House::markInk().light(); }
QColor secondaryInk() { return House::markInkSecondary().light(); }
void usePrimaryInk(QPainter& painter) { useInk(painter, primaryInk()); }
void useSecondaryInk(QPainter& painter) { useInk(painter, secondaryInk()); }

void drawRule(QPainter& painter, double y) {
  useSecondaryInk(painter);
  setPen(painter, secondaryLineWidth);
  painter.drawLine(QPointF(4.3, y), QPointF(26.4, y));
  usePrimaryInk(painter);
}

ImageGeometry geometryForHeight(double height) {
  const double g = std::min(maxGlyphHeight, glyphHeightShare * height);
  const double s = g / glyphHeight;
  // A point of air on each side.
  return {QSizeF(std::ceil(glyphWidth * s) + 2, height), s};
}

ImageGeometry geometryForWidth(double width) {
  const double s = width / glyphWidth;
  return {QSizeF(width, std::ceil(glyphHeight * s)), s};
}

QImage image(double height, double devicePixelRatio) { return makeImage(geometryForHeight(height), devicePixelRatio); }
QImage imageForWidth(double width, double devicePixelRatio) {
  return makeImage(geometryForWidth(width), devicePixelRatio);
}

QImage tinted(const QImage& templateImage, const QColor& colour) {
  QImage out = templateImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(QRectF(QPointF(0, 0), out.deviceIndependentSize()), colour);
  p.end();
  out.setText(QStringLiteral("Description"), templateImage.text(QStringLiteral("Description")));
  return out;
}

void paintAppTile(QPainter& painter, const QRectF& tile, double devicePixelRatio) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
  fill.setColorAt(0, House::markTileTop().light());
  fill.setColorAt(1, House::markTileBottom().light());
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  const double radius = tile.width() * 26.0 / 112.0;
  painter.drawRoundedRect(tile, radius, radius);
  const QImage mark = tinted(imageForWidth(tile.width() * 0.605, devicePixelRatio), House::onAccent().light());
  const QSizeF size = QSizeF(mark.size()) / mark.devicePixelRatioF();
  painter.drawImage(
      QRectF(tile.center().x() - size.width() / 2, tile.center().y() - size.height() / 2, size.width(), size.height()),
      mark);
  painter.restore();
}

}  // namespace QuorvaleMark
}  // namespace quorvale
