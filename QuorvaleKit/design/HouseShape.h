#pragma once
// Rounded rectangles with continuous corners and capsules, strokes inside an edge, and
// blurred shadows rendered once per size, colour and pixel ratio into a cached image.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace quorvale {

// An insettable shape: what the surfaces are drawn in.
struct HouseShape {
  enum class Kind { roundedRect, capsule };
  Kind kind = Kind::roundedRect;
  double cornerRadius = 0;  // rounded rectangles only

  static HouseShape rounded(double radius) { return {Kind::roundedRect, radius}; }
  static HouseShape capsule() { return {Kind::capsule, 0}; }

  // The outline in `rect`.
  QPainterPath path(const QRectF& rect) const;
  // The same shape moved inwards by `amount` (outwards when negative): the rectangle shrinks and
  // a rounded rectangle's radius shrinks with it, never below 0.
  QPainterPath insetPath(const QRectF& rect, double amount) const;
  double radiusIn(const QRectF& rect) const;
  bool operator==(const HouseShape&) const = default;
};

// A rounded-rectangle outline whose corners ease into the edges (continuous curvature look);
// a radius of half the short side or more gives a capsule.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);
QPainterPath capsulePath(const QRectF& rect);

// Strokes the shape's border inside its edge (the whole line lies within `rect`).
void strokeBorder(QPainter& painter, const HouseShape& shape, const QRectF& rect, const QBrush& brush,
                  double lineWidth);

// A soft shadow of a filled shape. `blurRadius` is the gaussian's radius (twice its sigma).
struct ShadowSpec {
  HouseShape shape;
  QSizeF size;
  double blurRadius = 0;
  QColor colour;
  double devicePixelRatio = 1;
  bool operator==(const ShadowSpec&) const = default;
};

// The blurred image of the shape, with `margin()` logical pixels of room around it; cached.
QImage shadowImage(const ShadowSpec& spec);
double shadowMargin(double blurRadius);
// Draws the cached shadow so that the unblurred shape would sit at `shapeRect`.
void drawShadow(QPainter& painter, const HouseShape& shape, const QRectF& shapeRect, double blurRadius,
                const QColor& colour);
// The same for any outline: cached by its form (not where it lies), blur, colour and pixel ratio,
// drawn so that the unblurred outline would lie where `outline` does.
void drawShadow(QPainter& painter, const QPainterPath& outline, double blurRadius, const QColor& colour);
// How many shadows were rendered (not served from the cache) so far; lets tests see the cache work.
int shadowRenderCount();

// Blurs the alpha of an 8-bit alpha image in place with three box passes (a gaussian of `sigma`).
void blurAlpha(QImage& alpha, double sigma);

}  // namespace quorvale
