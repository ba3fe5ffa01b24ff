#pragma once
// The maker's mark, drawn from vector paths at run time: a glyph value and template images
// (alpha only, tinted by whoever draws them) at a requested height or width.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>

class QPainter;

namespace quorvale {

struct QuorvaleGlyph {
  QString name;   // becomes the image's description
  QRectF bounds;  // the outline's extent in glyph units, y down
  std::function<void(QPainter&)> draw;

  // Draws the glyph scaled by `scale`, centred in `destination`. False when the painter is not
  // painting on anything (nothing is drawn then).
  bool render(QPainter* painter, const QRectF& destination, double scale) const;
};

namespace QuorvaleMark {

inline constexpr double primaryLineWidth = 3.2;
inline constexpr double secondaryLineWidth = 2.6;
// The largest glyph height an image for a height ever draws, and its share of the image height.
inline constexpr double maxGlyphHeight = 9.5;
inline constexpr double glyphHeightShare = 0.52;

const QuorvaleGlyph& glyph();
QColor primaryInk();
QColor secondaryInk();
void usePrimaryInk(QPainter& painter);
void useSecondaryInk(QPainter& painter);
// A secondary-ink rule from x 4.3 to 26.4 at `y`; leaves the painter in the primary ink.
void drawRule(QPainter& painter, double y);

struct ImageGeometry {
  QSizeF size;   // logical pixels
  double scale;  // glyph units to logical pixels
  bool operator==(const ImageGeometry&) const = default;
};
ImageGeometry geometryForHeight(double height);
ImageGeometry geometryForWidth(double width);

// Template images: black with alpha, at `devicePixelRatio`; their "Description" text is the name.
QImage image(double height, double devicePixelRatio = 1);
QImage imageForWidth(double width, double devicePixelRatio = 1);
// A template image drawn in `colour` (alpha kept), as a menu bar or a label would show it.
QImage tinted(const QImage& templateImage, const QColor& colour);
// The application's one mark: the blue tile with the waves in white, filling `tile` (its corners
// a little under a quarter of its side). The installed icon is this same drawing.
void paintAppTile(QPainter& painter, const QRectF& tile, double devicePixelRatio);

}  // namespace QuorvaleMark
}  // namespace quorvale
